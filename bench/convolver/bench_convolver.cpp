// CPU cost of the two-stage convolver against zita-convolver on the same impulse and input, the overlap-save
// floor, the audio thread's time per block, and what the tail worker's way of waiting costs with silence in.
// Ends with the summary lines.

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "platform/wdl/convolution_engine.hpp"
#include "platform/wdl/convolution_engine_div.hpp"
#include "platform/wdl/fft.hpp"
#include "platform/wdl/kernels.hpp"
#include "reverb/two_stage_convolver.hpp"

namespace {

using ombrithal::reverb::TwoStageConvolver;

constexpr double kSampleRate = 48000.0;
constexpr int kHeadSize = 2048;
constexpr int kHeadParam = 1024;
// Paced runs go this many times faster than real time: every deadline keeps ample slack, and the whole
// comparison takes seconds instead of minutes.
constexpr double kSpeedUp = 2.0;
constexpr double kAudioSeconds = 6.0;
constexpr int kRepetitions = 3;
constexpr double kWarmUpSeconds = 1.0;
constexpr int kCallingThreadPriority = 40;
constexpr int kZitaPriority = 30;

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double processCpuSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

std::vector<float> noise(std::size_t length, unsigned seed, double decaySeconds = 0.0) {
    std::mt19937 random(seed);
    std::normal_distribution<float> value(0.0f, 0.3f);
    std::vector<float> s(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double envelope =
            decaySeconds > 0.0 ? std::exp(-6.9 * double(i) / (decaySeconds * kSampleRate)) : 1.0;
        s[i] = value(random) * float(envelope);
    }
    return s;
}

struct Impulse {
    double seconds;
    std::vector<float> left, right;
};

Impulse makeImpulse(double seconds) {
    const std::size_t length = std::size_t(seconds * kSampleRate);
    return {seconds, noise(length, 1, seconds), noise(length, 2, seconds)};
}

WDL_ImpulseBuffer toBuffer(const Impulse& impulse) {
    WDL_ImpulseBuffer b;
    b.samplerate = kSampleRate;
    b.SetNumChannels(2);
    b.SetLength(int(impulse.left.size()));
    std::copy(impulse.left.begin(), impulse.left.end(), b.Channel(0));
    std::copy(impulse.right.begin(), impulse.right.end(), b.Channel(1));
    return b;
}

struct PacedResult {
    double cpuMsPerAudioSecond = 0.0;            // the calls on the calling thread plus every other thread
    double callingThreadMsPerAudioSecond = 0.0;  // the calls alone
    std::vector<double> blockShares;             // each call's wall time over the block's real-time length
    long late = 0;
};

// Calls `block(k)` once per host block at kSpeedUp times real time; measures the process's CPU time (every
// thread) over the measured part and each call's wall time.
template <class Block>
PacedResult pacedRun(int blockSize, Block&& block) {
    const double blockSeconds = blockSize / kSampleRate;
    const long warmUp = long(kWarmUpSeconds * kSampleRate / blockSize);
    const long blocks = long(kAudioSeconds * kSampleRate / blockSize);
    PacedResult result;
    result.blockShares.reserve(std::size_t(blocks));
    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::duration<double>(blockSeconds / kSpeedUp);
    double cpuStart = 0.0, threadStart = 0.0, inCalls = 0.0;
    for (long k = 0; k < warmUp + blocks; ++k) {
        if (k == warmUp) {
            cpuStart = processCpuSeconds();
            threadStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        }
        const double callStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto before = std::chrono::steady_clock::now();
        result.late += block(k);
        const auto after = std::chrono::steady_clock::now();
        if (k >= warmUp) {
            inCalls += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - callStart;
            result.blockShares.push_back(std::chrono::duration<double>(after - before).count() /
                                         blockSeconds);
        }
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * double(k + 1)));
    }
    // The calling thread's time outside the calls is the pacing's, not the convolver's.
    const double others =
        (processCpuSeconds() - cpuStart) - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart);
    result.cpuMsPerAudioSecond = (inCalls + others) * 1000.0 / kAudioSeconds;
    result.callingThreadMsPerAudioSecond = inCalls * 1000.0 / kAudioSeconds;
    return result;
}

