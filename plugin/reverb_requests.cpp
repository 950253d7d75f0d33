#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "plugin/ombrithal.hpp"
#include "reverb/decay_scale.hpp"
#include "reverb/note_tables.hpp"
#include "reverb/variant_table.hpp"

namespace {

constexpr double kSyncThreshold = 0.5;
constexpr double kFallbackTempo = 120.0;  // when the host reports 1 bpm or less
constexpr double kFallbackBeatsPerBar = 4.0;

// Parameter values truncated toward zero, then limited (in double, so no out-of-range conversion).
int truncatedIndex(double value, double lo, double hi) {
    return static_cast<int>(std::clamp(std::trunc(value), lo, hi));
}

}  // namespace

int Ombrithal::variantIndex() const {
    const int m = truncatedIndex(GetParam(kModel)->Value(), 0., 3.);
    const double v = std::max(std::trunc(GetParam(kVariant)->Value()), 1.);
    const std::string_view key = kModels[static_cast<size_t>(m)];
    const int variant = static_cast<int>(std::min(v, 4.));  // 4 stands for "beyond the third"
    if (key == "Plate") return variant <= 3 ? variant - 1 : 2;
    if (key == "Hall") return variant <= 3 ? variant + 2 : 5;
    if (key == "Room") return variant <= 3 ? variant + 5 : 8;
    return 9;  // "Special" has one variant
}

double Ombrithal::unclampedDecayScale(double tempo, int numerator, int denominator) const {
    const auto& row = ombrithal::dsp::kReverbVariants[static_cast<size_t>(variantIndex())];
    const double rt = row.params.decay[ombrithal::dsp::kNominalBand];
    if (GetParam(kSync)->Value() < kSyncThreshold) return GetParam(kDecay)->Value();
    const int n = truncatedIndex(GetParam(kDecayNote)->Value(), 0., ombrithal::dsp::kDecayNoteCount - 1);
    const auto& note = ombrithal::dsp::kDecayNotes[static_cast<size_t>(n)];
    const double beatsPerBar = numerator >= 1 && denominator >= 1
                                   ? 4.0 * static_cast<double>(numerator) / static_cast<double>(denominator)
                                   : kFallbackBeatsPerBar;
    const double bpm = tempo > 1.0 ? tempo : kFallbackTempo;
    const double seconds = (note.beats + note.bars * beatsPerBar) * 60.0 / bpm;
    return seconds / rt;
}

double Ombrithal::decayScale(double tempo, int numerator, int denominator) const {
    const auto& row = ombrithal::dsp::kReverbVariants[static_cast<size_t>(variantIndex())];
    return ombrithal::dsp::clampDecayScale(row, unclampedDecayScale(tempo, numerator, denominator));
}

std::uint64_t Ombrithal::requestWord(double tempo, int numerator, int denominator) const {
    const auto row = static_cast<std::uint32_t>(variantIndex());
    const auto scale = static_cast<float>(decayScale(tempo, numerator, denominator));
    return (static_cast<std::uint64_t>(row) << 32) | std::bit_cast<std::uint32_t>(scale);
}

void Ombrithal::requestReverb(double tempo, int numerator, int denominator) {
    // The render thread loads the word with acquire; the last word stored wins.
    engine.request.store(requestWord(tempo, numerator, denominator), std::memory_order_release);
    dispatch_semaphore_signal(engine.wake);
}

void Ombrithal::OnParamChange(int paramIdx) {
    switch (paramIdx) {
        case kModel:
        case kVariant:
        case kDecay:
        case kSync:
        case kDecayNote: {
            int numerator = 0, denominator = 0;
            GetTimeSig(numerator, denominator);
            requestReverb(GetTempo(), numerator, denominator);
            break;
        }
        default:
            break;  // read by the audio path once per block
    }
}

void Ombrithal::OnUIOpen() {
    uiOpen.store(true, std::memory_order_relaxed);
    for (int i = 0; i < NParams(); ++i) SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
}

void Ombrithal::OnUIClose() { uiOpen.store(false, std::memory_order_relaxed); }
