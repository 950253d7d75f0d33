#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/ombrithal.hpp"

namespace ombrithal::testing {

// The plug-in with the stream settings a host would give it opened up, so tests can drive the audio path
// directly: sample rate, block size, connected channels, tempo and offline rendering.
class AudioPlug : public Ombrithal {
  public:
    AudioPlug() : Ombrithal(iplug::InstanceInfo{"Ombrithal_View"}) {}
    using iplug::IPlugProcessor::SetBlockSize;
    using iplug::IPlugProcessor::SetBypassed;
    using iplug::IPlugProcessor::SetChannelConnections;
    using iplug::IPlugProcessor::SetRenderingOffline;
    using iplug::IPlugProcessor::SetSampleRate;
    using iplug::IPlugProcessor::SetTimeInfo;

    void prepare(double sampleRate, int block) {
        SetSampleRate(sampleRate);
        SetBlockSize(block);
        OnReset();
    }
    void set(int idx, double value) {
        GetParam(idx)->Set(value);
        OnParamChange(idx, iplug::kHost, 0);
    }
    void setTempo(double tempo, int numerator = 4, int denominator = 4) {
        SetTimeInfo(iplug::ITimeInfo{tempo, numerator, denominator});
    }
};

inline std::unique_ptr<AudioPlug> makeAudioPlug(double sampleRate = 48000.0, int block = 512,
                                                bool offline = true) {
    auto plug = std::make_unique<AudioPlug>();
    plug->SetChannelConnections(2, 2);
    plug->SetRenderingOffline(offline);
    plug->prepare(sampleRate, block);
    return plug;
}

// Stereo buffers for one call of ProcessBlock.
struct Stereo {
    std::vector<double> left, right;
    explicit Stereo(std::size_t n = 0, double value = 0.0) : left(n, value), right(n, value) {}
    std::size_t size() const { return left.size(); }
};

// Runs `input` through the plug-in in calls of the given sizes (repeated), returning the output.
inline Stereo processInCalls(Ombrithal& plug, const Stereo& input, const std::vector<int>& calls) {
    Stereo in = input, out(input.size());
    std::size_t pos = 0;
    for (std::size_t k = 0; pos < input.size(); ++k) {
        const int n = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(calls[k % calls.size()]), input.size() - pos));
        double* ins[2] = {in.left.data() + pos, in.right.data() + pos};
        double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
        plug.ProcessBlock(ins, outs, n);
        pos += static_cast<std::size_t>(n);
    }
    return out;
}

inline Stereo process(Ombrithal& plug, const Stereo& input) {
    return processInCalls(plug, input, {static_cast<int>(std::max<std::size_t>(input.size(), 1))});
}

// A few plucks of noise followed by silence: enough to excite the reverb, the same on every run.
inline Stereo testSignal(std::size_t n, std::uint32_t seed = 1) {
    Stereo s(n);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(x >> 8) / 16777216.0 - 0.5);
        const double envelope = (i % 4000) < 400 ? 1.0 - static_cast<double>(i % 4000) / 400.0 : 0.0;
        s.left[i] = 0.8 * noise * envelope;
        s.right[i] = 0.6 * noise * envelope * (i % 2 ? 1.0 : -1.0);
    }
    return s;
}

}  // namespace ombrithal::testing
