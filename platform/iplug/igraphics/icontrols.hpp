#pragma once

// The stock controls: a filled panel, a line of text, an SVG image, a vector knob and a parameter caption.

#include <string>

#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/ipopup_menu.hpp"
#include "platform/iplug/igraphics/isvg.hpp"

namespace iplug::igraphics {

class IPanelControl : public IControl {
  public:
    IPanelControl(const IRECT& bounds, const IColor& colour, bool drawFrame = false);
    IPanelControl(const IRECT& bounds, const IPattern& pattern, bool drawFrame = false);

    void Draw(IGraphics& g) override;
    const IColor& GetColour() const { return mColour; }

  private:
    IColor mColour;
    bool mDrawFrame;
};

class ITextControl : public IControl {
  public:
    ITextControl(const IRECT& bounds, const char* str = "", const IText& text = DEFAULT_TEXT,
                 const IColor& bgColour = DEFAULT_BGCOLOR, bool setBoundsBasedOnStr = false);

    void Draw(IGraphics& g) override;
    void OnInit() override;
    // Marks the control dirty only when the text changes.
    virtual void SetStr(const char* str);
    const char* GetStr() const { return mStr.c_str(); }
    // How often SetStr was called, changed or not.
    int SetStrCalls() const { return mSetStrCalls; }
    void SetBoundsBasedOnStr();

  protected:
    std::string mStr;
    IColor mBGColour;
    bool mSetBoundsBasedOnStr;
    int mSetStrCalls = 0;
};

class ISVGControl : public IControl {
  public:
    ISVGControl(const IRECT& bounds, const ISVG& svg, bool useLayer = false);

    void Draw(IGraphics& g) override;
    const ISVG& GetSVG() const { return mSVG; }

  private:
    ISVG mSVG;
};

inline constexpr double DEFAULT_GEARING = 4.0;

// A rotary knob dragged vertically. A drag is one host gesture, opened by the first value it sends and closed
// by the release.
class IVKnobControl : public IControl {
  public:
    IVKnobControl(const IRECT& bounds, int paramIdx, const char* label = "",
                  const IVStyle& style = DEFAULT_STYLE, bool valueIsEditable = false,
                  bool valueInWidget = false, float a1 = -135.f, float a2 = 135.f, float aAnchor = -135.f,
                  EDirection direction = EDirection::Vertical, double gearing = DEFAULT_GEARING,
                  float trackSize = 2.f);

    void Draw(IGraphics& g) override;
    virtual void DrawBackground(IGraphics& g);
    virtual void DrawWidget(IGraphics& g);
    virtual void DrawLabel(IGraphics& g);
    virtual void DrawValue(IGraphics& g);
    // The value arc from the anchor to angle; degrees, 0 up, clockwise.
    virtual void DrawIndicatorTrack(IGraphics& g, float angle, float cx, float cy, float radius);
    virtual void DrawPointer(IGraphics& g, float angle, float cx, float cy, float radius);

    void OnResize() override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    // Back to the parameter's default.
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;

    const IRECT& GetWidgetBounds() const { return mWidgetBounds; }
    void SetWidgetBounds(const IRECT& bounds) { mWidgetBounds = bounds; }
    bool GetValueMouseOver() const { return mValueMouseOver; }
    void SetValueMouseOver(bool over) { mValueMouseOver = over; }
    float GetAngle1() const { return mAngle1; }
    float GetAngle2() const { return mAngle2; }
    float GetAnchorAngle() const { return mAnchorAngle; }
    float GetTrackSize() const { return mTrackSize; }
    double GetGearing() const { return mGearing; }
    const IVStyle& GetStyle() const { return mStyle; }
    bool IsPressed() const { return mMouseDown; }
    float AngleForValue(double value) const;

  protected:
    std::string mLabelStr;
    IVStyle mStyle;
    bool mValueIsEditable;
    bool mValueInWidget;
    float mAngle1;
    float mAngle2;
    float mAnchorAngle;
    EDirection mDirection;
    double mGearing;
    float mTrackSize;
    IRECT mWidgetBounds;
    IRECT mLabelBounds;
    IRECT mValueBounds;
    bool mValueMouseOver = false;
    bool mMouseDown = false;
};

// Shows the bound parameter's display text, with its unit label when asked. A click on a parameter with
// named values offers them in a menu.
class ICaptionControl : public ITextControl {
  public:
    ICaptionControl(const IRECT& bounds, int paramIdx, const IText& text = DEFAULT_TEXT,
                    const IColor& bgColour = DEFAULT_BGCOLOR, bool showParamLabel = true);

    void Draw(IGraphics& g) override;
    // Also when the text it would show changed without its value: a display text may depend on more than
    // the value (another parameter, the tempo).
    bool IsDirty() override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnPopupMenuSelection(IPopupMenu* selectedMenu, int valIdx) override;

  protected:
    // The text Draw shows for the control's value: the display text, then the unit label when shown.
    std::string CaptionText() const;
    // The same for a real (not normalised) value of the parameter.
    std::string CaptionText(double value) const;

    bool mShowParamLabel;
    IPopupMenu mMenu;
};

}  // namespace iplug::igraphics
