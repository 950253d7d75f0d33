#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "reverb/reverb_engine.hpp"
#include "reverb/two_stage_convolver.hpp"

namespace ombrithal::reverb {

// One rendered impulse with its convolver. Built on the render thread, owned by exactly one of the engine's
// slots at a time, and deleted on the render thread (or by shutDown once that thread has ended).
struct ReverbEngine::Voice {
    Voice() { alive.fetch_add(1, std::memory_order_relaxed); }
    ~Voice() { alive.fetch_sub(1, std::memory_order_relaxed); }
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    std::int32_t variant = 0;  // row of kReverbVariants
    double scale = 1.0;        // decay scale it was rendered with
    std::int32_t length = 0;   // impulse samples per channel
    TwoStageConvolver convolver;
    // The impulse's response to the input before `start`, for the `length` samples from `start` on; empty
    // when the voice was built without it.
    std::vector<float> pastLeft;
    std::vector<float> pastRight;
    std::uint64_t start = 0;  // history position where the voice's own input begins
    std::uint64_t fed = 0;    // history position up to which the convolver has been fed

    Voice* nextHeld = nullptr;  // audio thread: link while waiting for room in the retire ring

    // Voices in existence in this process (tests check that none leak).
    static inline std::atomic<int> alive{0};
};

}  // namespace ombrithal::reverb
