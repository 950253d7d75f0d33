#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/wdl/fft.hpp"
#include "platform/wdl/impulse_buffer.hpp"
#include "platform/wdl/partition_stage.hpp"
#include "platform/wdl/uniform_partitions.hpp"

// Uniformly partitioned FFT convolution. Input goes in with Add; each time a whole block (half the FFT size)
// has come in, one block of output becomes available, and output sample t is the convolution at time t: no
// leading latency. Impulse channel c is convolved with input channel c (an impulse of one channel serves
// both). Up to two channels. Add, Avail, Get and Advance are for one thread at a time.
class WDL_ConvolutionEngine {
  public:
    WDL_ConvolutionEngine();
    ~WDL_ConvolutionEngine();
    WDL_ConvolutionEngine(const WDL_ConvolutionEngine&) = delete;
    WDL_ConvolutionEngine& operator=(const WDL_ConvolutionEngine&) = delete;

    // Takes samples [impulseSampleOffset, impulseSampleOffset + maxImpulseSize) of every channel
    // (maxImpulseSize 0 or less: to the end). fftSize is rounded up to a power of two of at least 64; 0 or
    // less picks 4096. forceBrute is accepted for compatibility; the result is the same either way. Clears
    // all history. Returns the FFT size in use. Allocates: not for the audio thread.
    static constexpr int kLargestBlock = 32768;

    int SetImpulse(const WDL_ImpulseBuffer* impulse, int fftSize = -1, int impulseSampleOffset = 0,
                   int maxImpulseSize = 0, bool forceBrute = false);
    int SetImpulse(const WDL_ImpulseBuffer& impulse, int fftSize = -1, int impulseSampleOffset = 0,
                   int maxImpulseSize = 0, bool forceBrute = false) {
        return SetImpulse(&impulse, fftSize, impulseSampleOffset, maxImpulseSize, forceBrute);
    }

    // Forgets all input and output, keeps the impulse.
    void Reset();

    // Queues len samples of nch channels (1 or 2; further channels are ignored). A null channel pointer reads
    // as silence; len 0 does nothing. Output that is not taken grows the output store.
    void Add(float** channels, int len, int nch);
    // Output samples ready per channel (want is not a limit).
    int Avail(int want);
    // The output channels (two pointers), Avail() samples each.
    float** Get();
    void Advance(int len);

    int GetFftSize() const { return fftSize_; }
    int GetLatency() const { return 0; }

  private:
    void runBlock();
    void reserveOutput(int extra);
    void splitInputs();

    wdl::UniformPartitions first_;                              // the first taps, in blocks of the block size
    std::vector<std::unique_ptr<wdl::PartitionStage>> stages_;  // later taps, in larger blocks
    int fftSize_ = 0;
    int blockSize_ = 0;
    int fill_ = 0;                // samples of the current block taken so far
    bool shared_ = true;          // both channels have had the same input so far
    std::uint64_t position_ = 0;  // input samples taken
    std::uint64_t ringMask_ = 0;  // input history, each sample written twice (mirrored)
    wdl::AlignedFloats ring_[2];
    std::uint64_t futureMask_ = 0;  // later stages' results waiting for their time
    wdl::AlignedFloats future_[2];
    std::vector<float> out_[2];
    std::size_t outRead_ = 0, outWrite_ = 0;
    float* outPointers_[2] = {nullptr, nullptr};
};
