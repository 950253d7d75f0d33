/*
 * Reports on an already open instance as text, for the host's info, parameter-table and
 * parameter-name commands, each returning a process exit status. The info report first prepares
 * the unit at kReportSampleRate and kReportBlock, so latency and tail are read as a host about to
 * play would see them. The parameter table works out each parameter's unit by asking the plug-in
 * to display both ends of its range and parsing the number and unit it shows. It then says what a
 * bare `Name=<number>` would set: a list place, a whole number, a unit, or a scale.
 */
#include "host/commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "host/parameter_settings.hpp"

namespace ombrithal::host {

namespace {

// %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", 20000 gives "20000",
// 1e6 gives "1e+06".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Pads on the right and never cuts, so a text longer than its column pushes the rest of that row
// along.
std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// A text the plug-in shows for a value, split into its number and its unit ("-3.0 dB": -3 and "dB").
struct Shown {
    double number = 0.0;
    std::string unit;
    double halfLastDigit = 0.0;  // the rounding of the number as shown
};

// The count of decimals in the digits sets how finely the number was rounded: "-3.0" has one
// decimal, giving 0.05, and "12" has none, giving 0.5.
std::optional<Shown> shownNumber(const std::string& text) {
    const auto leading = leadingNumber(text);
    if (!leading) return std::nullopt;
    Shown shown;
    shown.number = leading->value;
    const auto point = leading->digits.find('.');
    const int decimals =
        point == std::string::npos ? 0 : static_cast<int>(leading->digits.size() - point - 1);
    shown.halfLastDigit = 0.5 * std::pow(10.0, -decimals);
    shown.unit = leading->rest;
    // Leading spaces are dropped so " dB" and "dB" compare equal in unitOf.
    shown.unit.erase(0, shown.unit.find_first_not_of(' '));
    return shown;
}

// The unit a parameter's numbers are in: its label, else the unit its display shows with the same numbers
// at both ends of the range ("dB" for Output). Empty when the display shows something else (Decay's seconds
// are not its numbers).
std::string unitOf(const AudioUnitInstance& unit, const AudioUnitInstance::Parameter& p) {
    // A label the plug-in gives wins over anything read from its display.
    if (p.info.unitName[0]) return p.info.unitName;
    std::string common;
    // Both ends must show a number within rounding of the end itself, plus 1e-9 for float error,
    // and the same non-empty unit. If -60 shows "-60.0 dB" the difference 0 is within 0.05. If 1
    // showed "10.0 s" the gap of 9 would return empty.
    for (const AudioUnitParameterValue end : {p.info.minValue, p.info.maxValue}) {
        const auto shown = shownNumber(unit.displayText(p.id, end));
        if (!shown || shown->unit.empty() || std::fabs(shown->number - end) > shown->halfLastDigit + 1e-9)
            return {};
        if (!common.empty() && common != shown->unit) return {};
        common = shown->unit;
    }
    return common;
}

std::string unitWord(const std::string& unit) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"ms", "milliseconds"}, {"s", "seconds"}, {"dB", "decibels"}, {"%", "percent"}, {"Hz", "hertz"}};
    for (const auto& [symbol, word] : kWords)
        if (unit == symbol) return word;
    return unit;
}

// What `Name=<number>` sets, in a few words.
std::string bareNumberMeaning(const AudioUnitInstance& unit, const AudioUnitInstance::Parameter& p,
                              const std::string& unitText) {
    constexpr std::size_t kMostTextsSpelt = 4;
    const bool isStepped = stepped(p);
    // Counts the values a stepped range holds: 0 to 3 by 1 gives lround(3) + 1 = 4.
    const auto steps =
        isStepped
            ? static_cast<std::size_t>(std::lround((p.info.maxValue - p.info.minValue) / p.info.step)) + 1
            : 0;
    // Texts are spelt out only when there is one for every step; a count that differs falls
    // through to "a whole number".
    if (isStepped && !p.texts.empty() && p.texts.size() == steps) {
        // With more than four texts the row would grow too long, so only the range of places is
        // given.
        if (steps > kMostTextsSpelt)
            return "its place in the list, " + number(p.info.minValue) + " to " + number(p.info.maxValue);
        std::string list;
        for (const AUValueString& t : p.texts)
            list += (list.empty() ? "" : ", ") + number(t.value) + " " + t.text;
        return list;
    }
    if (isStepped) return "a whole number";
    if (!unitText.empty()) return unitWord(unitText);
    // Shown in a unit its numbers are not in: a scale, and the plug-in may read a value in the shown unit.
    const AudioUnitParameterValue one = std::clamp(1.0f, p.info.minValue, p.info.maxValue);
    const auto shown = shownNumber(unit.displayText(p.id, one));
    if (!shown || shown->unit.empty()) return "the value as shown";
    std::string meaning = "a scale: " + number(one) + " shows as " + unit.displayText(p.id, one) + " now";
    // The example with the shown unit is offered only when the plug-in reads back the number and
    // unit it showed.
    if (unit.valueFromText(p.id, number(shown->number) + shown->unit))
        meaning += std::string("; ") + p.info.name + "=2" + shown->unit + " sets " + unitWord(shown->unit);
    return meaning;
}

}  // namespace

