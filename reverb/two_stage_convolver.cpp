#include "reverb/two_stage_convolver.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace ombrithal::reverb {

namespace {

constexpr int kStereo = 2;

std::uint64_t steadyNanoseconds() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

// Stamps the end of a step when a benchmark asked for it.
void stamp(TwoStageConvolver::CallSteps* steps, std::uint64_t TwoStageConvolver::CallSteps::*step) {
    if (steps) steps->*step = steadyNanoseconds();
}

// How long the audio thread spins for a tail block before it sleeps until the worker delivers.
constexpr std::uint64_t kSpinNs = 30'000;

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
        for (int c = 0; c < channels; ++c) {
            std::copy_n(impulse.Channel(c) + split, len - split, tailImpulse.Channel(c));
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
        inputWrite.store(written + count, std::memory_order_release);
    }

    stamp(steps, &Steps::handOff);

    inputCounter += n;
    if (steps) steps->woke = inputCounter >= headSize;
    while (inputCounter >= headSize) {
        inputCounter -= headSize;
        dispatch_semaphore_signal(wake);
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
    // A worker on another processor usually delivers within a short spin. A spin that went on would keep a
    // worker sharing this processor off it when this thread has real-time priority, so then it sleeps.
    while (dispatch_time(DISPATCH_TIME_NOW, 0) - start < kSpinNs) {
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
    paceInput = 0;
    paceTime = 0;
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
    const std::uint64_t block = std::uint64_t(headSize);
    const std::uint64_t queued = inputWrite.load(std::memory_order_acquire);
    const std::uint64_t now = dispatch_time(DISPATCH_TIME_NOW, 0);
    // The pace of the input since the worker last began to wait, when a block's worth or more came since.
    double nsPerSample = 0.0;
    if (paceTime != 0 && queued >= paceInput + block)
        nsPerSample = double(now - paceTime) / double(queued - paceInput);
    if (paceTime == 0 || queued < paceInput || nsPerSample > 0.0) {
        paceTime = now;
        paceInput = queued;
    }
    if (queued - read >= block) return;
    const double untilDue = nsPerSample * double(read + block - queued);
    if (untilDue < double(looking.fastestNs) || untilDue > double(looking.slowestNs)) {
        dispatch_semaphore_wait(wake, DISPATCH_TIME_FOREVER);
        return;
    }
    // Asleep on the semaphore until shortly before the block is due: input that comes sooner wakes it.
    const std::uint64_t due = now + std::uint64_t(untilDue);
    if (dispatch_semaphore_wait(wake, due > looking.aroundNs ? due - looking.aroundNs : 1) == 0) return;
    // Then looking, with the audio thread's signals left to pile up; they are spent below.
    const std::uint64_t lookUntil = due + looking.aroundNs;
    for (;;) {
        if (inputWrite.load(std::memory_order_acquire) - read >= block ||
            stop.load(std::memory_order_acquire) || held.load(std::memory_order_acquire))
            break;
        if (dispatch_time(DISPATCH_TIME_NOW, 0) >= lookUntil) {
            dispatch_semaphore_wait(wake, DISPATCH_TIME_FOREVER);
            return;
        }
        const timespec nap{time_t(looking.everyNs / 1'000'000'000), long(looking.everyNs % 1'000'000'000)};
        nanosleep(&nap, nullptr);
    }
    while (dispatch_semaphore_wait(wake, DISPATCH_TIME_NOW) == 0) {
    }
}

}  // namespace ombrithal::reverb
