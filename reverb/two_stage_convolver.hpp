#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/dispatch/dispatch.hpp"
#include "platform/wdl/convolution_engine.hpp"
#include "platform/wdl/convolution_engine_div.hpp"
#include "platform/wdl/fft.hpp"
#include "platform/wdl/impulse_buffer.hpp"

namespace ombrithal::reverb {

// Convolves a mono stream with a stereo impulse without latency: the first `split` samples of the impulse on
// the calling (audio) thread with a zero-latency engine, the rest on a worker thread of its own in blocks of
// headSize. The worker's output comes back through a ring that starts with `split` zero frames, so it lines
// up with the head exactly; the worker has one block's time of slack.
class TwoStageConvolver {
  public:
    TwoStageConvolver();
    ~TwoStageConvolver();
    TwoStageConvolver(const TwoStageConvolver&) = delete;
    TwoStageConvolver& operator=(const TwoStageConvolver&) = delete;

    // Sets up for a new impulse (two channels; the buffer is copied). headSize is the worker's block (the
    // head is two blocks long; 0 or less: no worker, everything in the head), headParam twice the head
    // engine's largest FFT, blockSize the largest chunk process() will get. Stops a running worker first. Not
    // while process() runs.
    void prepare(WDL_ImpulseBuffer& impulse, int headSize, int headParam, int blockSize, bool waitForTail);

    // Audio thread. Overwrites n samples of each output with the head's result and adds the tail's. Never
    // allocates or locks; waits only when waitForTail or offline is set, and then at most tailWaitLimit.
    void process(float* input, float* outLeft, float* outRight, int n);

    // Test seam: while held, the worker delivers nothing (input keeps queueing); releasing lets it catch up.
    void holdTail(bool held);
    // True while a worker thread exists (test seam).
    bool hasWorker() const { return worker.joinable(); }

    // How long process() waits at most for the tail in offline or wait mode: far beyond any block's work,
    // short of a host that seems hung. Past it the chunk goes without its tail, as in real time, and no chunk
    // waits again until the tail is back in time.
    static constexpr std::chrono::milliseconds kTailWaitLimit{10000};
    std::chrono::nanoseconds tailWaitLimit = kTailWaitLimit;  // audio thread

    // How the worker waits for its next block when the input comes at a steady pace, as in real time: asleep
    // on the semaphore until `aroundNs` before the block is due, then napping `everyNs` at a time and looking
    // until `aroundNs` after, so that the audio thread's signal usually finds nobody asleep and makes no
    // system call. Blocks due sooner than `fastestNs` (offline rendering) or later than `slowestNs` are
    // waited for on the semaphore alone. Test seam: set before prepare().
    struct Looking {
        std::uint64_t aroundNs = 2'000'000;
        std::uint64_t everyNs = 150'000;
        std::uint64_t fastestNs = 3'000'000;
        std::uint64_t slowestNs = 1'000'000'000;
    };
    Looking looking;

    // Benchmark seam: while set, each process() call stores in it when each of its steps ended.
    struct CallSteps {
        std::uint64_t start = 0, head = 0, handOff = 0, wake = 0, end = 0;  // steady clock, nanoseconds
        bool woke = false;                                                  // the worker was signalled
    };
    CallSteps* steps = nullptr;

    // Read and set by the engine on the audio thread.
    bool offline = false;        // the host renders faster than real time: wait for the tail like waitForTail
    std::uint64_t tailDebt = 0;  // tail frames owed: skipped on arrival because their time has passed
    std::atomic<bool> failed{false};  // tail input was lost (ring full or no worker): replace this convolver

  private:
    void work();
    void waitForBlock(std::uint64_t read);
    bool awaitFrames(std::uint64_t read, std::uint64_t frames);
    void stopWorker();

    WDL_ConvolutionEngine_Div head;  // audio thread only
    WDL_ConvolutionEngine tail;      // worker only
    bool hasTail = false;
    int headSize = 0;      // the worker's block; the head holds 2 x headSize samples
    int split = 0;         // index of the first tail sample
    int inputCounter = 0;  // input samples since the worker was last signalled for a block
    bool waitForTail = false;
    bool waitGivenUp = false;  // a wait ran out: no chunk waits until the tail is back in time

    // Audio thread writes, worker reads.
    wdl::AlignedFloats inputRing;
    std::uint64_t inputMask = 0;
    std::atomic<std::uint64_t> inputWrite{0}, inputRead{0};
    // Worker writes, audio thread reads; interleaved left, right; counted in floats.
    wdl::AlignedFloats outputRing;
    std::uint64_t outputMask = 0;
    std::atomic<std::uint64_t> outputWrite{0}, outputRead{0};

    wdl::AlignedFloats blockIn, blockOut;  // worker scratch: headSize mono, 2 x headSize interleaved

    dispatch_semaphore_t wake;    // one signal per headSize input samples
    dispatch_semaphore_t resume;  // ends a hold
    dispatch_semaphore_t delivered;  // the worker wrote a block while the audio thread awaited the tail
    std::atomic<bool> awaitingTail{false};
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<bool> held{false};
    // Worker only: the input count and time when it last began to wait, for the input's pace.
    std::uint64_t paceInput = 0, paceTime = 0;
};

}  // namespace ombrithal::reverb
