/*
 * Takes the decay typed as seconds. An untouched entry only redraws. Any other text is parsed
 * within minSeconds..maxSeconds and handed to setSeconds, and the caption redraws either way.
 */
#include "editor/controls/decay_caption_control.hpp"

#include "editor/controls/typed_value.hpp"

DecayCaptionControl::DecayCaptionControl(const iplug::igraphics::IRECT& bounds, int paramIdx,
                                         const iplug::igraphics::IText& text,
                                         const iplug::igraphics::IText& entryText, double minSeconds,
                                         double maxSeconds, std::function<void(double)> setSeconds)
    : TypedCaptionControl(bounds, paramIdx, text, entryText),
      minSeconds(minSeconds),
      maxSeconds(maxSeconds),
      setSeconds(std::move(setSeconds)) {}

DecayCaptionControl::~DecayCaptionControl() = default;

void DecayCaptionControl::OnTextEntryCompletion(const char* str, int) {
    // Text left as the field opened with it sets nothing, so closing the field unchanged does not
    // resend the value.
    if (asOpened(str)) {
        SetDirty(false);
        return;
    }
    // Escape counts as an empty text: no number, nothing set.
    const auto seconds = corvandell::controls::parseTypedValue(str ? str : "", minSeconds, maxSeconds, false);
    // When parsing yields no value, or no setter was given, the decay stays as it was.
    if (seconds && setSeconds) setSeconds(*seconds);
    SetDirty(false);
}
