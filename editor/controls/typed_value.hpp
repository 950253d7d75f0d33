#pragma once

// Values typed by the user into a caption or a knob's entry: a tolerant number reader and the way such a
// value reaches a parameter.

#include <optional>
#include <string_view>

namespace iplug::igraphics {
class IControl;
}

namespace corvandell::controls {

// The first number in text, limited to min..max; none when the text holds no number. Accepts white space
// around it, one sign ('-', '+' or the minus sign U+2212), a point or a comma as the decimal point, and, with
// allowK, a "k" or "K" after it for thousands. Whatever follows the number (a unit) is ignored.
std::optional<double> parseTypedValue(std::string_view text, double min, double max, bool allowK);

namespace typed_value {

// Reads text as a value of the parameter (in its own units and range) and sends it to the host as one
// gesture; every control bound to the parameter then shows the value the parameter took. False, with nothing
// changed, when there is no such parameter or the text holds no number.
bool sendTypedValue(iplug::igraphics::IControl& control, int paramIdx, const char* text, bool allowK);

}  // namespace typed_value
}  // namespace corvandell::controls
