/*
 * Splits the impulse into block-sized first partitions and, for longer impulses, stages of
 * doubling blocks whose last one runs to the impulse's end, with that last block chosen by
 * estimated cost. Add copies input into a mirrored history ring per channel and calls runBlock
 * each time a block fills. runBlock transforms the newest window for the first partitions,
 * launches each stage on its own block boundary, advances every stage, then writes one output
 * block from the first partitions plus what the stages left in the future ring. Output waits in
 * out_ until Get and Advance consume it.
 */
#include "platform/wdl/convolution_engine.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/wdl/kernels.hpp"
#include "platform/wdl/setup_interrupt.hpp"

namespace {

constexpr int kDefaultFftSize = 4096;
constexpr int kSmallestFftSize = 64;
// Taps in the first, block-sized partitions, in blocks: a partition of twice the block may begin here.
constexpr int kFirstBlocks = 4;

// Estimated cost per sample of a layout, in units of one partition's multiply-accumulate: a stage's
// transforms grow with the logarithm of their size, and a stage of block B costs about as much as
// (4/3) log2(2B) partitions (fitted to runs with caches both warm and cold).
std::int64_t layoutCost(int length, int blockSize, int lastBlock) {
    auto partitions = [](std::int64_t taps, std::int64_t block) { return (taps + block - 1) / block; };
    // Costs are in thirds of a partition: stage() is 4·log2(2B), so for B = 2048 a stage costs
    // 4·12 = 48 and each partition 3.
    auto stage = [](int block) { return 4 * std::int64_t(std::bit_width(unsigned(2 * block)) - 1); };
    std::int64_t cost = stage(blockSize);
    // One uniform layout, where the first partitions take every tap: 10000 taps at B = 2048 cost
    // 48 + 3·5 = 63.
    if (lastBlock == blockSize) return cost + 3 * partitions(length, blockSize);
    cost += 3 * partitions(std::min(length, kFirstBlocks * blockSize), blockSize);
    // Matches the stage loop in SetImpulse: a stage of block b starts at tap 2b and, unless it is
    // the last, ends at 4b, where the doubled next block may start.
    for (int tap = kFirstBlocks * blockSize, block = 2 * blockSize; tap < length; block *= 2) {
        const int end = block >= lastBlock ? length : std::min(length, 4 * block);
        cost += stage(block) + 3 * partitions(end - tap, block);
        tap = end;
    }
    return cost;
}

// The block of the last, open-ended stage: later stages save multiply-accumulate on long impulses but each
// adds transforms, so short impulses stop early.
int cheapestLastBlock(int length, int blockSize) {
    int best = blockSize;
    for (int block = 2 * blockSize; block <= WDL_ConvolutionEngine::kLargestBlock; block *= 2) {
        // The first partitions already cover the impulse, so no later stage is ever needed.
        if (kFirstBlocks * blockSize >= length) break;
        // Example: 10000 taps at B = 2048 try 4096 and 8192, both costing 48 + 12 + 52 + 3 = 115
        // against 63, so the last block stays 2048; 16384 would exceed the impulse, so the search
        // stops.
        if (layoutCost(length, blockSize, block) < layoutCost(length, blockSize, best)) best = block;
        if (block * 2 > length) break;
    }
    return best;
}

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
    // Example: 100 becomes 128, giving blocks of 64; 0 or less gives 4096 and blocks of 2048.
    fftSize_ = fftSize > 0 ? powerOfTwoAtLeast(std::max(fftSize, kSmallestFftSize)) : kDefaultFftSize;
    blockSize_ = fftSize_ / 2;
    WDL_ImpulseBuffer empty;
    const WDL_ImpulseBuffer& source = impulse ? *impulse : empty;
    // An offset at or past the end leaves length 0: no stages, and first_ is set up with no taps.
    const int offset = std::clamp(impulseSampleOffset, 0, source.GetLength());
    const int rest = source.GetLength() - offset;
    const int length = maxImpulseSize > 0 ? std::min(maxImpulseSize, rest) : rest;

    const int lastBlock = cheapestLastBlock(length, blockSize_);
    // With a single uniform layout the first partitions hold the whole impulse; otherwise only the
    // first kFirstBlocks blocks.
    const int firstTaps = lastBlock > blockSize_ ? std::min(length, kFirstBlocks * blockSize_) : length;
    first_.setup(source, offset, firstTaps, blockSize_);
    stages_.clear();
    int largest = blockSize_;
    for (int tap = firstTaps, block = 2 * blockSize_; tap < length; block *= 2) {
        const bool last = block >= lastBlock;
        const int end = last ? length : std::min(length, 4 * block);
        auto stage = std::make_unique<wdl::PartitionStage>();
        stage->setup(source, offset, tap, end - tap, block);
        stages_.push_back(std::move(stage));
        largest = block;
        tap = end;
    }

