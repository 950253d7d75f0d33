#pragma once

#include <functional>

#include "editor/controls/typed_caption_control.hpp"

// The Decay caption: shows the decay in seconds and takes typed seconds, which it hands to `setSeconds`
// (limited to minSeconds..maxSeconds) instead of sending them to its parameter as they are.
class DecayCaptionControl : public corvandell::controls::typed_value::TypedCaptionControl {
  public:
    DecayCaptionControl(const iplug::igraphics::IRECT& bounds, int paramIdx,
                        const iplug::igraphics::IText& text, const iplug::igraphics::IText& entryText,
                        double minSeconds, double maxSeconds, std::function<void(double)> setSeconds);
    ~DecayCaptionControl() override;

    void OnTextEntryCompletion(const char* str, int valIdx) override;

    double minSeconds;
    double maxSeconds;
    std::function<void(double)> setSeconds;
};
