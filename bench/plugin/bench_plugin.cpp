// The whole audio path against the convolver it is built around, and the host's offline render speed.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/dry_phrase.hpp"
#include "host/plugin_library.hpp"
#include "host/render.hpp"
#include "plugin/ombrithal.hpp"
#include "reverb/impulse.hpp"
#include "reverb/reverb_engine.hpp"
#include "reverb/two_stage_convolver.hpp"
#include "reverb/variant_table.hpp"

namespace {

constexpr double kRate = 48000.0;
constexpr int kHall1 = 3;
constexpr int kCallingThreadPriority = 40;  // above every helper thread, as a host's audio thread

// The plug-in prepared at 48 kHz for a block, on Hall 1 at decay 1, played live (tail workers never waited
// for).
class PreparedPlug : public Ombrithal {
  public:
    explicit PreparedPlug(int block) : Ombrithal(iplug::InstanceInfo{"Ombrithal_View"}) {
        SetChannelConnections(2, 2);
        GetParam(kModel)->Set(1.0);
        GetParam(kVariant)->Set(1.0);
        GetParam(kMix)->Set(50.0);
        SetSampleRate(kRate);
        SetBlockSize(block);
        OnReset();
    }
};

// A convolver of Hall 1's impulse with the engine's own head and tail split.
std::unique_ptr<ombrithal::reverb::TwoStageConvolver> hallConvolver(int block) {
    const auto impulse =
        ombrithal::dsp::renderImpulse(ombrithal::dsp::kReverbVariants[kHall1].params, kRate, 1.0);
    WDL_ImpulseBuffer buffer;
    buffer.samplerate = kRate;
    buffer.SetNumChannels(2);
    buffer.SetLength(static_cast<int>(impulse.left.size()));
    for (std::size_t i = 0; i < impulse.left.size(); ++i) {
        buffer.Channel(0)[i] = static_cast<float>(impulse.left[i]);
        buffer.Channel(1)[i] = static_cast<float>(impulse.right[i]);
    }
    auto convolver = std::make_unique<ombrithal::reverb::TwoStageConvolver>();
    convolver->prepare(buffer, ombrithal::reverb::ReverbEngine::kTailBlock,
                       ombrithal::reverb::ReverbEngine::kHeadFftParam, block, false);
    return convolver;
}

std::vector<double> noise(int n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    std::uint32_t s = 7;
    for (double& v : x) {
        s = s * 1664525u + 1013904223u;
        v = (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 0.5;
    }
    return x;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Audio-thread CPU per block of the whole path, the engine alone and the convolver alone, measured side by
// side: bursts of one tail block (2048 samples) each, in turn, at four times real time, so every tail worker
// keeps up and nobody skips tail work, and load from elsewhere on the machine falls on all three alike. A run
// gives each side the median of its bursts, so a burst that lost the processor counts no more than any other.
struct CpuPerBlock {
    double plugin = 0.0;
    double engine = 0.0;
    double convolver = 0.0;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 != 0) return *middle;
    return 0.5 * (*middle + *std::max_element(values.begin(), middle));
}

// The mean without the highest and lowest tenth of the values.
double trimmedMean(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t cut = values.size() / 10;
    double sum = 0.0;
    for (std::size_t i = cut; i < values.size() - cut; ++i) sum += values[i];
    return values.size() > 2 * cut ? sum / static_cast<double>(values.size() - 2 * cut) : 0.0;
}

CpuPerBlock measureSideBySide(int block, int blocks) {
    PreparedPlug plug(block);
    ombrithal::reverb::ReverbEngine engine;
    engine.prepare(kRate, block, kHall1, 1.0, false);
    auto convolver = hallConvolver(block);

    const auto source = noise(block);
    std::vector<double> inL = source, inR = source, outL(static_cast<std::size_t>(block)),
                        outR(static_cast<std::size_t>(block));
    std::vector<float> inF(source.begin(), source.end()), outFL(static_cast<std::size_t>(block)),
        outFR(static_cast<std::size_t>(block));
    double* ins[2] = {inL.data(), inR.data()};
    double* outs[2] = {outL.data(), outR.data()};

    const int burst = std::max(1, ombrithal::reverb::ReverbEngine::kTailBlock / block);
    const auto period = std::chrono::duration<double>(burst * block / kRate * 0.25);
    auto due = std::chrono::steady_clock::now();
    std::vector<double> plugin, engineAlone, convolverAlone;
    auto timed = [&](std::vector<double>& perBlock, auto&& step) {
        const double start = threadSeconds();
        for (int k = 0; k < burst; ++k) step();
        perBlock.push_back((threadSeconds() - start) / burst);
    };
    for (int done = 0; done < blocks; done += burst) {
        due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(due);
        // Whoever runs first after the sleep meets the coldest caches: the order turns with every burst.
        for (int turn = 0; turn < 3; ++turn) {
            switch ((done / burst + turn) % 3) {
                case 0:
                    timed(plugin, [&] { plug.ProcessBlock(ins, outs, block); });
                    break;
                case 1:
                    timed(engineAlone,
                          [&] { engine.processChunk(inL.data(), outL.data(), outR.data(), block); });
                    break;
                default:
                    timed(convolverAlone,
                          [&] { convolver->process(inF.data(), outFL.data(), outFR.data(), block); });
                    break;
            }
        }
    }
    return {median(plugin), median(engineAlone), median(convolverAlone)};
}

void processBlock(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    PreparedPlug plug(block);
    auto in = noise(block);
    std::vector<double> inR = in, outL(static_cast<std::size_t>(block)),
                        outR(static_cast<std::size_t>(block));
    double* ins[2] = {in.data(), inR.data()};
    double* outs[2] = {outL.data(), outR.data()};
    for (auto _ : state) {
        plug.ProcessBlock(ins, outs, block);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(processBlock)->Arg(64)->Arg(512)->Arg(3000);

void convolverAlone(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    auto convolver = hallConvolver(block);
    const auto source = noise(block);
    std::vector<float> in(source.begin(), source.end()), outL(static_cast<std::size_t>(block)),
        outR(static_cast<std::size_t>(block));
    for (auto _ : state) {
        convolver->process(in.data(), outL.data(), outR.data(), block);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(convolverAlone)->Arg(64)->Arg(512);

void repeatedReset(benchmark::State& state) {
    PreparedPlug plug(512);
    for (auto _ : state) plug.OnReset();
}
BENCHMARK(repeatedReset);

void coldReset(benchmark::State& state) {
    for (auto _ : state) {
        PreparedPlug plug(512);
        benchmark::DoNotOptimize(&plug);
    }
}
BENCHMARK(coldReset)->Unit(benchmark::kMillisecond)->Iterations(3);

// Audio seconds the host renders offline per wall second: `seconds` of music (the phrase again and again)
// through the plug-in with these settings, its tail included.
double renderSpeed(double seconds, const std::vector<std::string>& texts) {
    std::string error;
    auto library = ombrithal::host::PluginLibrary::load(OMBRITHAL_PLUGIN_PATH, error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 0.0;
    }
    const ombrithal::host::AudioData phrase = ombrithal::host::dryPhrase(kRate);
    ombrithal::host::AudioData input = phrase;
    std::vector<float>& music = input.channels[0];
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    while (music.size() < frames)
        music.insert(music.end(), phrase.channels[0].begin(), phrase.channels[0].end());
    music.resize(frames);
    OSStatus status = noErr;
    auto unit = ombrithal::host::AudioUnitInstance::open(library->factory("Ombrithal"), status);
    if (!unit) return 0.0;
    ombrithal::host::RenderSettings settings;
    if (!ombrithal::host::parseParameterSettings(texts, *unit, settings.settings, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 0.0;
    }
    ombrithal::host::AudioData output;
    const auto start = std::chrono::steady_clock::now();
    if (!ombrithal::host::renderThrough(*unit, input, settings, output, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 0.0;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unit.reset();
    return static_cast<double>(output.frames()) / kRate / wall;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Each run builds all three afresh. Some costs are drawn once per instance and kept for its life (waking
    // a convolver's tail worker costs its caller either a few or some tens of microseconds per tail block,
    // depending on where the worker sleeps), so a median over runs would jump between draws: each side's
    // figure is the mean of its runs without the highest and lowest tenth, and every side draws alike.
    // The calling thread plays the host's audio thread: real-time, above the tail workers, when allowed.
    // Otherwise a worker it wakes may take over its processor at once and leave it cold caches to pay for.
    sched_param realtime{};
    realtime.sched_priority = kCallingThreadPriority;
    const bool isRealtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime) == 0;
    std::printf("calling thread: %s\n", isRealtime ? "real-time" : "ordinary (real-time refused)");
    constexpr int kRuns = 41;
    constexpr double kRunSeconds = 0.5;
    double worst = 0.0;
    for (const int block : {512, 64}) {
        std::vector<double> plugin, engine, convolver;
        for (int run = 0; run < kRuns; ++run) {
            const CpuPerBlock cpu = measureSideBySide(block, static_cast<int>(kRunSeconds * kRate / block));
            plugin.push_back(cpu.plugin);
            engine.push_back(cpu.engine);
            convolver.push_back(cpu.convolver);
        }
        const CpuPerBlock cpu{trimmedMean(plugin), trimmedMean(engine), trimmedMean(convolver)};
        const double ratio = cpu.plugin / cpu.convolver;
        std::printf(
            "block %d: ProcessBlock %.2f us, engine alone %.2f us, convolver alone %.2f us, ratio %.3f\n",
            block, cpu.plugin * 1e6, cpu.engine * 1e6, cpu.convolver * 1e6, ratio);
        worst = std::max(worst, ratio);
    }
    if (isRealtime) {
        const sched_param ordinary{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
    }
    const double speed = renderSpeed(30.0, {"Model=Hall", "Mix=35"});
    // A minute with a decay change every five seconds on the longest variant, up to its largest decay: each
    // change waits offline for its voice to be built.
    std::vector<std::string> automated = {"Model=Plate", "Variant=3", "Mix=35", "Decay=1"};
    const char* decays[] = {"2", "25", "0.5", "4", "1", "10", "3", "25", "0.7", "6", "1.5"};
    for (int k = 0; k < 11; ++k)
        automated.push_back("Decay=" + std::string(decays[k]) + "@" + std::to_string(5 * (k + 1)));
    const double automatedSpeed = renderSpeed(60.0, automated);
    std::printf("plugin cpu ratio to convolver alone: %.3f\n", worst);
    std::printf("render speed audio seconds per wall second: %.1f\n", speed);
    std::printf("render speed with automation audio seconds per wall second: %.1f\n", automatedSpeed);
    return 0;
}
