#include "platform/wdl/convolution_engine_div.hpp"

#include <algorithm>
#include <cstring>

#include "platform/wdl/kernels.hpp"

namespace {

// The first FFT partition's block, unless the largest FFT allowed is smaller. Every stage's block is a
// multiple of it, so input is taken in segments of at most this many samples, each ending on or before the
// next block boundary of every stage. Taps before twice this are convolved directly: a partition of block B
// may begin at tap 2B at the earliest, which leaves its work a whole block of time to be spread over before
// its first output is due. (Measured: 128 beats 32, 64 and 256 at host blocks of 64 and 256.)
constexpr int kFirstBlock = 128;
constexpr int kSmallestBlock = 16;
constexpr int kDefaultMaxFft = 512;

int powerOfTwoAtMost(int n) {
    int p = 1;
    while (p * 2 <= n) p *= 2;
    return p;
}

int powerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

const float kSilence[kFirstBlock] = {};

}  // namespace

WDL_ConvolutionEngine_Div::WDL_ConvolutionEngine_Div() = default;
WDL_ConvolutionEngine_Div::~WDL_ConvolutionEngine_Div() = default;

int WDL_ConvolutionEngine_Div::SetImpulse(const WDL_ImpulseBuffer* impulse, int maxFftSize,
                                          int /*knownBlockSize*/, int maxImpulseSize, int impulseOffset,
                                          int /*latencyAllowed*/) {
    WDL_ImpulseBuffer empty;
    const WDL_ImpulseBuffer& source = impulse ? *impulse : empty;
    const int channels = source.GetNumChannels();
    const int offset = std::clamp(impulseOffset, 0, source.GetLength());
    const int rest = channels > 0 ? source.GetLength() - offset : 0;
    length_ = maxImpulseSize > 0 ? std::min(maxImpulseSize, rest) : rest;
    const int largestBlock =
        std::max(kSmallestBlock, powerOfTwoAtMost(maxFftSize > 0 ? maxFftSize : kDefaultMaxFft) / 2);
    segment_ = std::min(kFirstBlock, largestBlock);

    direct_ = std::min(length_, 2 * segment_);
    for (int c = 0; c < 2; ++c) {
        directTaps_[c] = wdl::allocateFloats(std::size_t(2 * segment_));
        for (int u = 0; u < direct_; ++u) {
            directTaps_[c][std::size_t(u)] = source.Channel(c % channels)[offset + direct_ - 1 - u];
        }
    }

    // Blocks double while the next block's earliest start (twice its size) has been reached.
    stages_.clear();
    int tap = direct_;
    int block = segment_;
    while (tap < length_) {
        const bool last = block == largestBlock;
        const int end = last ? length_ : std::min(length_, 4 * block);
        auto stage = std::make_unique<wdl::PartitionStage>();
        stage->setup(source, offset, tap, end - tap, block);
        stage->parts().reserveSplit();  // so that inputs parting later need no allocation
        stages_.push_back(std::move(stage));
        tap = end;
        if (!last) block *= 2;
    }

    const int ringSize = powerOfTwoAtLeast(std::max(2 * largestBlock, 3 * segment_));
    ringMask_ = ringSize - 1;
    for (auto& r : ring_) r = wdl::allocateFloats(std::size_t(2 * ringSize));
    const int futureSize = powerOfTwoAtLeast(4 * largestBlock);
    futureMask_ = futureSize - 1;
    for (auto& f : future_) f = wdl::allocateFloats(std::size_t(futureSize));
    for (auto& o : out_) o = wdl::allocateFloats(kMaxPending);
    Reset();
    return 0;
}

void WDL_ConvolutionEngine_Div::Reset() {
    if (!out_[0]) return;
    for (auto& r : ring_) std::memset(r.get(), 0, sizeof(float) * std::size_t(2 * (ringMask_ + 1)));
    for (auto& f : future_) std::memset(f.get(), 0, sizeof(float) * std::size_t(futureMask_ + 1));
    for (auto& s : stages_) s->reset();
    shared_ = true;
    position_ = 0;
    outRead_ = outWrite_ = 0;
}

void WDL_ConvolutionEngine_Div::splitInputs() {
    std::memcpy(ring_[1].get(), ring_[0].get(), sizeof(float) * std::size_t(2 * (ringMask_ + 1)));
    for (auto& s : stages_) s->parts().splitInputs();  // room reserved in SetImpulse
    shared_ = false;
}

