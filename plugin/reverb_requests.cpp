/*
 * Turns the model, variant, decay and sync parameters into one 64-bit request word and hands it to
 * the render thread through engine.request, waking it with engine.wake. OnParamChange starts this
 * only for the parameters that shape the decay. variantIndex picks the table row, decayScale
 * limits the scale through clampDecayScale for that row, and requestWord packs both.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "plugin/ombrithal.hpp"
#include "plugin/tempo_rules.hpp"
#include "reverb/decay_scale.hpp"
#include "reverb/variant_table.hpp"

namespace {

// Sync counts as on from 0.5 upward.
constexpr double kSyncThreshold = 0.5;

// Parameter values truncated toward zero, then limited (in double, so no out-of-range conversion).
int truncatedIndex(double value, double lo, double hi) {
    return static_cast<int>(std::clamp(std::trunc(value), lo, hi));
}

}  // namespace

// Rows are grouped by model name: Plate 0 to 2, Hall 3 to 5, Room 6 to 8, and any other name 9.
// For example, Hall with variant 2 gives row 4, and variant 7 is capped to 4 and gives row 5.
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
    // With sync off, the Decay parameter is the scale itself. With sync on, the scale is the
    // synced length divided by the row's nominal-band decay, so 3 s over an rt of 1.5 s gives 2.
    if (GetParam(kSync)->Value() < kSyncThreshold) return GetParam(kDecay)->Value();
    return ombrithal::plugin::syncedDecaySeconds(GetParam(kDecayNote)->Value(), tempo, numerator,
                                                 denominator) /
           rt;
}

double Ombrithal::decayScale(double tempo, int numerator, int denominator) const {
    const auto& row = ombrithal::dsp::kReverbVariants[static_cast<size_t>(variantIndex())];
    return ombrithal::dsp::clampDecayScale(row, unclampedDecayScale(tempo, numerator, denominator));
}

std::uint64_t Ombrithal::requestWord(double tempo, int numerator, int denominator) const {
    const auto row = static_cast<std::uint32_t>(variantIndex());
    const auto scale = static_cast<float>(decayScale(tempo, numerator, denominator));
    // Row 4 with scale 1.0f packs as 0x000000043F800000.
    return (static_cast<std::uint64_t>(row) << 32) | std::bit_cast<std::uint32_t>(scale);
}

void Ombrithal::requestReverb(double tempo, int numerator, int denominator) {
    // The render thread loads the word with acquire; the last word stored wins.
    engine.request.store(requestWord(tempo, numerator, denominator), std::memory_order_release);
    // The store comes before the signal, so the woken thread finds this word.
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
    sendValuesToEditor();
}

void Ombrithal::OnUIClose() {
    uiOpen.store(false, std::memory_order_relaxed);
    forgetPanelControls();  // the framework has deleted them
}