using CallSteps = TwoStageConvolver::CallSteps;

// Our convolver on the impulse, fed host block k from the shared input.
class OursFed {
  public:
    OursFed(const Impulse& impulse, int blockSize, const std::vector<float>& input,
            const TwoStageConvolver::Looking& looking = {})
        : blockSize(blockSize),
          input(input),
          in(std::size_t(blockSize)),
          left(std::size_t(blockSize)),
          right(std::size_t(blockSize)) {
        WDL_ImpulseBuffer buffer = toBuffer(impulse);
        convolver.looking = looking;
        convolver.prepare(buffer, kHeadSize, kHeadParam, blockSize, false);
    }

    // From now on every call's step times are kept (room for `calls` calls is made here, not while paced).
    void recordSteps(std::size_t calls) {
        steps.reserve(calls);
        convolver.steps = &current;
    }
    // The calls recorded, oldest first.
    const std::vector<CallSteps>& recorded() const { return steps; }

    // Returns 1 when the block went without its tail (debt grew) or the convolver failed.
    long block(long k) {
        const std::size_t at = std::size_t(k * blockSize) % (input.size() - std::size_t(blockSize));
        std::copy_n(input.begin() + long(at), blockSize, in.begin());
        const std::uint64_t debtBefore = convolver.tailDebt;
        convolver.process(in.data(), left.data(), right.data(), blockSize);
        if (convolver.steps && steps.size() < steps.capacity()) steps.push_back(current);
        benchmark::DoNotOptimize(left.data());
        return long(convolver.tailDebt > debtBefore) + long(failed() ? 1 : 0);
    }
    bool failed() const { return convolver.failed.load(); }

  private:
    TwoStageConvolver convolver;
    const int blockSize;
    const std::vector<float>& input;
    std::vector<float> in, left, right;
    CallSteps current;
    std::vector<CallSteps> steps;
};

// Where the time of our measured calls went: the steps of each, in microseconds.
struct StepTimes {
    std::vector<double> head, handOff, wake, tailRead;
    std::vector<bool> woke;
};

PacedResult runOurs(const Impulse& impulse, int blockSize, const std::vector<float>& input,
                    StepTimes* times = nullptr, const TwoStageConvolver::Looking& looking = {}) {
    OursFed ours(impulse, blockSize, input, looking);
    const long warmUp = long(kWarmUpSeconds * kSampleRate / blockSize);
    const long blocks = long(kAudioSeconds * kSampleRate / blockSize);
    if (times) ours.recordSteps(std::size_t(warmUp + blocks));
    PacedResult result = pacedRun(blockSize, [&](long k) { return ours.block(k); });
    if (times) {
        const auto& calls = ours.recorded();
        for (std::size_t k = std::size_t(warmUp); k < calls.size(); ++k) {
            const CallSteps& c = calls[k];
            times->head.push_back(1e-3 * double(c.head - c.start));
            times->handOff.push_back(1e-3 * double(c.handOff - c.head));
            times->wake.push_back(1e-3 * double(c.wake - c.handOff));
            times->tailRead.push_back(1e-3 * double(c.end - c.wake));
            times->woke.push_back(c.woke);
        }
    }
    return result;
}

// zita-convolver with its smallest partition equal to the block, so that it too has no latency.
PacedResult runZita(const Impulse& impulse, int blockSize, const std::vector<float>& input) {
    Convproc zita;
    // Late levels keep working rather than stopping, so its figure counts the whole convolution.
    zita.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE | Convproc::OPT_LATE_CONTIN);
    const auto length = std::uint32_t(impulse.left.size());
    if (zita.configure(1, 2, length, std::uint32_t(blockSize), std::uint32_t(blockSize), Convproc::MAXPART,
                       1.0f)) {
        std::fprintf(stderr, "zita-convolver: configure failed\n");
        return {};
    }
    std::vector<float> l = impulse.left, r = impulse.right;
    zita.impdata_create(0, 0, 1, l.data(), 0, int(length));
    zita.impdata_create(0, 1, 1, r.data(), 0, int(length));
    // Real-time threads below the calling thread, as a host would run them, when the system allows it.
    if (zita.start_process(kZitaPriority, SCHED_FIFO) && zita.start_process(0, SCHED_OTHER)) {
        std::fprintf(stderr, "zita-convolver: start failed\n");
        return {};
    }
    PacedResult result = pacedRun(blockSize, [&](long k) {
        const std::size_t at = std::size_t(k * blockSize) % (input.size() - std::size_t(blockSize));
        std::copy_n(input.begin() + long(at), blockSize, zita.inpdata(0));
        const int flags = zita.process(false);
        benchmark::DoNotOptimize(zita.outdata(0));
        return long((flags & Convproc::FL_LATE) != 0 || zita.state() != Convproc::ST_PROC);
    });
    zita.stop_process();
    while (!zita.check_stop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    zita.cleanup();
    return result;
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(q * double(values.size() - 1) + 0.5))];
}

