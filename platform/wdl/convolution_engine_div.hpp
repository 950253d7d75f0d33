#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/wdl/fft.hpp"
#include "platform/wdl/impulse_buffer.hpp"
#include "platform/wdl/partition_stage.hpp"

// Zero-latency convolution: right after n samples are added (any n from 0 up, any mix of sizes), n output
// samples are available, each the exact convolution at its time. The first taps are convolved directly; later
// ones in FFT partitions that grow up to the largest FFT size given, and each partition's work is spread over
// the samples until its result is due, so the cost per sample stays even.
// Add, Avail, Get and Advance never allocate, lock or wait. Unread output is kept up to kMaxPending samples
// per channel; beyond that the oldest unread output is dropped. Up to two channels; impulse channel c is
// convolved with input channel c (an impulse of one channel serves both).
class WDL_ConvolutionEngine_Div {
  public:
    static constexpr int kMaxPending = 65536;

    WDL_ConvolutionEngine_Div();
    ~WDL_ConvolutionEngine_Div();
    WDL_ConvolutionEngine_Div(const WDL_ConvolutionEngine_Div&) = delete;
    WDL_ConvolutionEngine_Div& operator=(const WDL_ConvolutionEngine_Div&) = delete;

    // Takes samples [impulseOffset, impulseOffset + maxImpulseSize) of every channel (maxImpulseSize 0 or
    // less: to the end). maxFftSize bounds the partitions' FFT size (0 or less: 512; at least 32).
    // knownBlockSize and latencyAllowed are accepted for compatibility: the engine never adds latency. Clears
    // all history. Returns 0, the latency. Allocates: not for the audio thread.
    int SetImpulse(const WDL_ImpulseBuffer* impulse, int maxFftSize = 0, int knownBlockSize = 0,
                   int maxImpulseSize = 0, int impulseOffset = 0, int latencyAllowed = 0);
    int SetImpulse(const WDL_ImpulseBuffer& impulse, int maxFftSize = 0, int knownBlockSize = 0,
                   int maxImpulseSize = 0, int impulseOffset = 0, int latencyAllowed = 0) {
        return SetImpulse(&impulse, maxFftSize, knownBlockSize, maxImpulseSize, impulseOffset,
                          latencyAllowed);
    }

    void Reset();

    // Queues len samples of nch channels (1 or 2; further channels are ignored); a null channel reads as
    // silence; len 0 does nothing.
    void Add(float** channels, int len, int nch);
    int Avail(int want);
    float** Get();
    void Advance(int len);

    int GetLatency() const { return 0; }

  private:
    void runSegment(const float* a, const float* b, int m);
    void emit(int m);
    void splitInputs();

    int length_ = 0;              // taps per channel
    int segment_ = 0;             // the first partition's block: input is taken in segments of at most this
    int direct_ = 0;              // taps convolved directly
    bool shared_ = true;          // both channels have had the same input so far
    std::uint64_t position_ = 0;  // input samples taken
    int ringMask_ = 0;            // input rings: ringMask_ + 1 samples, each written twice (mirrored)
    wdl::AlignedFloats ring_[2];
    wdl::AlignedFloats directTaps_[2];  // reversed
    std::vector<std::unique_ptr<wdl::PartitionStage>> stages_;
    int futureMask_ = 0;  // stage results waiting for their time
    wdl::AlignedFloats future_[2];
    wdl::AlignedFloats out_[2];
    int outRead_ = 0, outWrite_ = 0;
    float* outPointers_[2] = {nullptr, nullptr};
};
