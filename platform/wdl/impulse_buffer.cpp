/*
 * Resizes an impulse's per-channel sample vectors, growing them in stretches so a set-up interrupt
 * is looked at between them.
 */
#include "platform/wdl/impulse_buffer.hpp"

#include <algorithm>

#include "platform/wdl/setup_interrupt.hpp"

void WDL_ImpulseBuffer::SetNumChannels(int channels) {
    channels_.resize(std::size_t(std::max(channels, 0)));
    for (auto& c : channels_) c.resize(std::size_t(length_), 0.0f);
}

void WDL_ImpulseBuffer::SetLength(int length) {
    const std::size_t target = std::size_t(std::max(length, 0));
    constexpr std::size_t stretch = wdl::kSetupStretchBytes / sizeof(float);
    for (auto& c : channels_) {
        // One reservation up front keeps the stretched growth below from reallocating at each
        // step.
        if (target > c.capacity()) c.reserve(target);
        while (c.size() < target) {
            wdl::ScopedSetupInterrupt::poll();
            c.resize(std::min(target, c.size() + stretch), 0.0f);
        }
        c.resize(target);
    }
    // Set only after every channel reached the target, so a throwing poll leaves length_
    // unchanged.
    length_ = int(target);
}
