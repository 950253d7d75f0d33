#include "platform/iplug/render_gate.hpp"

#include <chrono>
#include <thread>

namespace iplug {

namespace {

// A render takes a few milliseconds at most (longer only while an offline render waits for its reverb), so
// the waiting side yields for a while, then naps briefly between looks.
constexpr int kYields = 64;
constexpr auto kNap = std::chrono::microseconds(100);

void pause(int& looks) {
    if (++looks <= kYields)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(kNap);
}

}  // namespace

bool RenderGate::claim() {
    std::uint32_t state = mState.load(std::memory_order_relaxed);
    while (!(state & kPreparing)) {
        // acquire: this preparation sees everything the previous one wrote.
        if (mState.compare_exchange_weak(state, state | kPreparing, std::memory_order_acquire,
                                         std::memory_order_relaxed))
            return true;
    }
    return false;
}

void RenderGate::waitForRenders() const {
    // acquire: pairs with leaveRender, so the preparation sees what the last render wrote.
    for (int looks = 0; (mState.load(std::memory_order_acquire) & ~kPreparing) != 0;) pause(looks);
}

void RenderGate::beginPreparation() {
    for (int looks = 0; !claim();) pause(looks);
    waitForRenders();
}

bool RenderGate::tryBeginPreparation() {
    if (!claim()) return false;
    waitForRenders();
    return true;
}

}  // namespace iplug
