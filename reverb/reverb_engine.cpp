#include "reverb/reverb_engine.hpp"

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

#include "platform/wdl/convolution_engine.hpp"
#include "platform/wdl/impulse_buffer.hpp"
#include "platform/wdl/setup_interrupt.hpp"
#include "reverb/decay_scale.hpp"
#include "reverb/engine_voice.hpp"
#include "reverb/impulse.hpp"
#include "reverb/render_probe.hpp"
#include "reverb/stop_request.hpp"
#include "reverb/tail_length.hpp"
#include "reverb/variant_table.hpp"

namespace ombrithal::reverb {

// The audio thread's hand-overs must never hide a lock.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<ReverbEngine::Voice*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

namespace {

constexpr int kPastFftSize = 32768;
constexpr int kPastBlock = 16384;

int clampRow(std::int64_t row) {
    return static_cast<int>(std::clamp<std::int64_t>(row, 0, dsp::kVariantCount - 1));
}

// The scale a voice of this row is rendered with: clamped, then as the float the request word carries.
float voiceScale(int row, double scale) {
    return static_cast<float>(dsp::clampDecayScale(dsp::kReverbVariants[row], scale));
}

std::uint64_t nextPowerOfTwo(std::uint64_t n) { return std::bit_ceil(std::max<std::uint64_t>(n, 1)); }

// Offline hold: yield this many times first (a voice without a tail is built in well under a millisecond),
// then nap between looks.
constexpr int kHoldSpins = 64;
constexpr std::chrono::microseconds kHoldNap{100};

// A voice's gain at sample i of a chunk: on the ramp from + (i + 1) * step, past it the final gain.
struct Gains {
    double from;
    double step;
    double to;
};

// A voice's output added into the engine's: its convolved pair, the past response (offset to the chunk's
// first sample) and the outputs.
struct Sums {
    const float* voiceLeft;
    const float* voiceRight;
    const float* pastLeft;
    const float* pastRight;
    double* outLeft;
    double* outRight;
};

template <bool kRamp, bool kPast>
void addVoice(const Sums& s, const Gains& gains, int from, int to) {
    const float* const voiceLeft = s.voiceLeft;
    const float* const voiceRight = s.voiceRight;
    const float* const pastLeft = s.pastLeft;
    const float* const pastRight = s.pastRight;
    double* const outLeft = s.outLeft;
    double* const outRight = s.outRight;
    for (int i = from; i < to; ++i) {
        const double g = kRamp ? gains.from + (i + 1) * gains.step : gains.to;
        double left = voiceLeft[i];
        double right = voiceRight[i];
        if constexpr (kPast) {
            left += pastLeft[i];
            right += pastRight[i];
        }
        outLeft[i] += g * left;
        outRight[i] += g * right;
    }
}

}  // namespace

std::uint64_t ReverbEngine::requestWord(int row, float scale) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32) |
           std::bit_cast<std::uint32_t>(scale);
}

namespace {

// The row and scale a request word is built with, as a word: what a voice built for it carries.
std::uint64_t servedWord(std::uint64_t word) {
    // A corrupt word must not index outside the table or rebuild for ever on a NaN.
    const int row = clampRow(static_cast<std::int64_t>(word >> 32));
    return ReverbEngine::requestWord(row,
                                     voiceScale(row, std::bit_cast<float>(static_cast<std::uint32_t>(word))));
}

std::uint64_t voiceWord(const ReverbEngine::Voice& voice) {
    return ReverbEngine::requestWord(voice.variant, static_cast<float>(voice.scale));
}

}  // namespace

void ReverbEngine::post(std::uint64_t word) {
    request.store(word, std::memory_order_release);
    dispatch_semaphore_signal(wake);
}

ReverbEngine::ReverbEngine() : wake(dispatch_semaphore_create(0)) {}

ReverbEngine::~ReverbEngine() {
    shutDown();
    dispatch_release(wake);
}

