#include "host/commands.hpp"

#include <cstdio>
#include <string>

namespace ombrithal::host {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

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
    const uint32_t v = info->version;
    std::snprintf(version, sizeof version, "%u.%u.%u (0x%08X)", (v >> 16) & 0xFFFF, (v >> 8) & 0xFF, v & 0xFF,
                  v);
    std::string channels;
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
    out << padded("#", 4) << padded("Name", 17) << padded("Range", 18) << padded("Default", 10)
        << padded("Unit", 6) << "Value\n";
    for (const auto& p : parameters) {
        const std::string range = number(p.info.minValue) + " .. " + number(p.info.maxValue);
        const std::string unitText = p.info.unitName[0] ? p.info.unitName : "-";
        out << padded(std::to_string(p.id), 4) << padded(p.info.name, 17) << padded(range, 18)
            << padded(number(p.info.defaultValue), 10) << padded(unitText, 6) << p.display << "\n";
    }
    return 0;
}

}  // namespace ombrithal::host
