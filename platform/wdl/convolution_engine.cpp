#include "platform/wdl/convolution_engine.hpp"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDefaultFftSize = 4096;
constexpr int kSmallestFftSize = 64;

int powerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace

WDL_ConvolutionEngine::WDL_ConvolutionEngine() = default;
WDL_ConvolutionEngine::~WDL_ConvolutionEngine() = default;

int WDL_ConvolutionEngine::SetImpulse(const WDL_ImpulseBuffer* impulse, int fftSize, int impulseSampleOffset,
                                      int maxImpulseSize, bool /*forceBrute*/) {
    fftSize_ = fftSize > 0 ? powerOfTwoAtLeast(std::max(fftSize, kSmallestFftSize)) : kDefaultFftSize;
    blockSize_ = fftSize_ / 2;
    WDL_ImpulseBuffer empty;
    const WDL_ImpulseBuffer& source = impulse ? *impulse : empty;
    const int offset = std::clamp(impulseSampleOffset, 0, source.GetLength());
    const int rest = source.GetLength() - offset;
    const int count = maxImpulseSize > 0 ? std::min(maxImpulseSize, rest) : rest;
    partitions_.setup(source, offset, count, blockSize_);
    for (auto& b : block_) b = wdl::allocateFloats(std::size_t(2 * blockSize_));
    for (auto& o : out_) o.assign(std::size_t(4 * blockSize_), 0.0f);
    fill_ = 0;
    shared_ = true;
    outRead_ = outWrite_ = 0;
    return fftSize_;
}

void WDL_ConvolutionEngine::Reset() {
    if (blockSize_ == 0) return;
    partitions_.reset();
    for (auto& b : block_) std::memset(b.get(), 0, sizeof(float) * std::size_t(2 * blockSize_));
    fill_ = 0;
    shared_ = true;
    outRead_ = outWrite_ = 0;
}

void WDL_ConvolutionEngine::Add(float** channels, int len, int nch) {
    if (len <= 0 || blockSize_ == 0 || !channels || nch <= 0) return;
    const float* a = channels[0];
    const float* b = nch > 1 ? channels[1] : a;
    if (shared_ && a != b) {
        // The second channel's input differs from here on; until now both histories were the same.
        partitions_.splitInputs();
        std::memcpy(block_[1].get(), block_[0].get(), sizeof(float) * std::size_t(2 * blockSize_));
        shared_ = false;
    }
    int done = 0;
    while (done < len) {
        const int m = std::min(len - done, blockSize_ - fill_);
        for (int c = 0; c < (shared_ ? 1 : 2); ++c) {
            const float* in = c == 0 ? a : b;
            float* to = block_[c].get() + blockSize_ + fill_;
            if (in) {
                std::memcpy(to, in + done, sizeof(float) * std::size_t(m));
            } else {
                std::memset(to, 0, sizeof(float) * std::size_t(m));
            }
        }
        fill_ += m;
        done += m;
        if (fill_ == blockSize_) runBlock();
    }
}

void WDL_ConvolutionEngine::runBlock() {
    partitions_.transform(block_[0].get(), shared_ ? nullptr : block_[1].get());
    partitions_.multiply(0, partitions_.chunks());
    reserveOutput(blockSize_);
    for (int c = 0; c < 2; ++c) {
        const float* y = partitions_.result(c);
        std::memcpy(out_[c].data() + outWrite_, y, sizeof(float) * std::size_t(blockSize_));
    }
    outWrite_ += std::size_t(blockSize_);
    const std::size_t half = sizeof(float) * std::size_t(blockSize_);
    for (int c = 0; c < (shared_ ? 1 : 2); ++c) std::memcpy(block_[c].get(), block_[c].get() + blockSize_, half);
    fill_ = 0;
}

void WDL_ConvolutionEngine::reserveOutput(int extra) {
    if (outWrite_ + std::size_t(extra) <= out_[0].size()) return;
    const std::size_t pending = outWrite_ - outRead_;
    for (auto& o : out_) {
        std::memmove(o.data(), o.data() + outRead_, sizeof(float) * pending);
        if (pending + std::size_t(extra) > o.size()) o.resize(2 * (pending + std::size_t(extra)));
    }
    outRead_ = 0;
    outWrite_ = pending;
}

int WDL_ConvolutionEngine::Avail(int /*want*/) { return int(outWrite_ - outRead_); }

float** WDL_ConvolutionEngine::Get() {
    for (int c = 0; c < 2; ++c) outPointers_[c] = out_[c].empty() ? nullptr : out_[c].data() + outRead_;
    return outPointers_;
}

void WDL_ConvolutionEngine::Advance(int len) {
    outRead_ += std::min(std::size_t(std::max(len, 0)), outWrite_ - outRead_);
    if (outRead_ == outWrite_) outRead_ = outWrite_ = 0;
}