int ReverbEngine::longestTail() const { return dsp::longestTail(sampleRate); }

void ReverbEngine::prepare(double newSampleRate, int block, int variant, double scale, bool wait) {
    // A word another thread posts from here on must survive (see the exchange below), also one posted while
    // shutDown waits for a build to finish.
    const std::uint64_t seen = request.load(std::memory_order_acquire);
    shutDown();
    if (!std::isfinite(newSampleRate) || !(newSampleRate > 0.0)) {
        throw std::invalid_argument("reverb engine: sample rate must be finite and above 0");
    }

    sampleRate = newSampleRate;
    blockSize = std::max(block, 1);
    waitForTail = wait;
    const auto chunk = static_cast<std::size_t>(blockSize);
    liveIn.assign(chunk, 0.0f);
    silence.assign(chunk, 0.0f);
    voiceLeft.assign(chunk, 0.0f);
    voiceRight.assign(chunk, 0.0f);
    crossfadeLength = std::max(1L, std::lround(kCrossfadeMs * 0.001 * sampleRate));

    // Eight seconds of building time on top of the longest impulse.
    const double longest = dsp::longestImpulse(sampleRate);
    const std::uint64_t size =
        nextPowerOfTwo(static_cast<std::uint64_t>(kHistorySpareSeconds * sampleRate + longest));
    history.assign(size, 0.0f);
    historyMask = size - 1;
    historyWrite.store(0, std::memory_order_relaxed);
    catchUpIn.assign(chunk, 0.0f);
    discardLeft.assign(chunk, 0.0f);
    discardRight.assign(chunk, 0.0f);

    // Nothing of an earlier run's hand-over may carry over.
    outgoingCrossfades = false;
    outgoingRemaining = 0;
    outgoingFadeLength = 0;
    outgoingLevel = 1.0;
    incomingFade = 0;
    rebuild.store(false, std::memory_order_relaxed);
    rejected.store(false, std::memory_order_relaxed);
    awaitingRebuild = false;
    holdGivenUp = false;

    const int row = clampRow(variant);
    const float s = voiceScale(row, scale);
    quit.store(false, std::memory_order_relaxed);  // this build is no render thread's to abandon
    current = build(row, s, false).release();

    std::uint64_t expected = seen;
    request.compare_exchange_strong(expected, requestWord(row, s), std::memory_order_acq_rel);
    answered.store(requestWord(row, s), std::memory_order_relaxed);
    builtVariant = previousVariant = row;
    builtScale = previousScale = s;
    previousWasRebuild = false;
    ready = true;
    renderThread = std::thread(&ReverbEngine::renderLoop, this);
}

void ReverbEngine::shutDown() {
    if (renderThread.joinable()) {
        quit.store(true, std::memory_order_release);
        dispatch_semaphore_signal(wake);
        renderThread.join();
    }
    ready = false;
    deleteVoice(pending.exchange(nullptr, std::memory_order_acq_rel));
    for (Voice** slot : {&current, &outgoing, &staged}) {
        deleteVoice(*slot);
        *slot = nullptr;
    }
    deleteRetired(true);
    while (held) {
        Voice* next = held->nextHeld;
        deleteVoice(held);
        held = next;
    }
}

void ReverbEngine::deleteVoice(Voice* voice) {
    if (!voice) return;
    delete voice;  // joins the voice's tail worker
    if (probe) probe->update([](RenderProbe& p) { ++p.deleted; });
}

void ReverbEngine::deleteRetired(bool evenWhenKept) {
    if (!evenWhenKept && probe && probe->keepRetired.load(std::memory_order_acquire)) return;
    std::uint64_t read = retireRead.load(std::memory_order_relaxed);
    const std::uint64_t write = retireWrite.load(std::memory_order_acquire);
    while (read != write) {
        deleteVoice(retired[read & (kRetireSlots - 1)]);
        ++read;
        retireRead.store(read, std::memory_order_release);
    }
}

