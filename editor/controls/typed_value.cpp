/*
 * Reads a typed number by hand, character by character, and carries it to a parameter.
 * parseTypedValue scans space, one sign, integer digits, an optional fraction and an optional
 * thousands suffix, then clamps the result. sendTypedValue finds the parameter through the
 * control's delegate and parses within its range. It then sends the normalised value inside a
 * begin/end gesture and pushes the value the parameter took back to the UI.
 */
#include "editor/controls/typed_value.hpp"

#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"
#include "platform/iplug/iparam.hpp"

namespace corvandell::controls {

namespace {

// The minus sign U+2212 in UTF-8.
constexpr std::string_view kMinusSign = "\xE2\x88\x92";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

void skipSpace(std::string_view text, size_t& at) {
    while (at < text.size() && isSpace(text[at])) ++at;
}

}  // namespace

std::optional<double> parseTypedValue(std::string_view text, double min, double max, bool allowK) {
    size_t at = 0;
    skipSpace(text, at);
    if (at == text.size()) return std::nullopt;

    bool negative = false;
    // Only one sign is read: in "--5" the second '-' is not a digit, so no number is found.
    if (text[at] == '-' || text[at] == '+') {
        negative = text[at] == '-';
        ++at;
    } else if (text.substr(at).starts_with(kMinusSign)) {
        negative = true;
        at += kMinusSign.size();
    }
    // Space between the sign and the digits is allowed, so "- 5" reads −5.
    skipSpace(text, at);
    if (at == text.size()) return std::nullopt;

    bool anyDigit = false;
    double value = 0.0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        value = value * 10.0 + (text[at] - '0');
        anyDigit = true;
    }
    // "5." and ".5" both count, but a lone "." holds no digit and reads as none.
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        double weight = 0.1;
        for (; at < text.size() && isDigit(text[at]); ++at) {
            value += (text[at] - '0') * weight;
            weight *= 0.1;
            anyDigit = true;
        }
    }
    if (!anyDigit) return std::nullopt;

    skipSpace(text, at);
    // The suffix may follow space, and a unit may follow the suffix, so "2.5 kHz" reads 2500.
    if (allowK && at < text.size() && (text[at] == 'k' || text[at] == 'K')) value *= 1000.0;

    // The sign goes on before clamping, so "-5" with a min of 0 reads 0.
    if (negative) value = -value;
    if (value < min) value = min;
    if (value > max) value = max;
    return value;
}

namespace typed_value {

bool sendTypedValue(iplug::igraphics::IControl& control, int paramIdx, const char* text, bool allowK) {
    if (paramIdx < 0 || text == nullptr) return false;
    iplug::igraphics::IGEditorDelegate* delegate = control.GetDelegate();
    const iplug::IParam* param = delegate ? delegate->GetParam(paramIdx) : nullptr;
    if (param == nullptr) return false;
    std::optional<double> value = parseTypedValue(text, param->GetMin(), param->GetMax(), allowK);
    if (!value) return false;

    delegate->BeginInformHostOfParamChangeFromUI(paramIdx);
    delegate->SendParameterValueFromUI(paramIdx, param->ToNormalized(*value));
    delegate->EndInformHostOfParamChangeFromUI(paramIdx);

    // What the parameter took (snapped, limited) is what every control bound to it shows.
    if (iplug::igraphics::IGraphics* ui = control.GetUI())
        ui->SetControlValueFromDelegate(paramIdx, param->ToNormalized(param->Value()));
    return true;
}

}  // namespace typed_value
}  // namespace corvandell::controls