// Our slowest calls taken apart: each step's median, p99 and max over all calls, then what the calls at or
// above the p99 of the whole call spent in each step, and how many of them woke the worker.
void printSteps(const StepTimes& t, const std::vector<double>& shares, int blockSize) {
    const double blockUs = 1e6 * blockSize / kSampleRate;
    auto line = [](const char* name, const std::vector<double>& v) {
        std::printf("  %-9s median %6.2f us  p99 %6.2f us  max %7.2f us\n", name, quantile(v, 0.5),
                    quantile(v, 0.99), quantile(v, 1.0));
    };
    std::printf("our calls at block %d (4 s impulse), by step:\n", blockSize);
    line("head", t.head);
    line("hand-off", t.handOff);
    line("wake", t.wake);
    line("tail read", t.tailRead);
    {
        std::vector<double> hw, hn, ww;
        for (std::size_t k = 0; k < t.head.size(); ++k) {
            (t.woke[k] ? hw : hn).push_back(t.head[k]);
            if (t.woke[k]) ww.push_back(t.wake[k]);
        }
        line("head(woke)", hw);
        line("head(not)", hn);
        line("wake(woke)", ww);
    }
    const double p99 = quantile(shares, 0.99);
    double head = 0, handOff = 0, wake = 0, tailRead = 0, whole = 0;
    int n = 0, woke = 0;
    for (std::size_t k = 0; k < shares.size() && k < t.head.size(); ++k) {
        if (shares[k] < p99) continue;
        ++n;
        woke += t.woke[k] ? 1 : 0;
        head += t.head[k];
        handOff += t.handOff[k];
        wake += t.wake[k];
        tailRead += t.tailRead[k];
        whole += shares[k] * blockUs;
    }
    if (n == 0) return;
    std::printf(
        "  the %d calls at or above the p99 (%d of them woke the worker; %.1f%% of all calls do): mean whole "
        "call %.2f us = head %.2f + hand-off %.2f + wake %.2f + tail read %.2f + outside the convolver "
        "%.2f\n",
        n, woke, 100.0 * double(std::count(t.woke.begin(), t.woke.end(), true)) / double(t.woke.size()),
        whole / n, head / n, handOff / n, wake / n, tailRead / n,
        (whole - head - handOff - wake - tailRead) / n);
}

