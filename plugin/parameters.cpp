/*
 * Declares each parameter's range, default, shape and text, and converts Decay between its
 * unitless scale and seconds of the current variant's nominal-band decay. Decay's display and
 * typed reader both look up the kReverbVariants row that variantIndex picks, so one value reads
 * differently per variant, and typed seconds the engine's clamp would change are refused.
 */
#include <cmath>

#include "platform/wdl/wdl_string.hpp"
#include "plugin/ombrithal.hpp"
#include "reverb/decay_scale.hpp"
#include "reverb/note_tables.hpp"
#include "reverb/variant_table.hpp"

void Ombrithal::defineParameters() {
    using iplug::IParam;

    GetParam(kBypass)->InitBool("Bypass", false, "", 0, "", "off", "on");
    // Items follow kModels in order, so each enum index names the same model as the table.
    GetParam(kModel)->InitEnum("Model", 0, {kModels[0], kModels[1], kModels[2], kModels[3]}, 0, "");
    GetParam(kVariant)->InitInt("Variant", 1, 1, 3, "", 0, "");
    GetParam(kMix)->InitDouble("Mix", 100., 0., 100., 0.1, "%", 0, "", IParam::ShapeLinear{},
                               IParam::kUnitCustom);
    // Exponential shape over the unitless scale's 0.04..25; a scale of 1 plays the variant's own
    // decay if the clamp allows it.
    GetParam(kDecay)->InitDouble("Decay", 1., 0.04, 25., 0.001, "", 0, "", IParam::ShapeExp{},
                                 IParam::kUnitCustom,
                                 [this](double value, WDL_String& text) { decayDisplayText(value, text); });
    GetParam(kDecay)->SetTextReader([this](double number, std::string_view unit, double& value) {
        return decayFromText(number, unit, value);
    });
    GetParam(kPreDelay)->InitDouble("Pre-delay", 0., 0., 250., 0.1, "ms", 0, "", IParam::ShapeLinear{},
                                    IParam::kUnitCustom);
    GetParam(kSync)->InitBool("Sync", false, "", 0, "", "off", "on");
    // Display names come from kPreDelayNotes, index for index.
    GetParam(kPreDelayNote)->InitEnum("Pre-delay note", 0, ombrithal::dsp::kPreDelayNoteCount, "", 0, "");
    for (int i = 0; i < ombrithal::dsp::kPreDelayNoteCount; ++i)
        GetParam(kPreDelayNote)
            ->SetDisplayText(i, ombrithal::dsp::kPreDelayNotes[static_cast<size_t>(i)].name);
    GetParam(kLowFreq)->InitFrequency("Low freq", 200., 20., 1000., 1., 0, "");
    GetParam(kLowGain)->InitDouble("Low gain", 0., -12., 12., 0.1, "dB", 0, "", IParam::ShapeLinear{},
                                   IParam::kUnitCustom);
    GetParam(kMidFreq)->InitFrequency("Mid freq", 1000., 100., 10000., 1., 0, "");
    GetParam(kMidGain)->InitDouble("Mid gain", 0., -12., 12., 0.1, "dB", 0, "", IParam::ShapeLinear{},
                                   IParam::kUnitCustom);
    GetParam(kMidQ)->InitDouble("Mid Q", 1., 0.3, 6., 0.01, "", 0, "", IParam::ShapeExp{},
                                IParam::kUnitCustom);
    GetParam(kHighFreq)->InitFrequency("High freq", 5000., 1000., 20000., 1., 0, "");
    GetParam(kHighGain)->InitDouble("High gain", 0., -12., 12., 0.1, "dB", 0, "", IParam::ShapeLinear{},
                                    IParam::kUnitCustom);
    GetParam(kWidth)->InitDouble("Width", 0., -100., 100., 1., "", 0, "", IParam::ShapeLinear{},
                                 IParam::kUnitCustom);
    GetParam(kDuck)->InitDouble("Duck", 0., 0., 24., 0.1, "dB", 0, "", IParam::ShapeLinear{},
                                IParam::kUnitCustom);
    // At 0 dB Duck shows Off; the ducker goes idle there once its gain has released.
    GetParam(kDuck)->SetDisplayText(0., "Off");
    GetParam(kDuckRelease)
        ->InitDouble("Duck release", 400., 50., 2000., 1., "ms", 0, "", IParam::ShapeExp{},
                     IParam::kUnitCustom);
    GetParam(kDecayNote)->InitEnum("Decay note", 7, ombrithal::dsp::kDecayNoteCount, "", 0, "");
    for (int i = 0; i < ombrithal::dsp::kDecayNoteCount; ++i)
        GetParam(kDecayNote)->SetDisplayText(i, ombrithal::dsp::kDecayNotes[static_cast<size_t>(i)].name);
    GetParam(kOutput)->InitDouble("Output", 0., -24., 24., 0.1, "", 0, "", IParam::ShapeLinear{},
                                  IParam::kUnitCustom, &Ombrithal::outputDisplayText);
}

void Ombrithal::decayDisplayText(double value, WDL_String& text) const {
    const auto& row = ombrithal::dsp::kReverbVariants[static_cast<size_t>(variantIndex())];
    // rt is the row's decay in seconds at the nominal band: a Decay of 2 on a row with rt 1.5
    // shows 3.00 s when the clamp leaves 2 as it is.
    const double rt = row.params.decay[ombrithal::dsp::kNominalBand];
    // The clamp the engine applies, so the seconds shown are the ones rendered.
    text.SetFormatted(32, "%.2f s", ombrithal::dsp::clampDecayScale(row, value) * rt);
}

double Ombrithal::decayScaleForSeconds(double seconds) const {
    const auto& row = ombrithal::dsp::kReverbVariants[static_cast<size_t>(variantIndex())];
    // The display's inverse without the clamp: 3 s on a row with rt 1.5 gives 2.
    return seconds / row.params.decay[ombrithal::dsp::kNominalBand];
}

bool Ombrithal::decayFromText(double number, std::string_view unit, double& value) const {
    // A bare number is the scale itself and is never refused here.
    if (unit.empty()) {
        value = number;
        return true;
    }
    constexpr double kMillisecond = 0.001;
    double seconds = 0.;
    if (unit == "s" || unit == "S")
        seconds = number;
    else if (unit == "ms" || unit == "MS")
        seconds = number * kMillisecond;
    else
        return false;
    value = decayScaleForSeconds(seconds);
    const auto& row = ombrithal::dsp::kReverbVariants[static_cast<size_t>(variantIndex())];
    constexpr double kTolerance = 1e-9;
    // Accepts only when clamping moves the scale by at most a part in 10^9 of it, so seconds the
    // variant cannot ring are refused, not silently moved: 0.5 s on rt 1.5 gives 0.333..., kept
    // only if the clamp leaves it.
    return std::fabs(ombrithal::dsp::clampDecayScale(row, value) - value) <= kTolerance * value;
}

void Ombrithal::outputDisplayText(double value, WDL_String& text) {
    // Values within 0.05 of 0 show 0.0 dB with no sign, where %+.1f would print -0.0 for -0.04.
    if (std::fabs(value) < 0.05)
        text.Set("0.0 dB");
    else
        text.SetFormatted(32, "%+.1f dB", value);
}
