/*
 * Implements parameter setup, value constraint, normalised mapping and text conversion. Every Init
 * variant goes through Init, which resets range, step, flags, shape and display texts and then
 * constrains the default. Set, SetNormalized and the normalised conversions all pass through
 * Constrain and the cloned Shape. A display string comes from an exact-value display text, else
 * the display function, else fixed-point formatting by step, and ValueFromText reads text back
 * through the same routes.
 */
#include "platform/iplug/iparam.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/wdl/wdl_string.hpp"

namespace iplug {

namespace {

// Decimals worth showing for a step: 0.1 shows one, 0.001 three, whole steps none.
int decimalsForStep(double step) {
    // Decimals are counted by scaling until the step is whole, at most six; a zero, negative, NaN
    // or infinite step gets two. Step 0.25 becomes 2.5 then 25, giving 2. The tolerance grows with
    // the scaled value, so rounding error in a large step adds no digits.
    if (!(step > 0.) || !std::isfinite(step)) return 2;
    int decimals = 0;
    double scaled = step;
    while (decimals < 6 && std::fabs(scaled - std::round(scaled)) > 1e-9 * std::max(1., scaled)) {
        scaled *= 10.;
        ++decimals;
    }
    return decimals;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Compares case-insensitively byte by byte, converting through unsigned char so bytes above 127
// are valid tolower arguments.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A leading number ("C" notation, an optional '+') and the trimmed rest; false when the text starts
// otherwise.
bool splitNumber(std::string_view text, double& number, std::string_view& rest) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts no leading '+', so it is skipped here, and it skips no spaces, which
    // callers trim first. "-3 dB" gives -3 and "dB"; "inf" parses but is refused as not finite.
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, failure] = std::from_chars(begin, end, number);
    if (failure != std::errc{} || stop == begin || !std::isfinite(number)) return false;
    rest = trimmed(std::string_view(stop, static_cast<size_t>(end - stop)));
    return true;
}

}  // namespace

std::unique_ptr<IParam::Shape> IParam::ShapeLinear::Clone() const {
    return std::make_unique<ShapeLinear>(*this);
}

double IParam::ShapeLinear::NormalizedToValue(double normalized, const IParam& param) const {
    return param.GetMin() + normalized * param.GetRange();
}

double IParam::ShapeLinear::ValueToNormalized(double value, const IParam& param) const {
    const double range = param.GetRange();
    // A zero range maps every value to 0.
    return range > 0. ? (value - param.GetMin()) / range : 0.;
}

std::unique_ptr<IParam::Shape> IParam::ShapeExp::Clone() const { return std::make_unique<ShapeExp>(*this); }

double IParam::ShapeExp::NormalizedToValue(double normalized, const IParam& param) const {
    if (!(param.GetMin() > 0.) || !(param.GetMax() > param.GetMin()))
        return ShapeLinear{}.NormalizedToValue(normalized, param);
    // Example: min 20, max 20000 and position 0.5 give 20·exp(0.5·ln 1000) ≈ 632.5, the geometric
    // middle.
    return param.GetMin() * std::exp(normalized * std::log(param.GetMax() / param.GetMin()));
}

double IParam::ShapeExp::ValueToNormalized(double value, const IParam& param) const {
    // A value at or below zero has no logarithm, so it goes through the linear mapping instead.
    if (!(param.GetMin() > 0.) || !(param.GetMax() > param.GetMin()) || !(value > 0.))
        return ShapeLinear{}.ValueToNormalized(value, param);
    return std::log(value / param.GetMin()) / std::log(param.GetMax() / param.GetMin());
}

IParam::IParam() : mShape(std::make_unique<ShapeLinear>()) {}

IParam::~IParam() = default;

