#pragma once

#include <functional>
#include <vector>

#include "platform/iplug/igraphics/igraphics_structs.hpp"
#include "platform/iplug/lifetime.hpp"

namespace iplug {
class IParam;
}

namespace iplug::igraphics {

class IGraphics;
class IGEditorDelegate;
class IPopupMenu;

inline constexpr int kNoParameter = -1;
inline constexpr int kNoValIdx = -1;  // "every value" where a value index is asked for
inline constexpr int kNoTag = -1;

// A rectangle of the editor that draws itself and may take mouse, menu and text-entry events. Controls live
// on the main thread; once attached, the graphics owns them.
class IControl {
  public:
    using IActionFunction = std::function<void(IControl*)>;

    explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction action = nullptr);
    IControl(const IRECT& bounds, const std::vector<int>& params, IActionFunction action = nullptr);
    virtual ~IControl();
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
    virtual void OnMouseUp(float x, float y, const IMouseMod& mod);
    virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
    // Arrives in place of the second press of a double-click.
    virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    // Repeated with the position while the pointer moves over the control.
    virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
    virtual void OnMouseOut();
    // A null menu means the menu was dismissed without a choice.
    virtual void OnPopupMenuSelection(IPopupMenu* selectedMenu, int valIdx);
    // A null text means the entry was cancelled (Escape).
    virtual void OnTextEntryCompletion(const char* str, int valIdx);
    virtual void OnResize();
    virtual void OnAttached();
    virtual void OnInit();

    virtual void Draw(IGraphics& g) = 0;
    virtual bool IsDirty();
    // With the action the value also goes to the bound parameter(s) and the action function runs.
    virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
    virtual void SetClean();
    virtual bool IsHit(float x, float y) const;
    virtual void Hide(bool hide);
    virtual void SetDisabled(bool disable);
    virtual void SetText(const IText& text);

    // Shows a value that came from the plug-in, without sending it back.
    virtual void SetValueFromDelegate(double value, int valIdx = 0);
    virtual void SetValueFromUserInput(double value, int valIdx = 0);
    virtual void SetValueToDefault(int valIdx = kNoValIdx);
    virtual void SetValue(double value, int valIdx = 0);
    double GetValue(int valIdx = 0) const;
    int NVals() const { return static_cast<int>(mVals.size()); }

    int GetParamIdx(int valIdx = 0) const;
    void SetParamIdx(int paramIdx, int valIdx = 0);
    bool LinkedToParam(int paramIdx) const;  // the value index bound to paramIdx, or -1 (as bool: any)
    int GetValIdxForParam(int paramIdx) const;
    const IParam* GetParam(int valIdx = 0) const;

    const IRECT& GetRECT() const { return mRECT; }
    void SetRECT(const IRECT& bounds) { mRECT = bounds; }
    const IRECT& GetTargetRECT() const { return mTargetRECT; }
    void SetTargetRECT(const IRECT& bounds) { mTargetRECT = bounds; }
    void SetTargetAndDrawRECTs(const IRECT& bounds) { mRECT = mTargetRECT = bounds; }

    bool IsHidden() const { return mHide; }
    bool IsDisabled() const { return mDisabled; }
    bool GetIgnoreMouse() const { return mIgnoreMouse; }
    void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
    bool GetMouseIsOver() const { return mMouseIsOver; }
    void SetMouseIsOver(bool over) { mMouseIsOver = over; }
    void ClearMouseOver() { mMouseIsOver = false; }
    bool GetWantsMouseWheel() const { return true; }

    const IBlend& GetBlend() const { return mBlend; }
    void SetBlend(const IBlend& blend) {
        mBlend = blend;
        SetDirty(false);
    }
    const IText& GetText() const { return mText; }
    int GetTextEntryLength() const { return mTextEntryLength; }
    void SetTextEntryLength(int length) { mTextEntryLength = length; }

    int GetTag() const { return mTag; }
    const char* GetGroup() const { return mGroup.c_str(); }
    void SetActionFunction(IActionFunction action) { mActionFunc = std::move(action); }
    IActionFunction GetActionFunction() const { return mActionFunc; }

    // Null until the control is attached.
    IGraphics* GetUI() const { return mGraphics; }
    // Tells a handler that shows a message box (or calls what may) whether this control still exists
    // afterwards: the host may close the editor, and the controls with it, while the box shows.
    iplug::Lifetime::Watch GetWatch() const { return mLifetime.GetWatch(); }
    IGEditorDelegate* GetDelegate() const;

    // Host gestures opened through these are closed when the control goes away mid-gesture. Values a control
    // sends while it holds the mouse open one for themselves; the release closes it.
    void BeginInformHostOfParamChange(int valIdx = 0);
    void EndInformHostOfParamChange(int valIdx = 0);
    bool HasOpenGesture() const { return !mOpenGestures.empty(); }

    // Framework use: attaching and detaching.
    void SetGraphics(IGraphics* graphics, int tag, const char* group);

  protected:
    struct Val {
        int paramIdx = kNoParameter;
        double value = 0.0;
    };

    IRECT mRECT;
    IRECT mTargetRECT;
    IBlend mBlend;
    IText mText;
    bool mMouseIsOver = false;
    bool mHide = false;
    bool mDisabled = false;
    bool mIgnoreMouse = false;
    bool mDirty = true;
    int mTextEntryLength = 256;
    std::vector<Val> mVals;
    IActionFunction mActionFunc;

  private:
    void SendValuesToDelegate(int valIdx);
    void EndOpenGestures();

    iplug::Lifetime mLifetime;
    IGraphics* mGraphics = nullptr;
    int mTag = kNoTag;
    std::string mGroup;
    std::vector<int> mOpenGestures;  // parameter indices
};

}  // namespace iplug::igraphics