    // The ring holds the largest stage's 2·block window; each channel's buffer is twice the ring
    // so a wrapping window still reads as one span.
    const int ringSize = powerOfTwoAtLeast(2 * largest);
    ringMask_ = std::uint64_t(ringSize - 1);
    ring_[0] = wdl::allocateFloats(std::size_t(2 * ringSize));
    // Channel 1 has no history of its own until the inputs differ; splitInputs allocates it then.
    ring_[1].reset();
    const int futureSize = powerOfTwoAtLeast(4 * largest);
    futureMask_ = std::uint64_t(futureSize - 1);
    for (auto& f : future_) f = wdl::allocateFloats(std::size_t(futureSize));
    for (auto& o : out_) {
        wdl::ScopedSetupInterrupt::poll();
        o.assign(std::size_t(4 * blockSize_), 0.0f);
    }
    fill_ = 0;
    shared_ = true;
    position_ = 0;
    outRead_ = outWrite_ = 0;
    return fftSize_;
}

void WDL_ConvolutionEngine::Reset() {
    // blockSize_ stays 0 until SetImpulse has run, and before that no buffers exist to clear.
    if (blockSize_ == 0) return;
    first_.reset();
    for (auto& s : stages_) s->reset();
    const std::size_t ringFloats = 2 * (ringMask_ + 1);
    for (auto& r : ring_) {
        // ring_[1] is null while both channels still share one input.
        if (r) std::memset(r.get(), 0, sizeof(float) * ringFloats);
    }
    for (auto& f : future_) std::memset(f.get(), 0, sizeof(float) * (futureMask_ + 1));
    fill_ = 0;
    shared_ = true;
    position_ = 0;
    outRead_ = outWrite_ = 0;
}

void WDL_ConvolutionEngine::splitInputs() {
    const std::size_t ringFloats = 2 * (ringMask_ + 1);
    if (!ring_[1]) ring_[1] = wdl::allocateFloats(ringFloats);
    // Channel 1 starts from channel 0's whole history, so its windows stay correct across the
    // split.
    std::memcpy(ring_[1].get(), ring_[0].get(), sizeof(float) * ringFloats);
    first_.splitInputs();
    for (auto& s : stages_) s->parts().splitInputs();
    shared_ = false;
}

void WDL_ConvolutionEngine::Add(float** channels, int len, int nch) {
    if (len <= 0 || blockSize_ == 0 || !channels || nch <= 0) return;
    const float* a = channels[0];
    const float* b = nch > 1 ? channels[1] : a;
    if (shared_ && a != b) splitInputs();  // the second channel's input differs from here on
    const std::uint64_t ringSize = ringMask_ + 1;
    int done = 0;
    while (done < len) {
        // m stops at the block's end, so runBlock runs exactly when a block fills: with B = 64,
        // fill_ 50 and len 100, it takes 14, runs a block, takes 64, runs a block, then takes 22.
        const int m = std::min(len - done, blockSize_ - fill_);
        const std::uint64_t at = position_ & ringMask_;  // a block never wraps: the ring holds whole blocks
        for (int c = 0; c < (shared_ ? 1 : 2); ++c) {
            const float* in = c == 0 ? a : b;
            float* to = ring_[c].get() + at;
            if (in) {
                std::memcpy(to, in + done, sizeof(float) * std::size_t(m));
            } else {
                std::memset(to, 0, sizeof(float) * std::size_t(m));
            }
            // The mirrored copy lets runBlock read a window that crosses the ring's end as one
            // contiguous span.
            std::memcpy(to + ringSize, to, sizeof(float) * std::size_t(m));
        }
        fill_ += m;
        done += m;
        position_ += std::uint64_t(m);
        if (fill_ == blockSize_) runBlock();
    }
}

void WDL_ConvolutionEngine::runBlock() {
    float* const future[2] = {future_[0].get(), future_[1].get()};
    auto window = [&](int c, int block) {
        // The latest 2·block samples, ending at position_, which already counts the block just
        // filled.
        return ring_[c].get() + ((position_ - std::uint64_t(2 * block)) & ringMask_);
    };
    first_.transform(window(0, blockSize_), shared_ ? nullptr : window(1, blockSize_));
    first_.multiply(0, first_.chunks());
    for (auto& s : stages_) {
        // A stage begins a new transform only on its own block boundary, but it is advanced on
        // every block.
        if (position_ % std::uint64_t(s->block()) == 0) {
            s->launch(window(0, s->block()), shared_ ? nullptr : window(1, s->block()), position_, future,
                      futureMask_);
        }
        s->advance(position_, future, futureMask_);
    }

    reserveOutput(blockSize_);
    // position_ already includes this block, so the output covers samples start to start +
    // blockSize_.
    const std::uint64_t start = position_ - std::uint64_t(blockSize_);
    const int at = int(start & futureMask_);  // blocks never wrap in the future ring either
    for (int c = 0; c < 2; ++c) {
        float* y = out_[c].data() + outWrite_;
        std::memcpy(y, first_.result(c), sizeof(float) * std::size_t(blockSize_));
        wdl::kernels::takeAndClear(y, future_[c].get() + at, blockSize_);
    }
    outWrite_ += std::size_t(blockSize_);
    fill_ = 0;
}

void WDL_ConvolutionEngine::reserveOutput(int extra) {
    // Example: with 4·B floats, outRead_ 3B, outWrite_ 4B and extra B, the one unread block moves
    // to the front and the new block fits without growth.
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
    // Rewinding once drained lets later blocks write from the front without moving data.
    if (outRead_ == outWrite_) outRead_ = outWrite_ = 0;
}
