#pragma once

#include <cstdint>

#include "platform/wdl/fft.hpp"
#include "platform/wdl/impulse_buffer.hpp"

namespace wdl {

// The core both engines share: two output channels convolved, block by block, with one run of impulse taps
// cut into equal partitions, by overlap-save with FFT size 2 x block. The inputs of the two channels are
// either one stream (shared, one transform per block) or two.
//
// Spectra are kept in chunks of 16 bins so that the multiply-accumulate streams through memory in order: the
// impulse as [chunk][partition][left re, left im, right re, right im], the input history as
// [chunk][slot][re, im]. One block's work comes in steps that may be spread out: transform(), then
// multiply() over every chunk (in any pieces), then result() for each channel.
class UniformPartitions {
  public:
    static constexpr int kChunkBins = 16;

    // Taps [offset, offset + count) of each channel of the impulse (channel c % its channel count) in
    // partitions of `block` samples; block a power of two of at least 16. Clears the history.
    void setup(const WDL_ImpulseBuffer& impulse, int offset, int count, int block);
    void reset();

    int block() const { return block_; }
    int partitions() const { return partitions_; }
    int chunks() const { return chunks_; }
    bool shared() const { return shared_; }
    // Makes room for two input histories now, so that splitInputs() will not allocate.
    void reserveSplit();
    // From now on the two channels have inputs of their own (history duplicated).
    void splitInputs();

    // Takes the newest 2 x block input samples (one block of history, then the new block) of input a, and of
    // input b when not shared, into the history.
    void transform(const float* windowA, const float* windowB);
    // Accumulates chunks [begin, end) of the newest block's output spectra.
    void multiply(int begin, int end);
    // Channel c's output for the newest block: block samples, valid until the next result() call.
    const float* result(int c);

  private:
    void deinterleave(const float* spectrum, float* to, std::size_t stride) const;

    int block_ = 0;
    int partitions_ = 0;
    int bins_ = 0;  // FFT bins, block + 1
    int chunks_ = 0;
    int newest_ = 0;  // history slot of the newest block
    bool shared_ = true;
    const RealFft* fft_ = nullptr;
    AlignedFloats impulse_;     // chunks x partitions x 64
    AlignedFloats history_[2];  // chunks x partitions x 32
    AlignedFloats spectrum_;    // transform scratch, interleaved, chunks x 16 bins
    AlignedFloats accRe_[2], accIm_[2];
    AlignedFloats time_;  // 2 x block
};

}  // namespace wdl
