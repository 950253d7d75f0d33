#pragma once

#include <cstddef>

namespace wdl {

// Set-ups look at the interrupt at least once per this many bytes of fresh memory they zero: first touching
// memory takes several milliseconds per megabyte on some machines.
inline constexpr std::size_t kSetupStretchBytes = std::size_t{1} << 17;

// Lets a thread give up an engine's set-up part-way. Ours, not WDL's: a set-up of a long impulse transforms
// every partition and can take a tenth of a second or more. While a guard lives on a thread, the set-ups on
// that thread call its check between partitions and between stretches of the storage they zero (also
// allocateFloats and WDL_ImpulseBuffer::SetLength); the check may throw to abandon the set-up, after which
// the engine is fit only to be destroyed (or set up again).
class ScopedSetupInterrupt {
  public:
    using Check = void (*)(const void* context);

    ScopedSetupInterrupt(Check check, const void* context) : saved_(current_) { current_ = {check, context}; }
    ~ScopedSetupInterrupt() { current_ = saved_; }
    ScopedSetupInterrupt(const ScopedSetupInterrupt&) = delete;
    ScopedSetupInterrupt& operator=(const ScopedSetupInterrupt&) = delete;

    // Called by the set-ups.
    static void poll() {
        if (current_.check) current_.check(current_.context);
    }
    // True while a guard lives on the calling thread: its set-up may be abandoned.
    static bool installed() { return current_.check != nullptr; }

  private:
    struct Installed {
        Check check;
        const void* context;
    };
    static inline thread_local Installed current_;  // zero until a guard is made on the thread
    Installed saved_;
};

}  // namespace wdl
