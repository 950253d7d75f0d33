/*
 * Spreads one stage of FFT partitions over a block of input: launch transforms the given window as
 * step 0, advance runs the share of the remaining steps the elapsed samples call for, and the last
 * two steps add each channel's result into its future ring. Launching again first finishes pending
 * steps, so no result is lost.
 */
#include "platform/wdl/partition_stage.hpp"

#include <algorithm>

#include "platform/wdl/kernels.hpp"

namespace wdl {

namespace {

// About this many partition-chunks of multiply-accumulate per step of a stage's work.
constexpr int kWorkPerStep = 32;

}  // namespace

void PartitionStage::setup(const WDL_ImpulseBuffer& impulse, int impulseStart, int offset, int count,
                           int block) {
    parts_.setup(impulse, impulseStart + offset, count, block);
    offset_ = offset;
    // Steps are the transform, multiply steps of about kWorkPerStep partition-chunks, and one
    // output step per channel: 4 partitions and 17 chunks give 8 chunks a step, 3 multiply steps,
    // 6 steps.
    chunksPerStep_ = std::max(1, kWorkPerStep / parts_.partitions());
    multiplySteps_ = (parts_.chunks() + chunksPerStep_ - 1) / chunksPerStep_;
    steps_ = 1 + multiplySteps_ + 2;
    reset();
}

void PartitionStage::reset() {
    parts_.reset();
    running_ = false;
    done_ = 0;
    launched_ = 0;
}

void PartitionStage::launch(const float* windowA, const float* windowB, std::uint64_t position,
                            float* const* future, std::uint64_t futureMask) {
    if (running_) runSteps(steps_, future, futureMask);
    parts_.transform(windowA, windowB);
    launched_ = position;
    done_ = 1;
    running_ = true;
}

void PartitionStage::advance(std::uint64_t position, float* const* future, std::uint64_t futureMask) {
    if (!running_) return;
    const std::uint64_t b = std::uint64_t(block());
    const std::uint64_t elapsed = std::min(position - launched_, b);
    // Steps due grow with the share of the block elapsed, rounded up: block 256, 6 steps and 100
    // samples give ceil(600/256) = 3; a full block gives all 6.
    runSteps(int((std::uint64_t(steps_) * elapsed + b - 1) / b), future, futureMask);
}

void PartitionStage::runSteps(int upTo, float* const* future, std::uint64_t futureMask) {
    for (; done_ < std::min(upTo, steps_); ++done_) {
        if (done_ <= multiplySteps_) {
            const int begin = (done_ - 1) * chunksPerStep_;
            parts_.multiply(begin, std::min(parts_.chunks(), begin + chunksPerStep_));
            continue;
        }
        const int c = done_ - multiplySteps_ - 1;
        const float* y = parts_.result(c);
        // Due from one block after the block's start plus the stage's offset; in at most two pieces.
        const std::uint64_t start = launched_ - std::uint64_t(block()) + std::uint64_t(offset_);
        const int at = int(start & futureMask);
        // Splits at the ring's end: with ring 1024, at 900 and block 256, 124 samples go at 900
        // and 132 at 0.
        const int first = std::min(block(), int(futureMask + 1) - at);
        kernels::accumulate(future[c] + at, y, first);
        kernels::accumulate(future[c], y + first, block() - first);
    }
}

}  // namespace wdl
