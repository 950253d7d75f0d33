/*
 * Builds one set of equal partitions: setup() transforms each impulse partition once into chunked
 * spectra; then each block, transform() puts the new input spectrum in history slot newest_,
 * multiply() accumulates impulse times history per chunk, and result() inverse-transforms a
 * channel's accumulator. spectrum_ and time_ are scratch shared by all three, so a result()
 * pointer is also overwritten by the next transform().
 */
#include "platform/wdl/uniform_partitions.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/wdl/kernels.hpp"
#include "platform/wdl/setup_interrupt.hpp"

namespace wdl {

// Spreads one interleaved spectrum over the chunks: chunk k's 16 real parts at to + k * stride, its imaginary
// parts 16 floats later. Bins past the last stay as they are (zero).
void UniformPartitions::deinterleave(const float* spectrum, float* to, std::size_t stride) const {
    // Whole chunks in fixed-length runs the compiler turns into shuffles.
    const int whole = bins_ / kChunkBins;
    for (int k = 0; k < whole; ++k) {
        const float* from = spectrum + 2 * kChunkBins * k;
        float* re = to + std::size_t(k) * stride;
        float* im = re + kChunkBins;
        for (int j = 0; j < kChunkBins; ++j) {
            re[j] = from[2 * j];
            im[j] = from[2 * j + 1];
        }
    }
    // bins_ is block + 1, so this tail is the single last bin: for block 16, bins 0..15 fill chunk
    // 0 and bin 16 goes to chunk 1, position 0.
    for (int j = whole * kChunkBins; j < bins_; ++j) {
        float* chunk = to + std::size_t(whole) * stride + std::size_t(j % kChunkBins);
        chunk[0] = spectrum[2 * j];
        chunk[kChunkBins] = spectrum[2 * j + 1];
    }
}

void UniformPartitions::setup(const WDL_ImpulseBuffer& impulse, int offset, int count, int block) {
    assert(block >= 16 && (block & (block - 1)) == 0);
    const int length = impulse.GetLength();
    offset = std::clamp(offset, 0, length);
    count = std::clamp(count, 0, length - offset);
    block_ = block;
    // Rounds up, with at least one partition even for count 0: count 1000 at block 256 gives 4
    // partitions, the last holding 232 taps and the rest zero.
    partitions_ = std::max(1, (count + block - 1) / block);
    bins_ = block + 1;
    chunks_ = (bins_ + kChunkBins - 1) / kChunkBins;
    fft_ = &RealFft::forSize(2 * block);
    shared_ = true;
    // So the first transform() wraps round to slot 0.
    newest_ = partitions_ - 1;

    const std::size_t padded = std::size_t(chunks_) * kChunkBins;
    const std::size_t perPartition = std::size_t(chunks_) * 64;
    impulse_ = allocateFloats(perPartition * std::size_t(partitions_));
    history_[0] = allocateFloats(std::size_t(chunks_) * 32 * std::size_t(partitions_));
    history_[1].reset();
    spectrum_ = allocateFloats(2 * padded);
    for (int c = 0; c < 2; ++c) {
        accRe_[c] = allocateFloats(padded);
        accIm_[c] = allocateFloats(padded);
    }
    time_ = allocateFloats(std::size_t(2 * block));

    // Each partition's spectrum, scaled so that forward then inverse gives back the signal.
    const int channels = impulse.GetNumChannels();
    const float scale = 1.0f / float(2 * block);
    for (int p = 0; p < partitions_; ++p) {
        ScopedSetupInterrupt::poll();
        const int first = offset + p * block;
        const int taps = std::min(block, offset + count - first);
        for (int c = 0; c < 2; ++c) {
            std::memset(time_.get(), 0, sizeof(float) * std::size_t(2 * block));
            if (channels > 0 && taps > 0) {
                // A one-channel impulse feeds both output channels; with no channels at all both
                // stay zero.
                const float* source = impulse.Channel(c % channels) + first;
                for (int i = 0; i < taps; ++i) time_[std::size_t(i)] = source[i] * scale;
            }
            fft_->forward(time_.get(), spectrum_.get());
            // Partition p of chunk k sits at k × partitions × 64 + p × 64, left channel in the
            // first 32 floats and right in the next.
            deinterleave(spectrum_.get(), impulse_.get() + std::size_t(p) * 64 + std::size_t(c) * 32,
                         std::size_t(partitions_) * 64);
        }
    }
    std::memset(time_.get(), 0, sizeof(float) * std::size_t(2 * block));
}

void UniformPartitions::reset() {
    const std::size_t size = std::size_t(chunks_) * 32 * std::size_t(partitions_);
    for (auto& h : history_) {
        if (h) std::memset(h.get(), 0, sizeof(float) * size);
    }
    shared_ = true;
    newest_ = partitions_ - 1;
}

void UniformPartitions::reserveSplit() {
    if (!history_[1]) history_[1] = allocateFloats(std::size_t(chunks_) * 32 * std::size_t(partitions_));
}

void UniformPartitions::splitInputs() {
    if (!shared_) return;
    reserveSplit();
    // Channel b starts from a copy of the shared past, so its older partitions keep convolving the
    // input they already saw.
    std::memcpy(history_[1].get(), history_[0].get(),
                sizeof(float) * std::size_t(chunks_) * 32 * std::size_t(partitions_));
    shared_ = false;
}

void UniformPartitions::transform(const float* windowA, const float* windowB) {
    // Ring of partitions_ slots: the new spectrum overwrites the oldest, e.g. with 4 partitions
    // newest_ goes 3, 0, 1, 2, 3.
    newest_ = newest_ + 1 == partitions_ ? 0 : newest_ + 1;
    const std::size_t n = std::size_t(2 * block_);
    // When shared only windowA is transformed; windowB is ignored.
    for (int c = 0; c < (shared_ ? 1 : 2); ++c) {
        std::memcpy(time_.get(), c == 0 ? windowA : windowB, sizeof(float) * n);
        fft_->forward(time_.get(), spectrum_.get());
        deinterleave(spectrum_.get(), history_[c].get() + std::size_t(newest_) * 32,
                     std::size_t(partitions_) * 32);
    }
}

void UniformPartitions::multiply(int begin, int end) {
    const float* a = history_[0].get();
    const float* b = shared_ ? a : history_[1].get();
    kernels::multiplyChunks(impulse_.get(), a, b, partitions_, newest_, begin, end, accRe_[0].get(),
                            accIm_[0].get(), accRe_[1].get(), accIm_[1].get());
}

const float* UniformPartitions::result(int c) {
    const float* re = accRe_[c].get();
    const float* im = accIm_[c].get();
    float* spectrum = spectrum_.get();
    for (int j = 0; j < bins_; ++j) {
        spectrum[2 * j] = re[j];
        spectrum[2 * j + 1] = im[j];
    }
    fft_->inverse(spectrum, time_.get());
    // Overlap-save: the first block samples of the 2 × block inverse hold circular wrap-around, so
    // only the second half is output.
    return time_.get() + block_;
}

}  // namespace wdl
