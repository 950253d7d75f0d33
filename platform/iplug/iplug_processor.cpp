/*
 * Implements the stored stream state behind IPlugProcessor. It turns the channel I/O string into
 * allowed input/output pairs, checks a pair against them, moves time info in and out of its
 * atomics, and provides the default ProcessBlock, which passes audio through.
 */
#include "platform/iplug/iplug_processor.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

namespace iplug {

IPlugProcessor::IPlugProcessor(const Config& config)
    : mIOConfigs(ParseChannelIO(config.channelIOStr)),
      mChannelIO(config.channelIOStr ? config.channelIOStr : "") {
    // Set during construction, before any other thread can see the object, so relaxed ordering is
    // enough.
    mLatency.store(config.latency, std::memory_order_relaxed);
}

IPlugProcessor::~IPlugProcessor() = default;

std::vector<IPlugProcessor::IOConfig> IPlugProcessor::ParseChannelIO(const char* text) {
    std::vector<IOConfig> configs;
    if (!text) return configs;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const auto dash = token.find('-');
        // Tokens without a dash, or with nothing on one side of it, such as "2-" or "-1", are
        // skipped.
        if (dash == std::string::npos || dash == 0 || dash + 1 >= token.size()) continue;
        const std::string a = token.substr(0, dash), b = token.substr(dash + 1);
        // Both sides must be digits only and at most three long, so stoi cannot overflow: "1-2"
        // gives {1, 2}, while "1000-1" is dropped.
        if (a.find_first_not_of("0123456789") != std::string::npos ||
            b.find_first_not_of("0123456789") != std::string::npos || a.size() > 3 || b.size() > 3)
            continue;
        configs.push_back({std::stoi(a), std::stoi(b)});
    }
    return configs;
}

bool IPlugProcessor::LegalIO(int nIn, int nOut) const {
    return std::any_of(mIOConfigs.begin(), mIOConfigs.end(),
                       [&](const IOConfig& c) { return c.nIn == nIn && c.nOut == nOut; });
}

ITimeInfo IPlugProcessor::GetTimeInfo() const {
    ITimeInfo info;
    info.mTempo = GetTempo();
    GetTimeSig(info.mNumerator, info.mDenominator);
    return info;
}

void IPlugProcessor::SetTimeInfo(const ITimeInfo& info) {
    mTempo.store(info.mTempo, std::memory_order_relaxed);
    mNumerator.store(info.mNumerator, std::memory_order_relaxed);
    mDenominator.store(info.mDenominator, std::memory_order_relaxed);
}

void IPlugProcessor::ProcessBlock(double** inputs, double** outputs, int nFrames) {
    const int nIn = NChannelsConnected(kInput), nOut = NChannelsConnected(kOutput);
    // Nothing is written without output pointers, frames or connected outputs.
    if (!outputs || nFrames < 1 || nOut < 1) return;
    // Channels copied straight through; none when inputs are null.
    const int c = inputs ? std::min(nIn, nOut) : 0;
    const size_t bytes = sizeof(double) * static_cast<size_t>(nFrames);
    for (int ch = 0; ch < c; ++ch)
        if (inputs[ch] != outputs[ch]) std::memmove(outputs[ch], inputs[ch], bytes);
    // Outputs beyond those get silence if nothing was copied, otherwise a copy of output 0, so 1
    // in and 2 out puts the mono input on both.
    for (int ch = c; ch < nOut; ++ch) {
        if (c == 0)
            std::memset(outputs[ch], 0, bytes);
        else if (outputs[ch] != outputs[0])
            std::memmove(outputs[ch], outputs[0], bytes);
    }
}

}  // namespace iplug
