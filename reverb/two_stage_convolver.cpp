#include "reverb/two_stage_convolver.hpp"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/wdl/setup_interrupt.hpp"

namespace ombrithal::reverb {

namespace {

constexpr int kStereo = 2;

// Stamps the end of a step when a benchmark asked for it, on the clock the waits use.
void stamp(TwoStageConvolver::CallSteps* steps, std::uint64_t TwoStageConvolver::CallSteps::*step) {
    if (steps) steps->*step = dispatch_time(DISPATCH_TIME_NOW, 0);
}

// How long the audio thread spins at most for a tail block the worker is at on another processor, before it
// sleeps until the worker delivers: a block's work, with room.
constexpr std::uint64_t kSpinNs = 500'000;

// A worker's look this long past its time means it has not woken for it.
constexpr std::uint64_t kOverdueNs = 1'000'000;

// Eases a spin on the processor (and on a sibling hardware thread).
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

std::uint64_t powerOfTwoAtLeast(std::uint64_t n) {
    std::uint64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace

TwoStageConvolver::TwoStageConvolver()
    : wake(dispatch_semaphore_create(0)),
      resume(dispatch_semaphore_create(0)),
      delivered(dispatch_semaphore_create(0)) {}

TwoStageConvolver::~TwoStageConvolver() {
    stopWorker();
    dispatch_release(delivered);
    dispatch_release(resume);
    dispatch_release(wake);
}

void TwoStageConvolver::stopWorker() {
    if (!worker.joinable()) return;
    stop.store(true, std::memory_order_release);
    dispatch_semaphore_signal(wake);
    dispatch_semaphore_signal(resume);
    worker.join();
}

void TwoStageConvolver::prepare(WDL_ImpulseBuffer& impulse, int headSize_, int headParam, int blockSize,
                                bool waitForTail_) {
    stopWorker();
    held.store(false, std::memory_order_relaxed);
    while (dispatch_semaphore_wait(resume, DISPATCH_TIME_NOW) == 0) {
    }

    waitForTail = waitForTail_;
    const int len = impulse.GetLength();
    const int channels = impulse.GetNumChannels();
    headSize = headSize_;
    split = headSize > 0 ? 2 * headSize : len;

    WDL_ImpulseBuffer headImpulse;
    headImpulse.samplerate = impulse.samplerate;
    headImpulse.SetNumChannels(channels);
    headImpulse.SetLength(std::min(split, len));
    for (int c = 0; c < channels; ++c) {
        std::copy_n(impulse.Channel(c), headImpulse.GetLength(), headImpulse.Channel(c));
    }
    head.SetImpulse(&headImpulse, headParam / 2, 0, 0, 0, 0);

    hasTail = len > split;
    float* none[kStereo] = {nullptr, nullptr};
    if (hasTail) {
        WDL_ImpulseBuffer tailImpulse;
        tailImpulse.samplerate = impulse.samplerate;
        tailImpulse.SetNumChannels(channels);
        tailImpulse.SetLength(len - split);
        // A long tail is copied a stretch at a time, with a look at the set-up interrupt before each.
        constexpr int stretch = int(wdl::kSetupStretchBytes / sizeof(float));
        for (int c = 0; c < channels; ++c) {
            for (int at = 0; at < len - split; at += stretch) {
                wdl::ScopedSetupInterrupt::poll();
                std::copy_n(impulse.Channel(c) + split + at, std::min(stretch, len - split - at),
                            tailImpulse.Channel(c) + at);
            }
        }
        tail.SetImpulse(&tailImpulse, 2 * headSize, 0, 0, false);
        tail.Add(none, 0, kStereo);
    }

    const std::uint64_t m = std::uint64_t(
        std::max<std::int64_t>(std::int64_t(impulse.samplerate),
                               std::int64_t(std::max(headSize, 64)) * 4 + 2 * std::int64_t(blockSize)));
    const std::uint64_t inputSize = powerOfTwoAtLeast(m);
    inputRing = wdl::allocateFloats(inputSize);
    inputMask = inputSize - 1;
    inputWrite.store(0, std::memory_order_relaxed);
    inputRead.store(0, std::memory_order_relaxed);
    failed.store(false, std::memory_order_relaxed);

    if (hasTail) {
        const std::uint64_t outputSize = powerOfTwoAtLeast(2 * (m + std::uint64_t(split)));
        outputRing = wdl::allocateFloats(outputSize);  // zeroed: the first split frames are silence
        outputMask = outputSize - 1;
        outputRead.store(0, std::memory_order_relaxed);
        outputWrite.store(2 * std::uint64_t(split), std::memory_order_relaxed);
        blockIn = wdl::allocateFloats(std::size_t(headSize));
        blockOut = wdl::allocateFloats(std::size_t(2 * headSize));
    } else {
        outputRing.reset();
        outputMask = 0;
        outputRead.store(0, std::memory_order_relaxed);
        outputWrite.store(0, std::memory_order_relaxed);
    }

    inputCounter = 0;
    tailDebt = 0;
    waitGivenUp = false;
    lookingAt.store(kAwake, std::memory_order_relaxed);
    stampTime.store(0, std::memory_order_relaxed);
    stampEnd.store(0, std::memory_order_relaxed);
    stampChunk.store(0, std::memory_order_relaxed);
    paceTime = 0;
    paceEnd = 0;
    nsPerSample = 0.0;
    head.Add(none, 0, kStereo);

    if (hasTail) {
        stop.store(false, std::memory_order_relaxed);
        try {
            worker = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // Without a worker the tail never comes: the engine replaces a failed convolver.
            failed.store(true, std::memory_order_release);
        }
    }
}

void TwoStageConvolver::process(float* input, float* outLeft, float* outRight, int n) {
    using Steps = CallSteps;
    stamp(steps, &Steps::start);
    if (n > 0) {
        float* in[kStereo] = {input, input};
        head.Add(in, n, kStereo);
        if (head.Avail(n) >= n) {
            float** y = head.Get();
            std::memcpy(outLeft, y[0], sizeof(float) * std::size_t(n));
            std::memcpy(outRight, y[1], sizeof(float) * std::size_t(n));
            head.Advance(n);
        } else {
            std::memset(outLeft, 0, sizeof(float) * std::size_t(n));
            std::memset(outRight, 0, sizeof(float) * std::size_t(n));
        }
    }
    stamp(steps, &Steps::head);
    if (!hasTail) {
        stamp(steps, &Steps::end);
        return;
    }

    const std::uint64_t count = std::uint64_t(std::max(n, 0));
    // A call that completes a block stamps when it came, from which the worker reckons when the next will.
    const bool completes = inputCounter + std::int64_t(count) >= headSize;
    const std::uint64_t now = completes ? dispatch_time(DISPATCH_TIME_NOW, 0) : 0;
    // Input ring: only this thread writes inputWrite; inputRead is the worker's.
    const std::uint64_t written = inputWrite.load(std::memory_order_relaxed);
    const std::uint64_t room = inputMask + 1 - (written - inputRead.load(std::memory_order_acquire));
    if (room < count) {
        failed.store(true, std::memory_order_release);
    } else if (count > 0) {
        const std::uint64_t at = written & inputMask;
        const std::uint64_t first = std::min(count, inputMask + 1 - at);
        std::memcpy(inputRing.get() + at, input, sizeof(float) * first);
        std::memcpy(inputRing.get(), input + first, sizeof(float) * (count - first));
        if (completes) {
            // Published with the input below (the worker reads them after it).
            stampTime.store(now, std::memory_order_relaxed);
            stampEnd.store(written + count, std::memory_order_relaxed);
            stampChunk.store(count, std::memory_order_relaxed);
            // seq_cst: pairs with the worker's store of lookingAt before its look at the input (see
            // waitForBlock), so that either the worker sees this block or this thread sees it asleep.
            inputWrite.store(written + count, std::memory_order_seq_cst);
        } else {
            inputWrite.store(written + count, std::memory_order_release);
        }
    }

    stamp(steps, &Steps::handOff);

    inputCounter += int(count);
    if (completes) {
        // A worker that looks at the input soon by itself is not woken, and one at work looks before it
        // sleeps. One whose look is long past has not woken on time (its processor stalled) and is; and
        // offline this thread is about to wait for the block, so the worker is always woken.
        const std::uint64_t look = lookingAt.load(std::memory_order_seq_cst);
        const bool looksSoon = look != kAsleep && look + kOverdueNs >= now && look <= now + looking.withinNs;
        const bool signal = offline || (look != kAwake && !looksSoon);
        if (steps) steps->woke = signal;
        while (inputCounter >= headSize) {
            inputCounter -= headSize;
            if (signal) dispatch_semaphore_signal(wake);
        }
    } else if (steps) {
        steps->woke = false;
    }
    stamp(steps, &Steps::wake);

    // Output ring: only this thread writes outputRead; outputWrite is the worker's. Counted in floats.
    std::uint64_t read = outputRead.load(std::memory_order_relaxed);
    auto framesReady = [&] { return (outputWrite.load(std::memory_order_acquire) - read) / 2; };
    // Waiting, for the frames owed (skipped below) and this chunk's.
    if ((waitForTail || offline) && !waitGivenUp && !failed.load(std::memory_order_acquire) &&
        framesReady() < tailDebt + count)
        waitGivenUp = !awaitFrames(read, tailDebt + count);
    if (tailDebt > 0) {
        const std::uint64_t skip = std::min(framesReady(), tailDebt);
        read += 2 * skip;
        outputRead.store(read, std::memory_order_release);
        tailDebt -= skip;
    }
    if (tailDebt > 0) {
        tailDebt += count;
        stamp(steps, &Steps::end);
        return;
    }
    // A fresh count, taken after the skip: frames not yet written are never read.
    if (framesReady() >= count) {
        const float* ring = outputRing.get();
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = (read + 2 * i) & outputMask;
            outLeft[i] += ring[at];
            outRight[i] += ring[at + 1];
        }
        outputRead.store(read + 2 * count, std::memory_order_release);
        waitGivenUp = false;  // the tail is in time again
        stamp(steps, &Steps::end);
        return;
    }
    tailDebt += count;
    stamp(steps, &Steps::end);
}

bool TwoStageConvolver::awaitFrames(std::uint64_t read, std::uint64_t frames) {
    // seq_cst: pairs with the worker's store of outputWrite and load of awaitingTail, so that either this
    // thread sees the block or the worker sees it waiting and signals.
    auto ready = [&] { return (outputWrite.load(std::memory_order_seq_cst) - read) / 2 >= frames; };
    const std::uint64_t start = dispatch_time(DISPATCH_TIME_NOW, 0);
    // A worker at work on another processor delivers within about a block's work: spin, and spare the wake.
    // One that has not started yet, or works on this processor, is slept for at once: a spin of a real-time
    // thread would keep it off the processor.
    const int here = sched_getcpu();
    while (lookingAt.load(std::memory_order_relaxed) == kAwake &&
           workerProcessor.load(std::memory_order_relaxed) != here &&
           dispatch_time(DISPATCH_TIME_NOW, 0) - start < kSpinNs) {
        if (ready()) return true;
        relax();
    }
    while (dispatch_semaphore_wait(delivered, DISPATCH_TIME_NOW) == 0) {
    }
    const dispatch_time_t deadline = dispatch_time(start, tailWaitLimit.count());
    bool arrived = true;
    for (;;) {
        awaitingTail.store(true, std::memory_order_seq_cst);
        if (ready()) break;
        if (dispatch_time(DISPATCH_TIME_NOW, 0) >= deadline) {
            arrived = false;
            break;
        }
        dispatch_semaphore_wait(delivered, deadline);
    }
    awaitingTail.store(false, std::memory_order_relaxed);
    return arrived;
}

void TwoStageConvolver::holdTail(bool hold) {
    held.store(hold, std::memory_order_release);
    if (!hold) {
        dispatch_semaphore_signal(resume);
        dispatch_semaphore_signal(wake);  // catch up on what queued meanwhile
    }
}

void TwoStageConvolver::work() {
    pthread_set_qos_class_self_np(QOS_CLASS_USER_INTERACTIVE, 0);
    const std::uint64_t block = std::uint64_t(headSize);
    float* in[kStereo] = {blockIn.get(), blockIn.get()};
    for (;;) {
        waitForBlock(inputRead.load(std::memory_order_relaxed));
        if (stop.load(std::memory_order_acquire)) return;
        while (held.load(std::memory_order_acquire)) {
            dispatch_semaphore_wait(resume, DISPATCH_TIME_FOREVER);
            if (stop.load(std::memory_order_acquire)) return;
        }
        // Input ring: only this thread writes inputRead.
        std::uint64_t read = inputRead.load(std::memory_order_relaxed);
        while (inputWrite.load(std::memory_order_acquire) - read >= block) {
            const std::uint64_t at = read & inputMask;
            const std::uint64_t first = std::min(block, inputMask + 1 - at);
            std::memcpy(blockIn.get(), inputRing.get() + at, sizeof(float) * first);
            std::memcpy(blockIn.get() + first, inputRing.get(), sizeof(float) * (block - first));
            read += block;
            inputRead.store(read, std::memory_order_release);

            tail.Add(in, headSize, kStereo);
            if (tail.Avail(headSize) >= headSize) {
                float** y = tail.Get();
                float* out = blockOut.get();
                for (std::uint64_t i = 0; i < block; ++i) {
                    out[2 * i] = y[0][i];
                    out[2 * i + 1] = y[1][i];
                }
                // Output ring: only this thread writes outputWrite.
                const std::uint64_t written = outputWrite.load(std::memory_order_relaxed);
                const std::uint64_t room =
                    outputMask + 1 - (written - outputRead.load(std::memory_order_acquire));
                if (room >= 2 * block) {
                    const std::uint64_t pos = written & outputMask;
                    const std::uint64_t firstOut = std::min(2 * block, outputMask + 1 - pos);
                    std::memcpy(outputRing.get() + pos, out, sizeof(float) * firstOut);
                    std::memcpy(outputRing.get(), out + firstOut, sizeof(float) * (2 * block - firstOut));
                    // seq_cst: see awaitFrames.
                    outputWrite.store(written + 2 * block, std::memory_order_seq_cst);
                    if (awaitingTail.load(std::memory_order_seq_cst)) dispatch_semaphore_signal(delivered);
                }
                tail.Advance(headSize);
            }
            if (held.load(std::memory_order_acquire)) break;
        }
    }
}

void TwoStageConvolver::waitForBlock(std::uint64_t read) {
    static_assert(kAsleep == DISPATCH_TIME_FOREVER);
    const std::uint64_t block = std::uint64_t(headSize);
    const std::uint64_t due = looking.napping ? dueTime(read + block) : 0;
    std::uint64_t lookAt = due == 0 ? kAsleep : due + looking.afterNs;
    for (;;) {
        // seq_cst: pairs with the audio thread's store of a block-completing inputWrite and its load of
        // lookingAt: either this thread sees the block or the audio thread sees when it looks.
        lookingAt.store(lookAt, std::memory_order_seq_cst);
        if (inputWrite.load(std::memory_order_seq_cst) - read >= block ||
            stop.load(std::memory_order_acquire) || held.load(std::memory_order_acquire))
            break;
        if (dispatch_semaphore_wait(wake, lookAt) == 0) break;  // input came early, or a stop or a hold
        // It looked and the block had not come: again shortly, until the block is long overdue.
        const std::uint64_t next = dispatch_time(DISPATCH_TIME_NOW, std::int64_t(looking.everyNs));
        lookAt = next <= due + looking.untilNs ? next : kAsleep;
    }
    workerProcessor.store(sched_getcpu(), std::memory_order_relaxed);
    lookingAt.store(kAwake, std::memory_order_relaxed);
    // Signals sent meanwhile were for input the work loop takes now.
    while (dispatch_semaphore_wait(wake, DISPATCH_TIME_NOW) == 0) {
    }
}

std::uint64_t TwoStageConvolver::dueTime(std::uint64_t target) {
    // The three may come from two different calls: a wrong reckoning only costs a wake or a look.
    const std::uint64_t end = stampEnd.load(std::memory_order_relaxed);
    const std::uint64_t time = stampTime.load(std::memory_order_relaxed);
    const std::uint64_t chunk = stampChunk.load(std::memory_order_relaxed);
    if (end != paceEnd) {
        // A fresh stamp: the pace since the one before.
        nsPerSample = paceEnd != 0 && end > paceEnd && time > paceTime
                          ? double(time - paceTime) / double(end - paceEnd)
                          : 0.0;
        paceEnd = end;
        paceTime = time;
    }
    const double blockNs = nsPerSample * double(headSize);
    if (!(nsPerSample > 0.0) || blockNs < double(looking.fastestNs) || blockNs > double(looking.slowestNs) ||
        chunk == 0)
        return 0;
    // Calls of the stamped length: the one completing the block is the first to reach the target.
    const std::uint64_t calls = target > end ? (target - end + chunk - 1) / chunk : 0;
    return paceTime + std::uint64_t(nsPerSample * double(calls * chunk));
}

}  // namespace ombrithal::reverb
