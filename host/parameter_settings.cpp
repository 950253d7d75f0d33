/*
 * Turns "Name=value[@seconds]" command-line texts into ParameterSetting records checked against
 * the plug-in's parameter list, and sets a plug-in to a starting point from them.
 * takeStartingArgument sorts a command's arguments into a state path and setting texts.
 * parseParameterSettings parses each text by matching the name without regard to case, splitting
 * off a time, and then trying the parameter's texts, a plain number, or a number with a unit that
 * is kept as text. applyStartingPoint restores the state and then sets each parameter's last
 * untimed setting, with plain values first. Only then does settingValue ask the plug-in to read
 * any unit text.
 */
#include "host/parameter_settings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

#include "platform/audiounit/class_info.hpp"

namespace ombrithal::host {

namespace {

// Lengths must match, so surrounding blanks count; callers trim them first. The unsigned char
// parameters keep tolower defined for bytes above 127.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Only spaces and tabs are trimmed, so "  Decay\t" gives "Decay". An all-blank text gives an empty
// string.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The whole text as a finite number, or nothing.
std::optional<double> number(const std::string& text) {
    // Text after the number rejects "2s". The finiteness check rejects "inf" and "nan", which
    // from_chars accepts.
    const auto leading = leadingNumber(text);
    if (!leading || !leading->rest.empty() || !std::isfinite(leading->value)) return std::nullopt;
    return leading->value;
}

// Whether a value lies on a stepped parameter's steps (Model takes 1, never 1.5).
bool onAStep(const AudioUnitInstance::Parameter& p, double value) {
    // Called only after stepped(p), so step is positive. With minimum 0 and step 1, the value 1.5
    // is 1.5 steps, 0.5 off a whole step, and is refused. The 1e-6 tolerance absorbs rounding.
    const double steps = (value - p.info.minValue) / p.info.step;
    return std::fabs(steps - std::round(steps)) < 1e-6;
}

std::string rangeText(const AudioUnitInstance::Parameter& p) {
    constexpr int kMostStepsListed = 5;
    std::ostringstream s;
    // With minimum 0, maximum 2 and step 1 there are 2 steps, so the text lists "one of 0, 1, 2".
    // At five steps or more only the ends are given, as in "whole numbers from 0 to 10".
    const double steps = stepped(p) ? std::round((p.info.maxValue - p.info.minValue) / p.info.step) : 0.0;
    if (stepped(p) && steps < kMostStepsListed) {
        s << "one of ";
        for (int i = 0; i <= static_cast<int>(steps); ++i)
            s << (i ? ", " : "") << p.info.minValue + i * p.info.step;
    } else {
        if (stepped(p) && p.info.step == 1.0)
            s << "whole numbers from ";
        else if (stepped(p))
            s << "steps of " << p.info.step << " from ";
        s << p.info.minValue << " to " << p.info.maxValue;
    }
    if (!p.texts.empty()) {
        s << ", or";
        for (std::size_t i = 0; i < p.texts.size(); ++i) s << (i ? ", " : " ") << p.texts[i].text;
    }
    return s.str();
}

}  // namespace

bool parseParameterSetting(const std::string& text,
                           const std::vector<AudioUnitInstance::Parameter>& parameters,
                           ParameterSetting& setting, std::string& error) {
    // The setting is reset so that no field from an earlier call survives. The text is kept even
    // on failure.
    setting = ParameterSetting{};
    setting.text = text;
    // The split is at the first '=', so a value may itself contain '='.
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        error = "\"" + text + "\": expected Name=value";
        return false;
    }
    const std::string name = trimmed(text.substr(0, equals));
    std::string value = trimmed(text.substr(equals + 1));

    const auto found =
        std::find_if(parameters.begin(), parameters.end(),
                     [&](const AudioUnitInstance::Parameter& p) { return sameText(p.info.name, name); });
    if (found == parameters.end()) {
        error =
            "\"" + text + "\": no parameter is called \"" + name + "\" (ombrithal-host params lists them)";
        return false;
    }
    const AudioUnitInstance::Parameter& p = *found;
    setting.id = p.id;