// The cheapest possible FFT convolution of this impulse: one partition holding all of it, overlap-save with a
// single FFT size, forward once and back once per output channel, run back to back with warm caches. CPU
// nanoseconds per input sample at the best size (every power of two from twice the impulse up to 8 times).
double overlapSaveFloorNsPerSample(const Impulse& impulse) {
    const std::size_t length = impulse.left.size();
    double best = 1e30;
    for (std::size_t size = 1; size <= 8 * length; size <<= 1) {
        if (size < 2 * length) continue;
        const std::size_t bins = size / 2 + 1, step = size - length + 1;
        float* time = fftwf_alloc_real(size);
        fftwf_complex* x = fftwf_alloc_complex(bins);
        fftwf_complex* y = fftwf_alloc_complex(bins);
        fftwf_complex* h[2] = {fftwf_alloc_complex(bins), fftwf_alloc_complex(bins)};
        fftwf_plan forward = fftwf_plan_dft_r2c_1d(int(size), time, x, FFTW_MEASURE);
        fftwf_plan inverse = fftwf_plan_dft_c2r_1d(int(size), y, time, FFTW_MEASURE);
        for (int c = 0; c < 2; ++c) {
            const auto& taps = c == 0 ? impulse.left : impulse.right;
            std::fill(time, time + size, 0.0f);
            std::copy(taps.begin(), taps.end(), time);
            fftwf_execute_dft_r2c(forward, time, h[c]);
        }
        const auto input = noise(size, 5);
        const int rounds = 6;
        const double begin = processCpuSeconds();
        for (int round = 0; round < rounds; ++round) {
            std::copy(input.begin(), input.end(), time);
            fftwf_execute_dft_r2c(forward, time, x);
            for (int c = 0; c < 2; ++c) {
                for (std::size_t k = 0; k < bins; ++k) {
                    y[k][0] = x[k][0] * h[c][k][0] - x[k][1] * h[c][k][1];
                    y[k][1] = x[k][0] * h[c][k][1] + x[k][1] * h[c][k][0];
                }
                fftwf_execute_dft_c2r(inverse, y, time);
                benchmark::DoNotOptimize(time[size - 1]);
            }
        }
        const double ns = (processCpuSeconds() - begin) * 1e9 / double(rounds) / double(step);
        best = std::min(best, ns);
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(time);
        fftwf_free(x);
        fftwf_free(y);
        fftwf_free(h[0]);
        fftwf_free(h[1]);
    }
    return best;
}