void ReverbEngine::renderLoop() {
    while (!quit.load(std::memory_order_acquire)) {
        dispatch_semaphore_wait(wake, dispatch_time(DISPATCH_TIME_NOW, kRenderWakeMs * NSEC_PER_MSEC));
        deleteRetired(false);
        if (quit.load(std::memory_order_acquire)) break;

        const std::uint64_t word = request.load(std::memory_order_acquire);
        bool rebuildAsked = rebuild.exchange(false, std::memory_order_acq_rel);
        const bool slotFree = pending.load(std::memory_order_acquire) == nullptr;
        // The audio thread sets `rejected` before it empties the slot, so a free slot shows it.
        if (slotFree && rejected.exchange(false, std::memory_order_acq_rel)) {
            // The last voice was dropped unheard (offline, its word had been replaced): build as if it had
            // never been, so what plays does not depend on whether that word was seen at all.
            builtVariant = previousVariant;
            builtScale = previousScale;
            rebuildAsked = rebuildAsked || previousWasRebuild;
        }
        const std::uint64_t served = servedWord(word);
        const int row = static_cast<int>(served >> 32);
        const float s = std::bit_cast<float>(static_cast<std::uint32_t>(served));

        if (row == builtVariant && s == builtScale && !rebuildAsked) {
            answered.store(word, std::memory_order_release);  // nothing to build
        } else if (!slotFree) {
            // The audio thread has not taken the last voice; look again at the next wake-up.
            if (rebuildAsked) rebuild.store(true, std::memory_order_release);
        } else {
            const bool withPast = !rebuildAsked && row == builtVariant;
            try {
                VoicePtr voice = build(row, s, withPast);
                previousVariant = builtVariant;
                previousScale = builtScale;
                previousWasRebuild = rebuildAsked;
                builtVariant = row;
                builtScale = s;
                pending.store(voice.release(), std::memory_order_release);
                answered.store(word, std::memory_order_release);
                if (probe) {
                    probe->update([&](RenderProbe& p) {
                        ++p.builds;
                        p.lastVariant = row;
                        p.lastScale = s;
                        p.lastWithPast = withPast;
                    });
                }
            } catch (const dsp::Abandoned&) {
                if (probe) probe->update([](RenderProbe& p) { ++p.abandoned; });
            } catch (...) {
                // Out of memory, no thread for the tail worker or anything else: an exception must not end
                // this thread. Keep what was built and try again at the next wake-up (at most 100 ms away).
                if (rebuildAsked) rebuild.store(true, std::memory_order_release);
                if (probe) probe->update([](RenderProbe& p) { ++p.failures; });
            }
        }
        if (probe) probe->update([](RenderProbe& p) { ++p.passes; });
    }
    deleteRetired(true);
}

ReverbEngine::VoicePtr ReverbEngine::build(int variant, double scale, bool withPast) const {
    if (probe && probe->beforeBuild) probe->beforeBuild(variant, scale, withPast);
    // Shutting down abandons the voice wherever its build stands, so closing never waits for a long one.
    const dsp::StopRequest stop([this] {
        if (probe && probe->atLook) probe->atLook();
        return quit.load(std::memory_order_acquire);
    });
    // The convolvers' set-ups of long impulses (the tail's, the past response's) look at it too.
    const wdl::ScopedSetupInterrupt setupStop(
        [](const void* request) { static_cast<const dsp::StopRequest*>(request)->check(); }, &stop);
    auto voice = std::make_unique<Voice>();
    voice->variant = variant;
    voice->scale = scale;

    WDL_ImpulseBuffer buffer;
    {
        const dsp::ReverbImpulse impulse =
            dsp::renderImpulse(dsp::kReverbVariants[variant].params, sampleRate, scale, stop);
        stop.check();
        voice->length = static_cast<std::int32_t>(impulse.left.size());
        buffer.samplerate = sampleRate;
        buffer.SetNumChannels(2);
        buffer.SetLength(voice->length);  // looks at the set-up interrupt as its zeros come
        float* left = buffer.Channel(0);
        float* right = buffer.Channel(1);
        dsp::inStretches(impulse.left.size(), stop, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                left[i] = static_cast<float>(impulse.left[i]);
                right[i] = static_cast<float>(impulse.right[i]);
            }
        });
    }
    stop.check();
    voice->convolver.prepare(buffer, kTailBlock, kHeadFftParam, blockSize, waitForTail);

    if (withPast) {
        // Taken after rendering, so the voice misses as little live input as possible.
        const std::uint64_t w = historyWrite.load(std::memory_order_acquire);
        if (probe && probe->beforePast) probe->beforePast(w);
        computePast(std::move(buffer), w, voice->length, voice->pastLeft, voice->pastRight, stop);
        voice->start = w;
        voice->fed = w;
    }
    return voice;
}