void IParam::Init(EParamType type, const char* name, double defaultValue, double minValue, double maxValue,
                  double step, const char* label, int flags, const char* group, const Shape& shape,
                  EParamUnit unit) {
    mType = type;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mGroup = group ? group : "";
    mFlags = flags;
    // Reversed bounds are swapped. Range, step and flags are stored before the default is
    // constrained because Constrain reads them.
    mMin = std::min(minValue, maxValue);
    mMax = std::max(minValue, maxValue);
    mStep = step;
    mUnit = unit;
    // The shape is cloned, so a temporary such as ShapeLinear{} may be passed.
    mShape = shape.Clone();
    // A later Init drops an earlier display function and display texts but keeps the text reader.
    mDisplayFunc = nullptr;
    mDisplayTexts.clear();
    mDefault = Constrain(defaultValue);
    mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::InitBool(const char* name, bool defaultValue, const char* label, int flags, const char* group,
                      const char* offText, const char* onText) {
    Init(kTypeBool, name, defaultValue ? 1. : 0., 0., 1., 1., label, flags | kFlagStepped, group,
         ShapeLinear{}, kUnitCustom);
    SetDisplayText(0., offText ? offText : "");
    SetDisplayText(1., onText ? onText : "");
}

void IParam::InitEnum(const char* name, int defaultValue, std::initializer_list<const char*> items, int flags,
                      const char* group) {
    const int nItems = static_cast<int>(items.size());
    // Values are item indices 0..n−1; with no items the range collapses to 0..0.
    Init(kTypeEnum, name, defaultValue, 0., std::max(nItems - 1, 0), 1., "", flags | kFlagStepped, group,
         ShapeLinear{}, kUnitCustom);
    int value = 0;
    for (const char* item : items) SetDisplayText(value++, item ? item : "");
}

void IParam::InitEnum(const char* name, int defaultValue, int nItems, const char* label, int flags,
                      const char* group, const char* listItems) {
    (void)listItems;
    Init(kTypeEnum, name, defaultValue, 0., std::max(nItems - 1, 0), 1., label, flags | kFlagStepped, group,
         ShapeLinear{}, kUnitCustom);
}

void IParam::InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label,
                     int flags, const char* group) {
    Init(kTypeInt, name, defaultValue, minValue, maxValue, 1., label, flags | kFlagStepped, group,
         ShapeLinear{}, kUnitCustom);
}

void IParam::InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                        const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit,
                        DisplayFunc displayFunc) {
    Init(kTypeDouble, name, defaultValue, minValue, maxValue, step, label, flags, group, shape, unit);
    mDisplayFunc = std::move(displayFunc);
}

void IParam::InitFrequency(const char* name, double defaultValue, double minValue, double maxValue,
                           double step, int flags, const char* group) {
    InitDouble(name, defaultValue, minValue, maxValue, step, "Hz", flags, group, ShapeExp{}, kUnitFrequency);
}

void IParam::SetDisplayText(double value, const char* text) {
    // Matching uses exact double equality. An existing value's text is replaced in place, keeping
    // its index for GetDisplayTextAtIdx, and a new value is appended.
    for (auto& entry : mDisplayTexts) {
        if (entry.first == value) {
            entry.second = text ? text : "";
            return;
        }
    }
    mDisplayTexts.emplace_back(value, text ? text : "");
}

void IParam::SetDisplayFunc(DisplayFunc func) { mDisplayFunc = std::move(func); }

void IParam::SetTextReader(TextReader reader) { mTextReader = std::move(reader); }

bool IParam::ValueFromText(std::string_view text, double& value) const {
    text = trimmed(text);
    // Display texts are tried before numbers, so a display text spelled like a number wins over
    // reading it as a number.
    for (const auto& [shownValue, shown] : mDisplayTexts) {
        if (sameText(shown, text)) {
            value = shownValue;
            return true;
        }
    }
    double number = 0.;
    std::string_view unit;
    if (!splitNumber(text, number, unit)) return false;
    // When a text reader is set, it alone decides the unit; the label and kHz cases below are not
    // tried.
    if (mTextReader) return mTextReader(number, unit, value);
    value = number;
    if (unit.empty() || sameText(unit, mLabel)) return true;
    if (sameText(mLabel, "Hz") && sameText(unit, "kHz")) {
        value = number * 1000.;
        return true;
    }
    // The unit the display shows, when the display shows this number itself (to its decimals).
    const std::string shown = GetDisplayString(number, false);
    double shownNumber = 0.;
    std::string_view shownUnit;
    // Default formatting shows no unit, so this route can only match through a display function.
    if (!splitNumber(shown, shownNumber, shownUnit) || shownUnit.empty() || !sameText(shownUnit, unit))
        return false;
    // Decimals are counted in the shown text. For "-3.0 dB" the point is at 2 and the first
    // non-digit after it at 4, so there is one decimal and a tolerance of 0.05. If the display
    // shows -3.04 as "-3.0 dB", a typed "-3.04 dB" passes with value -3.04. A display that shows a
    // transformed number fails.
    const size_t point = shown.find('.');
    const size_t digitsAfter =
        point == std::string::npos ? 0 : shown.find_first_not_of("0123456789", point + 1);
    const int decimals =
        point == std::string::npos
            ? 0
            : static_cast<int>((digitsAfter == std::string::npos ? shown.size() : digitsAfter) - point - 1);
    return std::fabs(shownNumber - number) <= 0.5 * std::pow(10., -decimals) + 1e-9 * std::fabs(number);
}

