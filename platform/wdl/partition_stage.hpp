#pragma once

#include <cstdint>

#include "platform/wdl/impulse_buffer.hpp"
#include "platform/wdl/uniform_partitions.hpp"

namespace wdl {

// A run of equal partitions starting at least two blocks into the impulse. Its result for a block is due one
// block after the block is complete, so the work for each block (transform, multiply steps, one inverse step
// per output channel) is spread evenly over that block of time. Results are added into per-channel rings of
// future output, indexed by time & mask.
class PartitionStage {
  public:
    // Taps [offset, offset + count) of the engine's impulse, which begins at `impulseStart` of `impulse`.
    void setup(const WDL_ImpulseBuffer& impulse, int impulseStart, int offset, int count, int block);
    void reset();

    int block() const { return parts_.block(); }
    UniformPartitions& parts() { return parts_; }

    // At a block boundary: finishes the previous block's work, then transforms the block just completed (the
    // window is the last 2 x block input samples, position the input count at its end).
    void launch(const float* windowA, const float* windowB, std::uint64_t position, float* const* future,
                std::uint64_t futureMask);
    // Brings the current block's work forward to the share of the block that has passed at `position`.
    void advance(std::uint64_t position, float* const* future, std::uint64_t futureMask);

  private:
    void runSteps(int upTo, float* const* future, std::uint64_t futureMask);

    UniformPartitions parts_;
    int offset_ = 0;  // first tap
    int chunksPerStep_ = 1;
    int multiplySteps_ = 0;
    int steps_ = 0;
    int done_ = 0;  // steps done of the current block's work
    bool running_ = false;
    std::uint64_t launched_ = 0;  // input position at which the current block was complete
};

}  // namespace wdl