void ReverbEngine::computePast(WDL_ImpulseBuffer impulse, std::uint64_t start, int length,
                               std::vector<float>& pastLeft, std::vector<float>& pastRight,
                               const dsp::StopRequest& stop) const {
    stop.check();
    const auto len = static_cast<std::size_t>(length);
    WDL_ConvolutionEngine engine;
    engine.SetImpulse(impulse, kPastFftSize, 0, 0, false);
    impulse = WDL_ImpulseBuffer{};  // the engine holds what it needs of it

    // The last `length` inputs before `start`, fed followed by as many zeros to let the response ring out.
    // Positions before the first input sample count as silence. Read after the set-up, with the impulse gone:
    // should the audio thread have written over them meanwhile, it finds the voice too far behind to catch
    // up and has it rebuilt.
    std::vector<float> x;
    dsp::assignInStretches(x, len, stop);
    const auto first = static_cast<std::int64_t>(start) - length;
    dsp::inStretches(len, stop, [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) {
            const std::int64_t position = first + static_cast<std::int64_t>(j);
            if (position >= 0) x[j] = history[static_cast<std::uint64_t>(position) & historyMask];
        }
    });

    std::size_t taken = 0;  // output samples taken so far
    const std::size_t wanted = 2 * len;
    auto feed = [&](float* block, int count) {
        stop.check();
        float* channels[2] = {block, block};
        engine.Add(channels, count, 2);
        const int k = std::min(engine.Avail(count), count);
        if (k <= 0) return;
        float** out = engine.Get();
        for (int i = 0; i < k; ++i, ++taken) {
            if (taken >= len && taken < wanted) {
                pastLeft[taken - len] = out[0][i];
                pastRight[taken - len] = out[1][i];
            }
        }
        engine.Advance(k);
    };
    std::vector<float> block(kPastBlock);
    for (std::size_t at = 0; at < wanted; at += kPastBlock) {
        const std::size_t count = std::min<std::size_t>(kPastBlock, wanted - at);
        const std::size_t inputs = at < len ? std::min(count, len - at) : 0;
        if (inputs > 0) std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(at), inputs, block.begin());
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(inputs), block.end(), 0.0f);
        if (!x.empty() && at + count >= len) {
            // The last input is in the block and no output wanted has come yet: the response takes the
            // input's place in memory.
            std::vector<float>().swap(x);
            dsp::assignInStretches(pastLeft, len, stop);
            dsp::assignInStretches(pastRight, len, stop);
        }
        feed(block.data(), static_cast<int>(count));
    }
    // Drain the engine's own delay with silence; bounded in case it never delivers.
    std::fill(block.begin(), block.end(), 0.0f);
    for (int extra = 0; taken < wanted && extra < 2 * kPastFftSize / kPastBlock + 2; ++extra) {
        feed(block.data(), kPastBlock);
    }
}

// ----- audio thread -----