bool IParam::Set(double value) {
    // Non-finite values are refused here because Constrain passes NaN through unchanged.
    if (!std::isfinite(value)) return false;
    mValue.store(Constrain(value), std::memory_order_relaxed);
    return true;
}

bool IParam::SetNormalized(double normalized) { return Set(FromNormalized(normalized)); }

void IParam::SetToDefault() { mValue.store(mDefault, std::memory_order_relaxed); }

double IParam::Constrain(double value) const {
    if (std::isnan(value)) return value;
    // Snapping goes to multiples of the step counted from zero, then clamps: step 0.5 turns 1.3
    // into round(2.6)·0.5 = 1.5.
    if (GetStepped() && mStep > 0.) value = std::round(value / mStep) * mStep;
    return std::clamp(value, mMin, mMax);
}

double IParam::ToNormalized(double value) const {
    // Constrain runs before the shape so a stepped value maps to its snapped position; the clamp
    // absorbs results outside 0..1.
    if (!std::isfinite(value)) return std::nan("");
    return std::clamp(mShape->ValueToNormalized(Constrain(value), *this), 0., 1.);
}

double IParam::FromNormalized(double normalized) const {
    if (!std::isfinite(normalized)) return std::nan("");
    // The position is clamped before mapping, so 1.2 acts as 1.
    return Constrain(mShape->NormalizedToValue(std::clamp(normalized, 0., 1.), *this));
}

const char* IParam::GetDisplayText(double value) const {
    for (const auto& entry : mDisplayTexts)
        if (entry.first == value) return entry.second.c_str();
    return nullptr;
}

const char* IParam::GetDisplayTextAtIdx(int idx, double* value) const {
    if (idx < 0 || idx >= NDisplayTexts()) return nullptr;
    const auto& entry = mDisplayTexts[static_cast<size_t>(idx)];
    if (value) *value = entry.first;
    return entry.second.c_str();
}

std::string IParam::GetDisplayString(double value, bool withDisplayText) const {
    if (withDisplayText) {
        if (const char* text = GetDisplayText(value)) return text;
    }
    if (mDisplayFunc) {
        WDL_String text;
        mDisplayFunc(value, text);
        return text.Get();
    }
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    // std::to_chars ignores the process locale, so a host's locale never turns the point into a comma.
    char buffer[64];
    // Stepped parameters show whole numbers whatever their step.
    const int decimals = GetStepped() ? 0 : decimalsForStep(mStep);
    if (value == 0.) value = 0.;  // no "-0"
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A value too long for the 64-byte buffer in fixed notation, such as 1e300, gives an empty
    // string.
    if (result.ec != std::errc{}) return {};
    std::string shown(buffer, result.ptr);
    // Rounding can still leave a minus on a zero: -0.004 with two decimals prints "-0.00", which
    // holds only '-', '0' and '.', and so loses its sign.
    if (shown == "-0" || shown.find_first_not_of("-0.") == std::string::npos) {
        if (!shown.empty() && shown[0] == '-') shown.erase(0, 1);
    }
    return shown;
}

void IParam::GetDisplay(double value, bool normalized, WDL_String& text, bool withDisplayText) const {
    // A normalised value goes through FromNormalized, so it is shown clamped and constrained.
    if (normalized) value = FromNormalized(value);
    text.Set(GetDisplayString(value, withDisplayText).c_str());
}

void IParam::GetDisplay(WDL_String& text, bool withDisplayText) const {
    GetDisplay(Value(), false, text, withDisplayText);
}

}  // namespace iplug
