// The whole audio path against the convolver it is built around, and the host's offline render speed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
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

// CPU time of the calling thread per block, paced at real time so the tail worker keeps up as it would live.
template <class Step>
double cpuPerBlock(int block, int blocks, Step step) {
    const auto period = std::chrono::duration<double>(block / kRate);
    auto due = std::chrono::steady_clock::now();
    double cpu = 0.0;
    for (int b = 0; b < blocks; ++b) {
        due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * 0.25);
        std::this_thread::sleep_until(due);
        const double start = threadSeconds();
        step();
        cpu += threadSeconds() - start;
    }
    return cpu / blocks;
}

double pluginCpu(int block, int blocks) {
    PreparedPlug plug(block);
    auto in = noise(block);
    std::vector<double> inR = in, outL(static_cast<std::size_t>(block)),
                        outR(static_cast<std::size_t>(block));
    double* ins[2] = {in.data(), inR.data()};
    double* outs[2] = {outL.data(), outR.data()};
    return cpuPerBlock(block, blocks, [&] { plug.ProcessBlock(ins, outs, block); });
}

double convolverCpu(int block, int blocks) {
    auto convolver = hallConvolver(block);
    const auto source = noise(block);
    std::vector<float> in(source.begin(), source.end()), outL(static_cast<std::size_t>(block)),
        outR(static_cast<std::size_t>(block));
    return cpuPerBlock(block, blocks,
                       [&] { convolver->process(in.data(), outL.data(), outR.data(), block); });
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

double renderSpeed() {
    std::string error;
    auto library = ombrithal::host::PluginLibrary::load(OMBRITHAL_PLUGIN_PATH, error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 0.0;
    }
    ombrithal::host::AudioData phrase = ombrithal::host::dryPhrase(kRate);
    // Thirty seconds of music: the phrase again and again.
    ombrithal::host::AudioData input = phrase;
    for (int i = 0; i < 8; ++i)
        input.channels[0].insert(input.channels[0].end(), phrase.channels[0].begin(),
                                 phrase.channels[0].end());
    OSStatus status = noErr;
    auto unit = ombrithal::host::AudioUnitInstance::open(library->factory("Ombrithal"), status);
    if (!unit) return 0.0;
    ombrithal::host::RenderSettings settings;
    std::string settingsError;
    ombrithal::host::parseParameterSettings({"Model=Hall", "Mix=35"}, *unit, settings.settings,
                                            settingsError);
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

    // Audio-thread CPU of the whole path over the convolver alone, both paced faster than real time but
    // slowly enough for the tail worker, so neither skips tail work. Each side is measured a few times,
    // alternating, and its best run kept: other load on the machine only ever adds time.
    double worst = 0.0;
    for (const int block : {512, 64}) {
        const int blocks = static_cast<int>(2.0 * kRate / block);
        double plugin = 1e9, convolver = 1e9;
        for (int round = 0; round < 4; ++round) {
            plugin = std::min(plugin, pluginCpu(block, blocks));
            convolver = std::min(convolver, convolverCpu(block, blocks));
        }
        const double ratio = plugin / convolver;
        std::printf("block %d: ProcessBlock %.2f us, convolver %.2f us, ratio %.3f\n", block, plugin * 1e6,
                    convolver * 1e6, ratio);
        worst = std::max(worst, ratio);
    }
    const double speed = renderSpeed();
    std::printf("plugin cpu ratio to convolver alone: %.3f\n", worst);
    std::printf("render speed audio seconds per wall second: %.1f\n", speed);
    return 0;
}