void ReverbEngine::processChunk(const double* input, double* outLeft, double* outRight, int n) {
    if (n <= 0) return;
    if (!ready) {
        std::fill(outLeft, outLeft + n, 0.0);
        std::fill(outRight, outRight + n, 0.0);
        return;
    }
    while (n > blockSize) {
        processPiece(input, outLeft, outRight, blockSize);
        input += blockSize;
        outLeft += blockSize;
        outRight += blockSize;
        n -= blockSize;
    }
    processPiece(input, outLeft, outRight, n);
}

void ReverbEngine::holdForRequest() {
    std::uint64_t word = request.load(std::memory_order_acquire);
    if (holdGivenUp && word == givenUpWord) return;
    holdGivenUp = false;
    std::chrono::steady_clock::time_point deadline{};
    for (int turn = 0;; ++turn) {
        Voice* voice = pending.load(std::memory_order_acquire);
        if (voice && voiceWord(*voice) == servedWord(word)) return;  // taken below
        if (voice) {
            // Built for a word replaced since: an instant build would never have made it. Dropped unheard,
            // and the render thread builds the word in force as if it had never been.
            rejected.store(true, std::memory_order_release);
            retire(pending.exchange(nullptr, std::memory_order_acq_rel));
        } else if (answered.load(std::memory_order_acquire) == word && !awaitingRebuild) {
            return;  // nothing to build for it, or its voice has been taken
        }
        const auto now = std::chrono::steady_clock::now();
        if (turn == 0) deadline = now + offlineHoldLimit;
        if (now >= deadline) {
            // A build that never ends must not hang the host: carry on as in real time for this word.
            holdGivenUp = true;
            givenUpWord = word;
            awaitingRebuild = false;
            return;
        }
        if (turn < kHoldSpins) {
            sched_yield();
        } else {
            std::this_thread::sleep_for(kHoldNap);
        }
        word = request.load(std::memory_order_acquire);
    }
}

void ReverbEngine::processPiece(const double* input, double* outLeft, double* outRight, int n) {
    // Offline, a request waits for its voice here, before this chunk reaches the history: the voice is built
    // from the position where the request was made, as an instant build would be.
    if (offline) holdForRequest();
    std::fill(outLeft, outLeft + n, 0.0);
    std::fill(outRight, outRight + n, 0.0);
    const std::uint64_t w = historyWrite.load(std::memory_order_relaxed);
    float* const samples = liveIn.data();
    for (int i = 0; i < n; ++i) samples[i] = static_cast<float>(input[i]);
    // The history takes the same floats, in at most two runs around the end of its ring. At very low rates a
    // chunk can be longer than the whole ring: only its newest samples have a place there.
    const std::uint64_t size = history.size();
    const auto dropped = static_cast<int>(static_cast<std::uint64_t>(n) - std::min<std::uint64_t>(n, size));
    const std::uint64_t at = (w + static_cast<std::uint64_t>(dropped)) & historyMask;
    const auto first = dropped + static_cast<int>(std::min<std::uint64_t>(
                                     static_cast<std::uint64_t>(n - dropped), size - at));
    std::copy(samples + dropped, samples + first, history.data() + at);
    std::copy(samples + first, samples + n, history.data());
    const std::uint64_t live = w + static_cast<std::uint64_t>(n);
    historyWrite.store(live, std::memory_order_release);
    flushHeld();

    // A staged voice level with the live input and owing no tail takes over; a failed one never does (it is
    // dropped below while the current voice plays on).
    if (staged && staged->fed == w && staged->convolver.tailDebt == 0 &&
        !staged->convolver.failed.load(std::memory_order_acquire)) {
        Voice* voice = staged;
        staged = nullptr;
        promote(voice, outLeft, outRight, n);
    }

    // A plain load first: the slot is nearly always empty, and reading leaves its line shared with the render
    // thread where an exchange would take it over every chunk.
    if (Voice* voice = pending.load(std::memory_order_acquire) != nullptr
                           ? pending.exchange(nullptr, std::memory_order_acq_rel)
                           : nullptr) {
        retire(staged);
        staged = nullptr;
        if (!voice->pastLeft.empty()) {
            staged = voice;  // caught up below, promoted once level
        } else {
            awaitingRebuild = false;  // a voice without a past is what a rebuild gives
            voice->start = w;
            voice->fed = w;
            promote(voice, outLeft, outRight, n);
        }
    }

    if (staged && staged->convolver.failed.load(std::memory_order_acquire)) {
        retire(staged);
        staged = nullptr;
        askForRebuild();
    }
    if (staged && !catchUp(*staged, live, std::max(kCatchUpMinimum, kCatchUpFactor * n))) {
        retire(staged);
        staged = nullptr;
        askForRebuild();
    }

    if (outgoing) {
        if (outgoingFadeLength < 1) {
            play(*outgoing, silence.data(), outLeft, outRight, n, outgoingLevel, outgoingLevel, n);
        } else {
            const double F = outgoingFadeLength;
            play(*outgoing, liveIn.data(), outLeft, outRight, n, outgoingRemaining / F,
                 std::max(outgoingRemaining - n, 0) / F, n);
        }
        outgoingRemaining -= n;
        if (outgoingRemaining <= 0) {
            retire(outgoing);
            outgoing = nullptr;
        }
    }

    if (!current) return;
    if (current->convolver.failed.load(std::memory_order_acquire)) {
        // Falls silent from where it stands, within 256 samples.
        play(*current, liveIn.data(), outLeft, outRight, n, currentGain(), 0.0, std::min(n, kCutRamp));
        retire(current);
        current = nullptr;
        incomingFade = 0;
        askForRebuild();
        return;
    }
    if (incomingFade > 0) {
        const int c = incomingFade;
        const double X = crossfadeLength;
        play(*current, liveIn.data(), outLeft, outRight, n, 1.0 - c / X, 1.0 - std::max(c - n, 0) / X, n);
        incomingFade = std::max(c - n, 0);
    } else {
        play(*current, liveIn.data(), outLeft, outRight, n, 1.0, 1.0, n);
    }
}

