#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/iplug/iplug_au.hpp"

namespace ombrithal::testing {

// A small plug-in that records what the framework does to it. Its audio doubles the input so a test can
// tell its ProcessBlock from the framework's own pass-through.
class TestPlug : public iplug::IPlugAU {
  public:
    enum { kGain = 0, kMode, kFreq, kNumParams };

    struct Record {
        int resets = 0;
        int blocks = 0;
        int idles = 0;
        int nIn = -1, nOut = -1;
        double tempo = 0;
        int numerator = 0, denominator = 0;
        bool offline = false;
        double sampleRate = 0;
        int blockSize = 0;
        std::vector<int> paramChanges;
        std::vector<double> valuesSeen;  // the parameter's value when OnParamChange ran
    };

    static inline int constructed = 0;
    static inline int destroyed = 0;
    static inline bool throwInConstructor = false;
    static inline bool throwInReset = false;
    static inline bool throwInProcess = false;

    static iplug::Config config() {
        iplug::Config c;
        c.nParams = kNumParams;
        c.nPresets = 1;
        c.channelIOStr = "1-1 1-2 2-2";
        c.pluginName = "Test";
        c.productName = "Test";
        c.mfrName = "Maker";
        c.vendorVersion = 0x00020304;
        c.uniqueID = iplug::FourCC("Tst1");
        c.mfrID = iplug::FourCC("Mkr1");
        c.latency = 0;
        return c;
    }

    explicit TestPlug(const iplug::InstanceInfo& info) : iplug::IPlugAU(info, config()) {
        GetParam(kGain)->InitDouble("Gain", 0., -24., 24., 0.1, "dB");
        GetParam(kMode)->InitEnum("Mode", 1, {"A", "B", "C"});
        GetParam(kFreq)->InitFrequency("Freq", 1000., 20., 20000., 1.);
        scratch.assign(4096, 0.0);  // something a thrown constructor must not leak
        if (throwInConstructor) throw std::runtime_error("constructor failed");
        ++constructed;
    }
    ~TestPlug() override { ++destroyed; }

    void OnReset() override {
        if (throwInReset) throw std::runtime_error("reset failed");
        if (inProcess.load() > 0) ++overlaps;
        if (duringReset) duringReset();
        ++record.resets;
        record.sampleRate = GetSampleRate();
        record.blockSize = GetBlockSize();
        SetTailSize(static_cast<int>(GetSampleRate()));  // one second
    }

    void ProcessBlock(double** in, double** out, int n) override {
        if (throwInProcess) throw std::runtime_error("process failed");
        ++inProcess;
        if (duringProcess) duringProcess();
        ++record.blocks;
        record.nIn = NChannelsConnected(iplug::kInput);
        record.nOut = NChannelsConnected(iplug::kOutput);
        record.tempo = GetTempo();
        GetTimeSig(record.numerator, record.denominator);
        record.offline = GetRenderingOffline();
        for (int c = 0; c < record.nOut; ++c)
            for (int i = 0; i < n; ++i) out[c][i] = 2.0 * in[c < record.nIn ? c : 0][i];
        --inProcess;
    }

    void OnParamChange(int idx) override {
        record.paramChanges.push_back(idx);
        record.valuesSeen.push_back(GetParam(idx) ? GetParam(idx)->Value() : 0.0);
    }

    void OnIdle() override { ++record.idles; }

    Record record;
    std::vector<double> scratch;
    // Run inside ProcessBlock and OnReset, so a test can hold either part way.
    std::function<void()> duringProcess;
    std::function<void()> duringReset;
    std::atomic<int> inProcess{0};
    std::atomic<int> overlaps{0};  // resets that ran while a render was inside ProcessBlock
};

}  // namespace ombrithal::testing