// The highest byte comes first and any byte outside printable ASCII becomes '?', so 0x41424344
// gives "ABCD".
std::string fourCharText(uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>((code >> (8 * (3 - i))) & 0xFF);
        text[static_cast<size_t>(i)] = (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

int printInfo(AudioUnitInstance& unit, std::ostream& out, std::ostream& err) {
    const auto info = unit.componentInfo();
    if (!info) {
        err << "the plug-in does not describe itself\n";
        return 1;
    }
    // Prepared as a host would before playing, so the tail is the one the plug-in reports then.
    OSStatus status = unit.setStreamFormat(2, 2, kReportSampleRate);
    // Each step runs only while the ones before succeeded; the first failing status is the one
    // reported.
    if (status == noErr) status = unit.setMaximumFrames(kReportBlock);
    if (status == noErr) status = unit.initialize();
    if (status == noErr) status = unit.reset();
    if (status != noErr) {
        err << "the plug-in could not be prepared (status " << status << ")\n";
        return 1;
    }
    const auto latency = unit.latencySamples();
    const auto tail = unit.tailSamples();

    char version[64];
    // Major takes the top 16 bits, minor and bugfix a byte each: 0x00010203 prints "1.2.3
    // (0x00010203)".
    const uint32_t v = info->version;
    std::snprintf(version, sizeof version, "%u.%u.%u (0x%08X)", (v >> 16) & 0xFFFF, (v >> 8) & 0xFF, v & 0xFF,
                  v);
    std::string channels;
    // Each supported configuration prints as input-output, separated by spaces: "1-2 2-2".
    for (const auto& c : unit.channelConfigurations())
        channels += std::string(channels.empty() ? "" : " ") + std::to_string(c.inChannels) + "-" +
                    std::to_string(c.outChannels);

    out << "Name:          " << info->name << "\n";
    out << "Maker:         " << info->manufacturerName << "\n";
    out << "Version:       " << version << "\n";
    out << "Type:          " << fourCharText(info->description.componentType) << "\n";
    out << "Subtype:       " << fourCharText(info->description.componentSubType) << "\n";
    out << "Manufacturer:  " << fourCharText(info->description.componentManufacturer) << "\n";
    out << "Channels:      " << channels << "\n";
    // "?" stands where the plug-in gives no latency or tail.
    out << "Latency:       " << (latency ? std::to_string(*latency) : std::string("?")) << " samples\n";
    out << "Tail:          " << (tail ? std::to_string(*tail) : std::string("?")) << " samples at "
        << number(kReportSampleRate) << " Hz\n";
    unit.uninitialize();
    return 0;
}

int printParams(AudioUnitInstance& unit, std::ostream& out, std::ostream& err) {
    const auto parameters = unit.parameters();
    if (parameters.empty()) {
        err << "the plug-in lists no parameters\n";
        return 1;
    }
    // Header widths match the row widths below so columns line up while no cell outruns its width.
    out << padded("#", 4) << padded("Name", 17) << padded("Range", 18) << padded("Default", 10)
        << padded("Unit", 6) << padded("Value", 10) << "A bare number is\n";
    for (const auto& p : parameters) {
        const std::string range = number(p.info.minValue) + " .. " + number(p.info.maxValue);
        const std::string unitText = unitOf(unit, p);
        out << padded(std::to_string(p.id), 4) << padded(p.info.name, 17) << padded(range, 18)
            << padded(number(p.info.defaultValue), 10) << padded(unitText.empty() ? "-" : unitText, 6)
            << padded(p.display, 10) << bareNumberMeaning(unit, p, unitText) << "\n";
    }
    return 0;
}

int printParamNames(AudioUnitInstance& unit, std::ostream& out, std::ostream& err) {
    const auto parameters = unit.parameters();
    if (parameters.empty()) {
        err << "the plug-in lists no parameters\n";
        return 1;
    }
    // Names go out bare, with no ids or padding, one to a line.
    for (const auto& p : parameters) out << p.info.name << "\n";
    return 0;
}

}  // namespace ombrithal::host