    if (const auto at = value.rfind('@'); at != std::string::npos) {
        const auto seconds = number(trimmed(value.substr(at + 1)));
        if (!seconds || *seconds < 0.0) {
            error =
                "\"" + text + "\": the time after @ must be seconds from the start of the input, 0 or more";
            return false;
        }
        setting.atSeconds = *seconds;
        value = trimmed(value.substr(0, at));
    }

    // The texts are tried before numbers, so a text that reads as a number takes the text's value.
    for (const AUValueString& t : p.texts) {
        if (sameText(t.text, value)) {
            setting.value = t.value;
            return true;
        }
    }
    const auto parsed = number(value);
    // The value begins with a number followed by other text, as in "-3dB". No range check is made
    // here; settingValue checks what the plug-in reads.
    if (!parsed && leadingNumber(value)) {
        setting.valueText = value;  // a unit follows: the plug-in reads it when the setting is applied
        return true;
    }
    if (!parsed) {
        error = "\"" + text + "\": \"" + value + "\" is not a value of " + p.info.name + " (" + rangeText(p) +
                ")";
        return false;
    }
    // The range test compares the float, but the step test uses the parsed double.
    const auto asFloat = static_cast<AudioUnitParameterValue>(*parsed);  // the host interface carries floats
    if (asFloat < p.info.minValue || asFloat > p.info.maxValue || (stepped(p) && !onAStep(p, *parsed))) {
        error = "\"" + text + "\": " + p.info.name + " takes " + rangeText(p);
        return false;
    }
    setting.value = asFloat;
    return true;
}

bool parseParameterSettings(const std::vector<std::string>& texts, AudioUnitInstance& unit,
                            std::vector<ParameterSetting>& settings, std::string& error) {
    settings.clear();
    // With no texts, the plug-in is not asked for its parameters.
    if (texts.empty()) return true;
    const auto parameters = unit.parameters();
    for (const std::string& text : texts) {
        ParameterSetting setting;
        // On failure, `settings` keeps the settings parsed before the bad one.
        if (!parseParameterSetting(text, parameters, setting, error)) return false;
        settings.push_back(setting);
    }
    return true;
}

std::optional<LeadingNumber> leadingNumber(const std::string& text) {
    LeadingNumber leading;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars does not take a leading '+', so it is skipped here and left out of `digits`.
    // "+3dB" gives 3, "3" and "dB". Leading blanks still fail.
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, failure] = std::from_chars(begin, end, leading.value);
    if (failure != std::errc{} || stop == begin) return std::nullopt;
    leading.digits.assign(begin, stop);
    leading.rest.assign(stop, end);
    return leading;
}

bool stepped(const AudioUnitInstance::Parameter& p) {
    // Requiring a positive step keeps onAStep and rangeText from dividing by zero.
    return (p.info.flags & kAudioUnitParameterFlag_IsStepped) && p.info.step > 0.0;
}

// Only the name is checked. "Decay=loud" counts as a setting and fails later in parsing, while
// "take=1.wav" is a file name unless a parameter is called "take".
bool isSettingText(const std::string& text, const std::vector<AudioUnitInstance::Parameter>& parameters) {
    const auto equals = text.find('=');
    if (equals == std::string::npos) return false;
    const std::string name = trimmed(text.substr(0, equals));
    return std::any_of(parameters.begin(), parameters.end(),
                       [&](const AudioUnitInstance::Parameter& p) { return sameText(p.info.name, name); });
}

std::string misspeltSettingText(const std::string& text,
                                const std::vector<AudioUnitInstance::Parameter>& parameters) {
    ParameterSetting setting;
    std::string error;
    // The parse runs only for its message. For text that no parameter matches, it stops at the
    // missing '=' or the name lookup: "Decy=2" gives the "no parameter is called" message,
    // followed by the hint.
    parseParameterSetting(text, parameters, setting, error);
    return error + "; a file name with = in it goes after --";
}

bool takeStartingArgument(const std::vector<std::string>& args, std::size_t& i,
                          const std::vector<AudioUnitInstance::Parameter>& parameters,
                          StartingArguments& start) {
    const std::string& a = args[i];
    // "--state" as the last argument is not taken and is left for the caller to refuse.
    if (a == "--state" && i + 1 < args.size()) {
        start.statePath = args[++i];
        return true;
    }
    if (isSettingText(a, parameters)) {
        start.settingTexts.push_back(a);
        return true;
    }
    return false;
}

