#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "plugin/analyser_ring.hpp"
#include "plugin/flush_to_zero.hpp"
#include "plugin/ombrithal.hpp"
#include "plugin/tempo_rules.hpp"

namespace {

constexpr double kOnThreshold = 0.5;  // Bypass and Sync
constexpr double kTempoWindowSeconds = 0.25;
constexpr double kTempoTolerance = 0.0001;  // of the last tempo
constexpr double kMaxOutputDb = 24.0;
constexpr double kOutputGlideExponent = -3.0;  // within e^-3 of the target ...
constexpr double kOutputGlideSeconds = 0.02;   // ... after 20 ms
constexpr double kOutputSnapDb = 0.001;
constexpr double kMixGlideRate = 150.0;  // 1/150 s time constant
constexpr double kMixSnap = 1e-12;       // gains are 0..1
constexpr double kMonoFold = 0.7071067811865476;
constexpr double kMinFrequency = 20.0;
constexpr double kMaxFrequency = 20000.0;
constexpr double kMaxBandGainDb = 12.0;
constexpr double kMinQ = 0.1;
constexpr double kMaxQ = 10.0;

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// Channels the host connected whose buffers exist: a null array or buffer ends the usable ones.
int usableChannels(double** buffers, int connected) {
    if (!buffers) return 0;
    int n = 0;
    while (n < connected && buffers[n]) ++n;
    return n;
}

// The pre-delay in force from one reading of Sync, Pre-delay and Pre-delay note.
double preDelayMs(double tempo, double sync, double preDelay, double note) {
    return sync < kOnThreshold ? preDelay : ombrithal::plugin::syncedPreDelayMs(note, tempo);
}

// Equal-power gains, each a sine so that the closed side's gain is exactly 0 at either end (a cosine of a
// quarter turn in doubles is not).
void mixTargets(double mix, double& dry, double& wet) {
    const double m = mix / 100.0;
    dry = std::sin((1.0 - m) * std::numbers::pi / 2.0);
    wet = std::sin(m * std::numbers::pi / 2.0);
}

// An input sample that is not a finite number counts as silence in everything that keeps a memory of it (the
// wet path, the ducker's detector); one glitch would otherwise poison seconds of output. A compare and a
// mask.
inline double finiteOrSilence(double x) {
    return std::fabs(x) <= std::numeric_limits<double>::max() ? x : 0.0;
}

// The ducker's gain on the wet pair, sample by sample from the input's level (silence without an input).
void duck(Ombrithal::Ducker& ducker, const double* inL, const double* inR, double* wetL, double* wetR,
          int count) {
    for (int i = 0; i < count; ++i) {
        const double left = inL ? finiteOrSilence(inL[i]) : 0.0;
        const double right = inL ? finiteOrSilence(inR[i]) : 0.0;
        const double g = ducker.gain(std::max(std::fabs(left), std::fabs(right)));
        wetL[i] *= g;
        wetR[i] *= g;
    }
}

// Dry and wet at fixed gains for samples from..to, into a pair or folded into one output (out1 null). Each
// sample's inputs are read before its outputs are written: the host may hand the same buffers for both. A
// side whose gain is 0 adds nothing at all, not 0 times its samples: fully wet, a non-finite input sample
// stays out of the output, and fully dry the output is the input as it came.
void mix(const double* inL, const double* inR, const double* wetL, const double* wetR, double* out0,
         double* out1, int from, int to, double dry, double wet) {
    if (!inL || dry == 0.0) {
        if (out1) {
            for (int i = from; i < to; ++i) {
                out0[i] = wet * wetL[i];
                out1[i] = wet * wetR[i];
            }
        } else {
            for (int i = from; i < to; ++i) out0[i] = (wetL[i] + wetR[i]) * wet * kMonoFold;
        }
        return;
    }
    if (wet == 0.0) {
        if (out1) {
            for (int i = from; i < to; ++i) {
                const double left = inL[i];
                const double right = inR[i];
                out0[i] = dry * left;
                out1[i] = dry * right;
            }
        } else {
            for (int i = from; i < to; ++i) out0[i] = dry * inL[i];
        }
        return;
    }
    if (out1) {
        for (int i = from; i < to; ++i) {
            const double left = inL[i];
            const double right = inR[i];
            out0[i] = dry * left + wet * wetL[i];
            out1[i] = dry * right + wet * wetR[i];
        }
    } else {
        for (int i = from; i < to; ++i) out0[i] = dry * inL[i] + (wetL[i] + wetR[i]) * wet * kMonoFold;
    }
}

}  // namespace

