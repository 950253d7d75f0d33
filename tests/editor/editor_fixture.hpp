#pragma once

// The plug-in with its host gestures logged and its tempo settable, and its editor opened without a window.

#include <cstdint>
#include <string>
#include <vector>

#include "../plugin/audio_fixture.hpp"
#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"

namespace ombrithal::testing {

class LoggedPlug : public AudioPlug {
  public:
    // "begin 4", "value 4", "end 4", in order, as the host receives them.
    std::vector<std::string> gestures;

    void BeginInformHostOfParamChange(int paramIdx) override {
        gestures.push_back("begin " + std::to_string(paramIdx));
        AudioPlug::BeginInformHostOfParamChange(paramIdx);
    }
    void InformHostOfParamChange(int paramIdx, double normalized) override {
        gestures.push_back("value " + std::to_string(paramIdx));
        AudioPlug::InformHostOfParamChange(paramIdx, normalized);
    }
    void EndInformHostOfParamChange(int paramIdx) override {
        gestures.push_back("end " + std::to_string(paramIdx));
        AudioPlug::EndInformHostOfParamChange(paramIdx);
    }

    iplug::igraphics::IGraphicsHeadless* open(float platformScale = 1.f) {
        auto* ui = dynamic_cast<iplug::igraphics::IGraphicsHeadless*>(iplug::igraphics::OpenEditor(*this));
        if (ui && platformScale != 1.f) ui->SetPlatformWindowScale(platformScale);
        return ui;
    }
    void close() { iplug::igraphics::CloseEditor(*this); }
    double value(int idx) const { return GetParam(idx)->Value(); }
    // The state as a host saves it: the class-info property.
    std::vector<std::uint8_t> classInfo() {
        std::uint32_t size = 0;
        std::uint8_t writable = 0;
        iplug::IPlugAU::DoGetPropertyInfo(this, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &size,
                                          &writable);
        std::vector<std::uint8_t> bytes(size);
        iplug::IPlugAU::DoGetProperty(this, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                      bytes.data(), &size);
        return bytes;
    }
};

}  // namespace ombrithal::testing