bool restoreState(AudioUnitInstance& unit, const std::vector<uint8_t>& state, std::string& error) {
    audiounit::ClassInfo info;
    // The raw bytes go under the key "data" of a ClassInfo, whose encoding the plug-in receives.
    // Any status other than noErr is reported as a damaged state.
    info.setData("data", state.data(), state.size());
    if (const OSStatus s = unit.setClassInfo(info.encode()); s != noErr) {
        error = "the plug-in refused the state as damaged (status " + std::to_string(s) + ")";
        return false;
    }
    return true;
}

std::string statusText(const char* what, OSStatus status) {
    return std::string(what) + " failed (status " + std::to_string(status) + ")";
}

bool refuseTimes(const std::vector<ParameterSetting>& settings, const std::string& where,
                 std::string& error) {
    for (const ParameterSetting& s : settings) {
        // The first timed setting, in the order given, refuses the whole list.
        if (s.atSeconds) {
            error = "\"" + s.text + "\": " + where + " has no times";
            return false;
        }
    }
    return true;
}

bool settingValue(AudioUnitInstance& unit, const ParameterSetting& setting, AudioUnitParameterValue& value,
                  std::string& error) {
    if (setting.valueText.empty()) {
        value = setting.value;
        return true;
    }
    // The list is fetched now for the parameter's name and range in the message. A parameter id
    // the plug-in no longer lists is an error.
    const auto parameters = unit.parameters();
    const auto p = std::find_if(parameters.begin(), parameters.end(),
                                [&](const AudioUnitInstance::Parameter& q) { return q.id == setting.id; });
    if (p == parameters.end()) {
        error = "\"" + setting.text + "\": the plug-in no longer lists the parameter";
        return false;
    }
    // The range check applies to what the plug-in reads from the text, so a unit value beyond the
    // ends fails here rather than in parsing.
    const auto read = unit.valueFromText(setting.id, setting.valueText);
    if (!read || *read < p->info.minValue || *read > p->info.maxValue) {
        // The ends as the plug-in shows them tell what a value with a unit may be ("0.10 s to 16.00 s").
        error = "\"" + setting.text + "\": \"" + setting.valueText + "\" is not a value of " + p->info.name +
                " (" + rangeText(*p) + "; shown as " + unit.displayText(p->id, p->info.minValue) + " to " +
                unit.displayText(p->id, p->info.maxValue) + ")";
        return false;
    }
    value = *read;
    return true;
}

bool applyStartingPoint(AudioUnitInstance& unit, const std::vector<uint8_t>* state,
                        const std::vector<ParameterSetting>& settings, std::string& error) {
    // The state goes first so that the settings override it.
    if (state && !restoreState(unit, *state, error)) return false;
    std::vector<const ParameterSetting*> last;  // each parameter's last setting, in the order given
    // Walking backward keeps each parameter's last untimed setting, and inserting at the front
    // restores the order given. "Mix=1 Decay=2s Mix=3" gives [Decay=2s, Mix=3].
    for (auto s = settings.rbegin(); s != settings.rend(); ++s) {
        if (s->atSeconds) continue;
        if (std::none_of(last.begin(), last.end(), [&](const ParameterSetting* t) { return t->id == s->id; }))
            last.insert(last.begin(), &*s);
    }
    // The partition is stable, so [Decay=2s, Mix=3] becomes [Mix=3, Decay=2s]: both groups keep
    // their order.
    std::stable_partition(last.begin(), last.end(),
                          [](const ParameterSetting* s) { return s->valueText.empty(); });
    for (const ParameterSetting* s : last) {
        AudioUnitParameterValue value = 0.0f;
        if (!settingValue(unit, *s, value, error)) return false;
        // The first refused setting stops the loop, and the parameters set before it stay set.
        if (const OSStatus st = unit.setParameter(s->id, value); st != noErr) {
            error = "\"" + s->text + "\": " + statusText("setting the parameter", st);
            return false;
        }
    }
    return true;
}

}  // namespace ombrithal::host