void Ombrithal::OnReset() {
    const double sr = GetSampleRate();
    const int block = std::max(GetBlockSize(), 1);
    if (!std::isfinite(sr) || sr <= 0.0) {
        // The framework refuses such rates; should one slip through, pass audio through rather than guess.
        monoIn.clear();
        preparedBlock = 0;
        preparedRate = 0.0;
        engine.shutDown();
        return;
    }
    if (!monoIn.empty() && block == preparedBlock && sr == preparedRate) return;

    // Pass-through until every step has succeeded, so a failure part way is retried by the next reset.
    monoIn.clear();
    preparedBlock = 0;
    preparedRate = 0.0;
    const double tempo = GetTempo();
    int numerator = 0, denominator = 0;
    GetTimeSig(numerator, denominator);
    try {
        const auto frames = static_cast<std::size_t>(block);
        wetLeft.assign(frames, 0.0);
        wetRight.assign(frames, 0.0);

        engine.prepare(sr, block, variantIndex(), unclampedDecayScale(tempo, numerator, denominator), false);

        tempoWindow = tempoCounter = std::max(1, static_cast<int>(std::lround(kTempoWindowSeconds * sr)));
        lastTempo = tempo;
        lastNumerator = numerator;
        lastDenominator = denominator;

        preDelay.prepare(sr);
        wetEq.prepare(sr);
        width.prepare(sr);
        ducker.prepare(sr);

        outputCoeff = 1.0 - std::exp(kOutputGlideExponent / (kOutputGlideSeconds * sr));
        mixCoeff = 1.0 - std::exp(-1.0 / (sr / kMixGlideRate));
        startAtParameters(tempo);

        SetTailSize(static_cast<int>(std::ceil(sr)) + engine.longestTail());

        monoIn.assign(frames, 0.0);
    } catch (...) {
        monoIn.clear();
        engine.shutDown();
        throw;
    }
    preparedBlock = block;
    preparedRate = sr;
    playedSincePreparation = false;
    // A change posted while the first voice was building would otherwise be lost behind prepare's own word.
    requestReverb(tempo, numerator, denominator);
}

void Ombrithal::passThrough(double** inputs, double** outputs, int nIn, int nOut, int nFrames) {
    if (!outputs || nFrames < 1 || nOut < 1) return;
    const int c = inputs ? std::min(nIn, nOut) : 0;
    const auto frames = static_cast<std::size_t>(nFrames);
    for (int ch = 0; ch < c; ++ch)
        if (inputs[ch] != outputs[ch]) std::copy(inputs[ch], inputs[ch] + frames, outputs[ch]);
    for (int ch = c; ch < nOut; ++ch) {
        if (c == 0)
            std::fill(outputs[ch], outputs[ch] + frames, 0.0);
        else if (outputs[ch] != outputs[0])
            std::copy(outputs[0], outputs[0] + frames, outputs[ch]);
    }
}

