#include "platform/wdl/impulse_buffer.hpp"

#include <algorithm>

void WDL_ImpulseBuffer::SetNumChannels(int channels) {
    channels_.resize(std::size_t(std::max(channels, 0)));
    for (auto& c : channels_) c.resize(std::size_t(length_), 0.0f);
}

void WDL_ImpulseBuffer::SetLength(int length) {
    length_ = std::max(length, 0);
    for (auto& c : channels_) c.resize(std::size_t(length_), 0.0f);
}