double ReverbEngine::currentGain() const {
    return incomingFade > 0 ? 1.0 - static_cast<double>(incomingFade) / crossfadeLength : 1.0;
}

void ReverbEngine::promote(Voice* voice, double* outLeft, double* outRight, int n) {
    if (outgoing) {
        // Cut short from its present level.
        const double g = outgoingFadeLength < 1 ? outgoingLevel
                                                : static_cast<double>(outgoingRemaining) / outgoingFadeLength;
        play(*outgoing, outgoingCrossfades ? liveIn.data() : silence.data(), outLeft, outRight, n, g, 0.0,
             std::min(n, kCutRamp));
        retire(outgoing);
        outgoing = nullptr;
    }

    Voice* old = current;
    // A voice demoted while it still fades in continues from the level it has reached, so two quick changes
    // never raise the level.
    const int reached = crossfadeLength - incomingFade;
    const double oldLevel = currentGain();
    outgoing = old;
    incomingFade = 0;
    if (old) {
        if (old->variant != voice->variant) {
            outgoingCrossfades = false;
            outgoingFadeLength = 0;
            outgoingLevel = oldLevel;
            outgoingRemaining = old->length + kRingOutMargin;
        } else {
            outgoingCrossfades = true;
            outgoingFadeLength = crossfadeLength;
            outgoingRemaining = reached;
            incomingFade = crossfadeLength;
        }
    }
    current = voice;
}

