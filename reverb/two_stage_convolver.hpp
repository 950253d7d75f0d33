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
    // while process() runs. A set-up interrupt (wdl::ScopedSetupInterrupt) on the calling thread may abandon
    // it part-way, after which the convolver is fit only to be destroyed or prepared again.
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

    // How the worker waits for its next block when the input comes at a steady pace, as in real time. From
    // the audio thread's stamps it reckons when the call completing the block will come, sleeps until
    // `afterNs` past that moment and looks, then naps `everyNs` at a time and looks until `untilNs` past it,
    // and then sleeps until signalled. The audio thread does not signal a worker that will look within
    // `withinNs` anyway (or has just looked): the wake is a system call, otherwise the audio thread's slowest
    // step. So the worker wakes about once per block, as on the semaphore alone, and the tail is at most
    // `withinNs` later than it would be, against a block's time of slack. A worker whose look is long past is
    // signalled, and offline it always is (the audio thread waits for the block). Blocks coming faster than
    // every `fastestNs` or slower than every `slowestNs`, or `napping` off: the semaphore alone. Test and
    // benchmark seam: set before prepare().
    struct Looking {
        bool napping = true;
        std::uint64_t afterNs = 400'000;
        std::uint64_t everyNs = 150'000;
        std::uint64_t untilNs = 2'000'000;
        std::uint64_t withinNs = 3'000'000;
        std::uint64_t fastestNs = 3'000'000;
        std::uint64_t slowestNs = 1'000'000'000;
    };
    Looking looking;

    // Benchmark seam: while set, each process() call stores in it when each of its steps ended.
    struct CallSteps {
        std::uint64_t start = 0, head = 0, handOff = 0, wake = 0, end = 0;  // dispatch_time, nanoseconds
        bool woke = false;  // the call completed a block and signalled the worker (it was not about to look)
    };
    CallSteps* steps = nullptr;

    // Read and set by the engine on the audio thread.
    bool offline = false;        // the host renders faster than real time: wait for the tail like waitForTail
    std::uint64_t tailDebt = 0;  // tail frames owed: skipped on arrival because their time has passed
    std::atomic<bool> failed{false};  // tail input was lost (ring full or no worker): replace this convolver

  private:
    void work();
    void waitForBlock(std::uint64_t read);
    std::uint64_t dueTime(std::uint64_t target);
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

    dispatch_semaphore_t wake;  // a signal per headSize input samples, unless the worker looks soon anyway
    dispatch_semaphore_t resume;  // ends a hold
    dispatch_semaphore_t delivered;  // the worker wrote a block while the audio thread awaited the tail
    std::atomic<bool> awaitingTail{false};
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<bool> held{false};

    // Worker writes: when it next looks at the input by itself (steady clock); kAwake while it works,
    // kAsleep while only a signal wakes it.
    static constexpr std::uint64_t kAwake = 0, kAsleep = UINT64_MAX;
    std::atomic<std::uint64_t> lookingAt{kAwake};
    std::atomic<int> workerProcessor{-1};  // where the worker last woke up
    // Audio thread writes on each call that completes a block, before it publishes the call's input: when the
    // call came, where the input reached with it, and the call's length.
    std::atomic<std::uint64_t> stampTime{0}, stampEnd{0}, stampChunk{0};
    // Worker only: the stamp it last took the input's pace from, and that pace (0: none).
    std::uint64_t paceTime = 0, paceEnd = 0;
    double nsPerSample = 0.0;
};

}  // namespace ombrithal::reverb
