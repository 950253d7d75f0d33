#pragma once

#include <atomic>
#include <cstdint>

namespace iplug {

// Keeps a preparation of the audio path (a reset, or a property that prepares it) from running while a render
// uses that path. The audio thread never locks or waits here: a render that arrives while a preparation runs
// is turned away and passes its input through instead. A preparation waits for the render in progress to end,
// and for any other preparation.
class RenderGate {
  public:
    // Audio thread. True: the render may use the audio path, and calls leaveRender when it is done with it.
    bool enterRender() {
        // acquire: a render that gets in sees everything the last preparation wrote.
        const std::uint32_t state = mState.fetch_add(1, std::memory_order_acquire);
        if (!(state & kPreparing)) return true;
        mState.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    // release: the preparation that waits for this render sees everything it wrote.
    void leaveRender() { mState.fetch_sub(1, std::memory_order_release); }

    // Holds the gate once no other preparation holds it and no render is in progress.
    void beginPreparation();
    // The same, but gives up at once (false) when another preparation holds the gate.
    bool tryBeginPreparation();
    void endPreparation() { mState.fetch_and(~kPreparing, std::memory_order_release); }

    // A preparation holds the gate, or waits for the render in progress to end.
    bool preparing() const { return (mState.load(std::memory_order_relaxed) & kPreparing) != 0; }

  private:
    static constexpr std::uint32_t kPreparing = 1u << 31;  // below it: renders in progress
    bool claim();
    void waitForRenders() const;

    std::atomic<std::uint32_t> mState{0};
};

// Holds a gate for a scope: the preparation ends on every exit, exceptions included.
class ScopedPreparation {
  public:
    enum class Mode { wait, skipWhileHeld };
    ScopedPreparation(RenderGate& gate, Mode mode) : mGate(hold(gate, mode)) {}
    ~ScopedPreparation() {
        if (mGate) mGate->endPreparation();
    }
    // False when the mode was skipWhileHeld and another preparation held the gate.
    bool holds() const { return mGate != nullptr; }
    ScopedPreparation(const ScopedPreparation&) = delete;
    ScopedPreparation& operator=(const ScopedPreparation&) = delete;

  private:
    static RenderGate* hold(RenderGate& gate, Mode mode) {
        if (mode == Mode::skipWhileHeld) return gate.tryBeginPreparation() ? &gate : nullptr;
        gate.beginPreparation();
        return &gate;
    }
    RenderGate* mGate;
};

// A render's turn at the gate for a scope.
class ScopedRender {
  public:
    explicit ScopedRender(RenderGate& gate) : mGate(gate), mEntered(gate.enterRender()) {}
    ~ScopedRender() {
        if (mEntered) mGate.leaveRender();
    }
    // False: a preparation runs, and this render must not touch the audio path.
    bool entered() const { return mEntered; }
    ScopedRender(const ScopedRender&) = delete;
    ScopedRender& operator=(const ScopedRender&) = delete;

  private:
    RenderGate& mGate;
    const bool mEntered;
};

}  // namespace iplug