void Ombrithal::watchTempo(double tempo, int numerator, int denominator, int nFrames, bool sync) {
    const std::int64_t k = static_cast<std::int64_t>(tempoCounter) + std::max(nFrames, 0);
    tempoCounter = static_cast<int>(std::min<std::int64_t>(k, tempoWindow));
    const bool changed = std::fabs(tempo - lastTempo) > std::fabs(lastTempo) * kTempoTolerance ||
                         numerator != lastNumerator || denominator != lastDenominator;
    if (!changed || k < tempoWindow) return;
    lastTempo = tempo;
    lastNumerator = numerator;
    lastDenominator = denominator;
    tempoCounter = 0;
    if (sync) requestReverb(tempo, numerator, denominator);
}

double Ombrithal::preDelayMsAt(double tempo) const {
    return preDelayMs(tempo, GetParam(kSync)->Value(), GetParam(kPreDelay)->Value(),
                      GetParam(kPreDelayNote)->Value());
}

std::array<double, kNumParams> Ombrithal::parameterValues() const {
    std::array<double, kNumParams> value;
    for (int p = 0; p < kNumParams; ++p) value[static_cast<std::size_t>(p)] = GetParam(p)->Value();
    return value;
}

void Ombrithal::setTargets(const std::array<double, kNumParams>& value, double tempo) {
    if (value[kMix] != mixValue) {
        mixValue = value[kMix];
        mixTargets(mixValue, targetDry, targetWet);
    }
    preDelay.setTargetMs(preDelayMs(tempo, value[kSync], value[kPreDelay], value[kPreDelayNote]));

    wetEq.target.lowFreq = std::clamp(value[kLowFreq], kMinFrequency, kMaxFrequency);
    wetEq.target.lowGain = std::clamp(value[kLowGain], -kMaxBandGainDb, kMaxBandGainDb);
    wetEq.target.midFreq = std::clamp(value[kMidFreq], kMinFrequency, kMaxFrequency);
    wetEq.target.midGain = std::clamp(value[kMidGain], -kMaxBandGainDb, kMaxBandGainDb);
    wetEq.target.midQ = std::clamp(value[kMidQ], kMinQ, kMaxQ);
    wetEq.target.highFreq = std::clamp(value[kHighFreq], kMinFrequency, kMaxFrequency);
    wetEq.target.highGain = std::clamp(value[kHighGain], -kMaxBandGainDb, kMaxBandGainDb);

    const float amount = static_cast<float>(value[kWidth] / 100.0);
    width.amount = std::isfinite(amount) ? std::clamp(amount, -1.0f, 1.0f) : 0.0f;

    outputTargetDb = std::clamp(value[kOutput], -kMaxOutputDb, kMaxOutputDb);
}

void Ombrithal::startAtParameters(double tempo) {
    setTargets(parameterValues(), tempo);
    startAtTargets();
}

void Ombrithal::startAtTargets() {
    preDelay.startAtTarget();
    wetEq.startAtTarget();
    width.snapToAmount();
    outputDb = outputTargetDb;
    dryGain = targetDry;
    wetGain = targetWet;
}

