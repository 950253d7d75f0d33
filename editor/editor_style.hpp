#pragma once

// The editor's fonts and the styles that the frame and the parameter panel share. Sizes in points.

#include "platform/iplug/igraphics/igraphics_structs.hpp"

namespace ombrithal::editor {

inline constexpr const char* kRegularFont = "Roboto-Regular";
inline constexpr const char* kBoldFont = "RobotoCondensed-Bold";

inline constexpr iplug::igraphics::IColor kTextColour(255, 250, 250, 250);
inline constexpr iplug::igraphics::IColor kDimColour(107, 250, 250, 250);
inline constexpr iplug::igraphics::IColor kRingColour(36, 250, 250, 250);
inline constexpr iplug::igraphics::IColor kEntryBackground(255, 30, 30, 30);

// Vertically centred, upright, the framework's entry colours.
inline iplug::igraphics::IText textStyle(const char* font, float size, const iplug::igraphics::IColor& colour,
                                         iplug::igraphics::EAlign align) {
    return iplug::igraphics::IText(size, colour, font, align);
}

// Regular, centred, in the text colour, for typing into: a dark entry with the text colour.
inline iplug::igraphics::IText entryStyle(float size, const iplug::igraphics::IColor& text) {
    return iplug::igraphics::IText(size, text, kRegularFont, iplug::igraphics::EAlign::Center,
                                   iplug::igraphics::EVAlign::Middle, 0.f, kEntryBackground, text);
}

// Every knob's style: the framework's with its switches off, the value track in the accent.
inline iplug::igraphics::IVStyle knobStyle(const iplug::igraphics::IColor& accent,
                                           const iplug::igraphics::IColor& text) {
    using namespace iplug::igraphics;
    IVStyle style = DEFAULT_STYLE;
    style.hideCursor = style.showLabel = style.showValue = style.drawFrame = style.drawShadows = false;
    style.widgetFrac = 0.92f;
    style.colorSpec.mColors[kBG] = COLOR_TRANSPARENT;
    style.colorSpec.mColors[kFG] = IColor(255, 19, 19, 19);
    style.colorSpec.mColors[kPR] = IColor(255, 34, 34, 34);
    style.colorSpec.mColors[kFR] = text;
    style.colorSpec.mColors[kX1] = accent;
    return style;
}

}  // namespace ombrithal::editor
