#pragma once

#include <atomic>
#include <vector>

#include "platform/iplug/config.hpp"

namespace iplug {

// The host's musical time as last reported.
struct ITimeInfo {
    double mTempo = 120.;
    int mNumerator = 4;
    int mDenominator = 4;
};

// The audio side of a plug-in: the stream the host runs it in and the audio hooks. The values the host sets
// are atomics because the audio thread, the host's threads and the main thread all read them.
class IPlugProcessor {
public:
    struct IOConfig {
        int nIn = 0;
        int nOut = 0;
    };

    explicit IPlugProcessor(const Config& config);
    virtual ~IPlugProcessor();

    // Audio hooks. The default ProcessBlock copies input to output.
    virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);
    virtual void OnReset() {}

    double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
    int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
    int NChannelsConnected(ERoute route) const {
        return (route == kInput ? mInputsConnected : mOutputsConnected).load(std::memory_order_relaxed);
    }
    int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
    void SetLatency(int samples) { mLatency.store(samples, std::memory_order_relaxed); }
    int GetTailSize() const { return mTailSize.load(std::memory_order_relaxed); }
    void SetTailSize(int samples) { mTailSize.store(samples, std::memory_order_relaxed); }

    // Tempo in bpm and time signature, refreshed before every render call.
    double GetTempo() const { return mTempo.load(std::memory_order_relaxed); }
    void GetTimeSig(int& numerator, int& denominator) const {
        numerator = mNumerator.load(std::memory_order_relaxed);
        denominator = mDenominator.load(std::memory_order_relaxed);
    }
    ITimeInfo GetTimeInfo() const;
    bool GetRenderingOffline() const { return mRenderingOffline.load(std::memory_order_relaxed); }
    // The host's bypass of the whole unit (not a parameter).
    bool GetBypassed() const { return mBypassed.load(std::memory_order_relaxed); }

    const std::vector<IOConfig>& GetIOConfigs() const { return mIOConfigs; }
    bool LegalIO(int nIn, int nOut) const;
    const char* GetChannelIOStr() const { return mChannelIO.c_str(); }

    // Parses "1-1 1-2 2-2"; malformed tokens are skipped.
    static std::vector<IOConfig> ParseChannelIO(const char* text);

protected:
    // Framework side, set by the plug-in interface.
    void SetSampleRate(double sampleRate) { mSampleRate.store(sampleRate, std::memory_order_relaxed); }
    void SetBlockSize(int blockSize) { mBlockSize.store(blockSize, std::memory_order_relaxed); }
    void SetChannelConnections(int nIn, int nOut) {
        mInputsConnected.store(nIn, std::memory_order_relaxed);
        mOutputsConnected.store(nOut, std::memory_order_relaxed);
    }
    void SetTimeInfo(const ITimeInfo& info);
    void SetRenderingOffline(bool offline) { mRenderingOffline.store(offline, std::memory_order_relaxed); }
    void SetBypassed(bool bypassed) { mBypassed.store(bypassed, std::memory_order_relaxed); }

private:
    std::vector<IOConfig> mIOConfigs;
    std::string mChannelIO;
    std::atomic<double> mSampleRate{44100.};
    std::atomic<int> mBlockSize{512};
    std::atomic<int> mInputsConnected{0};
    std::atomic<int> mOutputsConnected{0};
    std::atomic<int> mLatency{0};
    std::atomic<int> mTailSize{0};
    std::atomic<double> mTempo{120.};
    std::atomic<int> mNumerator{4};
    std::atomic<int> mDenominator{4};
    std::atomic<bool> mRenderingOffline{false};
    std::atomic<bool> mBypassed{false};
};

}  // namespace iplug