void Ombrithal::ProcessBlock(double** inputs, double** outputs, int nFrames) {
    const ombrithal::plugin::ScopedFlushToZero flushToZero;
    int nIn = usableChannels(inputs, NChannelsConnected(iplug::kInput));
    int nOut = usableChannels(outputs, NChannelsConnected(iplug::kOutput));
    // All parameters are read up front, once, and only these readings are used for the whole block: a change
    // landing mid-block waits for the next one instead of reaching one step and not another. Reads that do
    // not wait on each other also load side by side when a pause has left their lines cold.
    const std::array<double, kNumParams> value = parameterValues();
    if (value[kBypass] >= kOnThreshold || monoIn.empty() || nOut <= 0) {
        passThrough(inputs, outputs, nIn, nOut, nFrames);
        return;
    }

    const double tempo = GetTempo();
    int numerator = 0, denominator = 0;
    GetTimeSig(numerator, denominator);
    watchTempo(tempo, numerator, denominator, nFrames, value[kSync] >= kOnThreshold);
    setTargets(value, tempo);
    // The first block since a preparation starts playback: whatever became of the settings meanwhile (a state
    // restored, a control moved before play), every gliding stage starts at them.
    if (!playedSincePreparation) {
        startAtTargets();
        playedSincePreparation = true;
    }
    const double toDry = targetDry, toWet = targetWet;
    ducker.setDepthAndRelease(value[kDuck], value[kDuckRelease]);
    const bool offline = GetRenderingOffline();

    const int sub = static_cast<int>(monoIn.size());
    double* mono = monoIn.data();
    double* wetL = wetLeft.data();
    double* wetR = wetRight.data();
    for (int offset = 0; offset < nFrames; offset += sub) {
        const int count = std::min(nFrames - offset, sub);
        const double* inL = nIn >= 1 ? inputs[0] + offset : nullptr;
        const double* inR = nIn >= 2 ? inputs[1] + offset : inL;

        if (inL)
            for (int i = 0; i < count; ++i)
                mono[i] = (finiteOrSilence(inL[i]) + finiteOrSilence(inR[i])) * 0.5;
        else
            std::fill(mono, mono + count, 0.0);
        preDelay.process(mono, mono, count);

        engine.offline = offline;
        for (int p = 0; p < count; p += engine.blockSize)
            engine.processChunk(mono + p, wetL + p, wetR + p, std::min(count - p, engine.blockSize));

        if (!wetEq.passesThrough()) wetEq.process(wetL, wetR, count);
        if (!width.passesThrough()) {
            const double* const pairIn[2] = {wetL, wetR};
            double* const pairOut[2] = {wetL, wetR};
            width.process(pairIn, pairOut, count);
        }

        double* out0 = outputs[0] + offset;
        double* out1 = nOut >= 2 ? outputs[1] + offset : nullptr;
        // An idle ducker stays idle for the whole sub-block: its depth only changes between blocks.
        if (ducker.idle())
            ducker.rest();
        else
            duck(ducker, inL, inR, wetL, wetR, count);
        // Locals, not members: the output buffers could alias them as far as the compiler knows.
        double dry = dryGain, wet = wetGain;
        const double coeff = mixCoeff;
        int i = 0;
        if (dry != toDry || wet != toWet) {
            for (bool gliding = true; gliding && i < count; ++i) {
                dry += (toDry - dry) * coeff;
                wet += (toWet - wet) * coeff;
                // Left alone the glide would settle a few ulps short of its target and never end.
                if (std::fabs(toDry - dry) < kMixSnap && std::fabs(toWet - wet) < kMixSnap) {
                    dry = toDry;
                    wet = toWet;
                    gliding = false;
                }
                mix(inL, inR, wetL, wetR, out0, out1, i, i + 1, dry, wet);
            }
        }
        mix(inL, inR, wetL, wetR, out0, out1, i, count, dry, wet);
        dryGain = dry;
        wetGain = wet;

        if (uiOpen.load(std::memory_order_relaxed))
            ombrithal::plugin::feedAnalyser(analyserRing.data(), analyserRing.size(), analyserWrite,
                                            analyserRead, wetL, wetR, count);
    }

    if (nFrames >= 1) applyOutputGain(outputs, nOut, nFrames);
}

void Ombrithal::applyOutputGain(double** outputs, int nOut, int nFrames) {
    const auto frames = static_cast<std::size_t>(nFrames);
    if (outputDb == outputTargetDb) {
        if (outputDb == 0.0) return;
        const double g = dbToGain(outputDb);
        for (int ch = 0; ch < nOut; ++ch)
            for (std::size_t i = 0; i < frames; ++i) outputs[ch][i] *= g;
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        outputDb += (outputTargetDb - outputDb) * outputCoeff;
        if (std::fabs(outputTargetDb - outputDb) < kOutputSnapDb) outputDb = outputTargetDb;
        const double g = dbToGain(outputDb);
        for (int ch = 0; ch < nOut; ++ch) outputs[ch][i] *= g;
    }
}