bool ReverbEngine::catchUp(Voice& voice, std::uint64_t target, int budget) {
    const std::uint64_t behind = target - voice.fed;
    // What it needs has been overwritten: the render thread read the `length` samples before the voice's
    // start while this thread wrote on, so the live input may run at most the history less that length ahead.
    const std::uint64_t size = history.size();
    if (behind > size - std::min<std::uint64_t>(size, static_cast<std::uint64_t>(voice.length))) return false;
    if (budget <= 0 || behind == 0) return true;
    int left = budget;
    while (voice.fed < target && left > 0) {
        const int k = static_cast<int>(std::min<std::uint64_t>(
            {static_cast<std::uint64_t>(blockSize), target - voice.fed, static_cast<std::uint64_t>(left)}));
        for (int j = 0; j < k; ++j) {
            catchUpIn[static_cast<std::size_t>(j)] =
                history[(voice.fed + static_cast<std::uint64_t>(j)) & historyMask];
        }
        // Real time keeps real-time rules: only offline rendering waits for the staged voice's tail.
        voice.convolver.offline = offline;
        voice.convolver.process(catchUpIn.data(), discardLeft.data(), discardRight.data(), k);
        voice.fed += static_cast<std::uint64_t>(k);
        left -= k;
    }
    return true;
}

void ReverbEngine::play(Voice& voice, const float* input, double* outLeft, double* outRight, int n,
                        double gainFrom, double gainTo, int rampLength) {
    voice.convolver.offline = offline;
    // The convolver only reads its input.
    voice.convolver.process(const_cast<float*>(input), voiceLeft.data(), voiceRight.data(), n);
    const std::uint64_t pastAt = voice.fed - voice.start;
    const std::uint64_t pastLength = voice.pastLeft.size();
    const double step = rampLength > 0 ? (gainTo - gainFrom) / rampLength : 0.0;
    // Three runs at most, each without a test per sample: ramp and past overlap, then one of them, then
    // neither. A ramp between equal gains is that gain throughout (gains are never -0, so the zero step adds
    // nothing).
    const int ramp = step == 0.0 && gainFrom == gainTo ? 0 : std::clamp(rampLength, 0, n);
    const int past =
        pastAt < pastLength ? static_cast<int>(std::min<std::uint64_t>(n, pastLength - pastAt)) : 0;
    const Gains gains{gainFrom, step, gainTo};
    const Sums sums{voiceLeft.data(),
                    voiceRight.data(),
                    past > 0 ? voice.pastLeft.data() + pastAt : nullptr,
                    past > 0 ? voice.pastRight.data() + pastAt : nullptr,
                    outLeft,
                    outRight};
    const int a = std::min(ramp, past);
    const int b = std::max(ramp, past);
    addVoice<true, true>(sums, gains, 0, a);
    if (ramp > past)
        addVoice<true, false>(sums, gains, a, b);
    else
        addVoice<false, true>(sums, gains, a, b);
    addVoice<false, false>(sums, gains, b, n);
    voice.fed += static_cast<std::uint64_t>(n);
}

void ReverbEngine::askForRebuild() {
    awaitingRebuild = true;
    rebuild.store(true, std::memory_order_release);
    dispatch_semaphore_signal(wake);
}

void ReverbEngine::retire(Voice* voice) {
    if (!voice) return;
    const std::uint64_t write = retireWrite.load(std::memory_order_relaxed);
    if (!held && write - retireRead.load(std::memory_order_acquire) < kRetireSlots) {
        retired[write & (kRetireSlots - 1)] = voice;
        retireWrite.store(write + 1, std::memory_order_release);
    } else {
        // No room: keep it (never delete here, never lose it) until the render thread frees a slot.
        voice->nextHeld = held;
        held = voice;
    }
    dispatch_semaphore_signal(wake);
}

void ReverbEngine::flushHeld() {
    bool moved = false;
    while (held) {
        const std::uint64_t write = retireWrite.load(std::memory_order_relaxed);
        if (write - retireRead.load(std::memory_order_acquire) >= kRetireSlots) break;
        Voice* voice = held;
        held = voice->nextHeld;
        voice->nextHeld = nullptr;
        retired[write & (kRetireSlots - 1)] = voice;
        retireWrite.store(write + 1, std::memory_order_release);
        moved = true;
    }
    if (moved) dispatch_semaphore_signal(wake);
}

}  // namespace ombrithal::reverb