// Ours measured like the floor: run flat out rather than paced, so caches stay warm. The calling thread
// only sleeps a moment after every worker block so that the worker keeps up without anyone spinning. CPU
// nanoseconds (every thread) per input sample.
double oursFlatOutNsPerSample(const Impulse& impulse, int blockSize, const std::vector<float>& input) {
    OursFed ours(impulse, blockSize, input);
    auto run = [&](long blocks) {
        for (long k = 0; k < blocks; ++k) {
            ours.block(k);
            if ((k + 1) * blockSize % kHeadSize == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Time for the worker to finish what is queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    run(long(kWarmUpSeconds * kSampleRate) / blockSize);
    const long blocks = long(kAudioSeconds * kSampleRate) / blockSize;
    const double begin = processCpuSeconds();
    run(blocks);
    const double ns = (processCpuSeconds() - begin) * 1e9 / double(blocks * blockSize);
    return ours.failed() ? 0.0 : ns;
}

// --- Detail figures (Google Benchmark) ---

// A real FFT round trip with measured against estimated plans: whether measuring pays off.
void BM_FftRoundTrip(benchmark::State& state) {
    const int size = int(state.range(0));
    const unsigned flags = state.range(1) ? FFTW_MEASURE : FFTW_ESTIMATE;
    float* time = fftwf_alloc_real(std::size_t(size));
    fftwf_complex* spectrum = fftwf_alloc_complex(std::size_t(size / 2 + 1));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, time, spectrum, flags);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(size, spectrum, time, flags);
    const auto input = noise(std::size_t(size), 3);
    std::copy(input.begin(), input.end(), time);
    for (auto _ : state) {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        for (int i = 0; i < size; ++i) time[i] *= 1.0f / float(size);
        benchmark::DoNotOptimize(time[0]);
    }
    state.SetLabel(state.range(1) ? "measure" : "estimate");
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(time);
    fftwf_free(spectrum);
}
BENCHMARK(BM_FftRoundTrip)->ArgsProduct({{64, 256, 512, 4096, 32768}, {0, 1}});

// The head engine (4096 taps, FFTs up to 512) per host block.
void BM_HeadEngine(benchmark::State& state) {
    const int block = int(state.range(0));
    const Impulse impulse = makeImpulse(4096 / kSampleRate);
    WDL_ImpulseBuffer buffer = toBuffer(impulse);
    WDL_ConvolutionEngine_Div head;
    head.SetImpulse(buffer, kHeadParam / 2);
    auto input = noise(std::size_t(block), 4);
    float* in[2] = {input.data(), input.data()};
    for (auto _ : state) {
        head.Add(in, block, 2);
        benchmark::DoNotOptimize(head.Get()[0]);
        head.Advance(head.Avail(block));
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_HeadEngine)->Arg(1)->Arg(64)->Arg(256);

// The same with 4 MB of other data walked between blocks, as the paced runs see it: the audio thread comes
// back to caches that other work has filled.
void BM_HeadEngineCold(benchmark::State& state) {
    const int block = int(state.range(0));
    const Impulse impulse = makeImpulse(4096 / kSampleRate);
    WDL_ImpulseBuffer buffer = toBuffer(impulse);
    WDL_ConvolutionEngine_Div head;
    head.SetImpulse(buffer, kHeadParam / 2);
    auto input = noise(std::size_t(block), 4);
    float* in[2] = {input.data(), input.data()};
    std::vector<float> other(std::size_t(1) << 20);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < other.size(); i += 16) other[i] += 1.0f;
        state.ResumeTiming();
        head.Add(in, block, 2);
        benchmark::DoNotOptimize(head.Get()[0]);
        head.Advance(head.Avail(block));
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_HeadEngineCold)->Arg(64)->Arg(256);

// The tail engine per 2048-sample block, for the 4 s and 21 s impulses.
void BM_TailEngine(benchmark::State& state) {
    const Impulse impulse = makeImpulse(double(state.range(0)));
    WDL_ImpulseBuffer buffer = toBuffer(impulse);
    WDL_ConvolutionEngine tail;
    tail.SetImpulse(buffer, 2 * kHeadSize, 4096, 0, false);
    auto input = noise(kHeadSize, 6);
    float* in[2] = {input.data(), input.data()};
    for (auto _ : state) {
        tail.Add(in, kHeadSize, 2);
        benchmark::DoNotOptimize(tail.Get()[0]);
        tail.Advance(tail.Avail(kHeadSize));
    }
    state.SetItemsProcessed(state.iterations() * kHeadSize);
}
BENCHMARK(BM_TailEngine)->Arg(4)->Arg(21)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf(
        "\nkernels: %s; paced runs at %.0fx real time, %.0f s of audio each, median of %d alternating runs "
        "per "
        "side, mono in, stereo impulse; CPU counts the calls on the calling thread and every other thread\n",
        wdl::kernels::kernelLevel(), kSpeedUp, kAudioSeconds, kRepetitions);
    // The calling thread plays the host's audio thread: real-time, above every helper thread, when allowed.
    sched_param param{};
    param.sched_priority = kCallingThreadPriority;
    const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    std::printf("calling thread: %s\n", realtime ? "real-time" : "ordinary (real-time refused)");
    const auto input = noise(std::size_t(20 * kSampleRate), 7);
    const std::vector<float> silence(input.size(), 0.0f);
    TwoStageConvolver::Looking semaphoreAlone;
    semaphoreAlone.napping = false;
    double ratio64 = 0.0, ratio256 = 0.0, ours4s64 = 0.0, idleRatio64 = 0.0, idleRatio256 = 0.0;
    double p99Share64 = 0.0, maxShare64 = 0.0, zitaP99Share64 = 0.0, zitaMaxShare64 = 0.0;
    for (double seconds : {4.0, 21.0}) {
        const Impulse impulse = makeImpulse(seconds);
        for (int block : {64, 256}) {
            // Alternating runs, median of each side: the machine's other load moves both alike.
            std::vector<double> ours, oursCalling, zita, zitaCalling, shares, zitaShares, idleNapping,
                idleSemaphore;
            long oursLate = 0, zitaLate = 0;
            StepTimes steps;
            const bool takeApart = seconds == 4.0 && block == 64;
            for (int r = 0; r < kRepetitions; ++r) {
                const PacedResult o = runOurs(impulse, block, input, takeApart ? &steps : nullptr);
                const PacedResult z = runZita(impulse, block, input);
                if (seconds == 4.0) {
                    // Nothing playing: silence in, the worker waiting for its blocks both ways.
                    idleNapping.push_back(runOurs(impulse, block, silence).cpuMsPerAudioSecond);
                    idleSemaphore.push_back(
                        runOurs(impulse, block, silence, nullptr, semaphoreAlone).cpuMsPerAudioSecond);
                }
                ours.push_back(o.cpuMsPerAudioSecond);
                oursCalling.push_back(o.callingThreadMsPerAudioSecond);
                zita.push_back(z.cpuMsPerAudioSecond);
                zitaCalling.push_back(z.callingThreadMsPerAudioSecond);
                shares.insert(shares.end(), o.blockShares.begin(), o.blockShares.end());
                zitaShares.insert(zitaShares.end(), z.blockShares.begin(), z.blockShares.end());
                oursLate += o.late;
                zitaLate += z.late;
            }
            const double oursMs = quantile(ours, 0.5), zitaMs = quantile(zita, 0.5);
            std::printf(
                "impulse %4.1f s block %3d: CPU ms per audio second ours %6.2f (calls %.2f) zita %6.2f "
                "(calls %.2f), "
                "ratio %.2f; our calls as a share of the block: median %.2f%% p99 %.2f%% max %.2f%%; "
                "zita's: median %.2f%% p99 %.2f%% max %.2f%%; late blocks ours %ld zita %ld\n",
                seconds, block, oursMs, quantile(oursCalling, 0.5), zitaMs, quantile(zitaCalling, 0.5),
                oursMs / zitaMs, 100.0 * quantile(shares, 0.5), 100.0 * quantile(shares, 0.99),
                100.0 * quantile(shares, 1.0), 100.0 * quantile(zitaShares, 0.5),
                100.0 * quantile(zitaShares, 0.99), 100.0 * quantile(zitaShares, 1.0), oursLate, zitaLate);
            if (seconds == 4.0) {
                (block == 64 ? ratio64 : ratio256) = oursMs / zitaMs;
                const double napping = quantile(idleNapping, 0.5), semaphore = quantile(idleSemaphore, 0.5);
                (block == 64 ? idleRatio64 : idleRatio256) = napping / semaphore;
                std::printf(
                    "impulse  4.0 s block %3d, silence in: CPU ms per audio second napping %.2f, on the "
                    "semaphore alone %.2f\n",
                    block, napping, semaphore);
                if (block == 64) {
                    ours4s64 = oursMs;
                    p99Share64 = quantile(shares, 0.99);
                    maxShare64 = quantile(shares, 1.0);
                    zitaP99Share64 = quantile(zitaShares, 0.99);
                    zitaMaxShare64 = quantile(zitaShares, 1.0);
                    printSteps(steps, shares, block);
                }
            }
        }
    }
    const Impulse impulse4s = makeImpulse(4.0);
    const double floorNs = overlapSaveFloorNsPerSample(impulse4s);
    const double pacedNs = ours4s64 * 1e6 / kSampleRate;
    std::vector<double> flatOut;
    for (int r = 0; r < kRepetitions; ++r) flatOut.push_back(oursFlatOutNsPerSample(impulse4s, 64, input));
    const double oursNs = quantile(flatOut, 0.5);
    std::printf(
        "overlap-save floor (4 s impulse, one partition, best FFT size, warm): %.2f ns per sample; ours at "
        "block 64 run flat out %.2f (paced %.2f, %.2f times the floor)\n",
        floorNs, oursNs, pacedNs, pacedNs / floorNs);
    std::printf("convolver cpu ratio ours/zita block 64: %.3f\n", ratio64);
    std::printf("convolver cpu ratio ours/zita block 256: %.3f\n", ratio256);
    std::printf("convolver idle cpu ratio napping/semaphore block 64: %.3f\n", idleRatio64);
    std::printf("convolver idle cpu ratio napping/semaphore block 256: %.3f\n", idleRatio256);
    std::printf("convolver cost / overlap-save floor: %.2f\n", oursNs / floorNs);
    std::printf("convolver audio-thread p99 share block 64: %.3f%%\n", 100.0 * p99Share64);
    std::printf("zita audio-thread p99 share block 64: %.3f%%\n", 100.0 * zitaP99Share64);
    std::printf("convolver audio-thread max share block 64: %.3f%%\n", 100.0 * maxShare64);
    std::printf("zita audio-thread max share block 64: %.3f%%\n", 100.0 * zitaMaxShare64);
    return 0;
}