void WDL_ConvolutionEngine_Div::Add(float** channels, int len, int nch) {
    if (len <= 0 || !out_[0] || !channels || nch <= 0) return;
    const float* a = channels[0];
    const float* b = nch > 1 ? channels[1] : a;
    if (shared_ && a != b) splitInputs();
    int done = 0;
    while (done < len) {
        const int m = std::min(len - done, segment_ - int(position_ % std::uint64_t(segment_)));
        runSegment(a ? a + done : kSilence, b ? b + done : kSilence, m);
        done += m;
    }
}

void WDL_ConvolutionEngine_Div::runSegment(const float* a, const float* b, int m) {
    float* const future[2] = {future_[0].get(), future_[1].get()};
    const std::uint64_t futureMask = std::uint64_t(futureMask_);
    const std::uint64_t mask = std::uint64_t(ringMask_);
    const std::uint64_t ringSize = mask + 1;

    // A block boundary of a stage: its last block's work is finished (due now), the new block's begins.
    for (auto& s : stages_) {
        if (position_ == 0 || position_ % std::uint64_t(s->block()) != 0) continue;
        const std::uint64_t first = (position_ - std::uint64_t(2 * s->block())) & mask;
        s->launch(ring_[0].get() + first, shared_ ? nullptr : ring_[1].get() + first, position_, future,
                  futureMask);
    }

    // The input, twice into each ring, so any window of up to the ring's size reads contiguously.
    const std::uint64_t at = position_ & mask;
    const std::uint64_t first = std::min(std::uint64_t(m), ringSize - at);
    for (int c = 0; c < (shared_ ? 1 : 2); ++c) {
        const float* in = c == 0 ? a : b;
        float* r = ring_[c].get();
        std::memcpy(r + at, in, sizeof(float) * first);
        std::memcpy(r + at + ringSize, in, sizeof(float) * first);
        std::memcpy(r, in + first, sizeof(float) * (std::uint64_t(m) - first));
        std::memcpy(r + ringSize, in + first, sizeof(float) * (std::uint64_t(m) - first));
    }

    // Each stage's work goes forward in proportion to the time that has passed in its block.
    for (auto& s : stages_) s->advance(position_ + std::uint64_t(m), future, futureMask);

    emit(m);
    position_ += std::uint64_t(m);
}

void WDL_ConvolutionEngine_Div::emit(int m) {
    if (outWrite_ + m > kMaxPending) {
        int pending = outWrite_ - outRead_;
        if (pending + m > kMaxPending) {
            outRead_ += pending + m - kMaxPending;  // the oldest unread output is lost
            pending = kMaxPending - m;
        }
        for (auto& o : out_) std::memmove(o.get(), o.get() + outRead_, sizeof(float) * std::size_t(pending));
        outRead_ = 0;
        outWrite_ = pending;
    }
    float* yA = out_[0].get() + outWrite_;
    float* yB = out_[1].get() + outWrite_;
    const std::uint64_t mask = std::uint64_t(ringMask_);
    if (direct_ > 0) {
        const std::uint64_t first = (position_ - std::uint64_t(direct_ - 1)) & mask;
        const float* xA = ring_[0].get() + first + std::uint64_t(direct_ - 1);
        const float* xB = shared_ ? xA : ring_[1].get() + first + std::uint64_t(direct_ - 1);
        wdl::kernels::convolveDirect(xA, xB, directTaps_[0].get(), directTaps_[1].get(), direct_, m, yA, yB);
    } else {
        std::memset(yA, 0, sizeof(float) * std::size_t(m));
        std::memset(yB, 0, sizeof(float) * std::size_t(m));
    }
    float* y[2] = {yA, yB};
    const int at = int(position_ & std::uint64_t(futureMask_));
    const int first = std::min(m, futureMask_ + 1 - at);
    for (int c = 0; c < 2; ++c) {
        wdl::kernels::takeAndClear(y[c], future_[c].get() + at, first);
        wdl::kernels::takeAndClear(y[c] + first, future_[c].get(), m - first);
    }
    outWrite_ += m;
}

int WDL_ConvolutionEngine_Div::Avail(int /*want*/) { return outWrite_ - outRead_; }

float** WDL_ConvolutionEngine_Div::Get() {
    for (int c = 0; c < 2; ++c) outPointers_[c] = out_[c] ? out_[c].get() + outRead_ : nullptr;
    return outPointers_;
}

void WDL_ConvolutionEngine_Div::Advance(int len) {
    outRead_ += std::min(std::max(len, 0), outWrite_ - outRead_);
    if (outRead_ == outWrite_) outRead_ = outWrite_ = 0;
}
