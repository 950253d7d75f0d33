/*
 * Holds a control's values and parameter bindings, and routes edits between the control, its
 * graphics and the editor delegate. Each value slot pairs a parameter index with a normalised
 * value. SetDirty with the action sends the values through SendValuesToDelegate, which opens a
 * host gesture while the control holds the mouse and echoes the stored value to the other bound
 * controls. Open gestures are tracked by parameter index so each gets one begin and one end, and
 * any still open are ended when the control is detached or destroyed.
 */
#include "platform/iplug/igraphics/icontrol.hpp"

#include <algorithm>
#include <cmath>

#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"

namespace iplug::igraphics {

IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction action)
    : mRECT(bounds), mTargetRECT(bounds), mVals(1), mActionFunc(std::move(action)) {
    mVals[0].paramIdx = paramIdx;
}

IControl::IControl(const IRECT& bounds, const std::vector<int>& params, IActionFunction action)
    : mRECT(bounds), mTargetRECT(bounds), mActionFunc(std::move(action)) {
    for (int p : params) mVals.push_back(Val{p, 0.0});
    // Keeps at least one slot, so value index 0 is valid even for an empty list.
    if (mVals.empty()) mVals.resize(1);
}

// Gestures still open mid-drag are ended so every begin the host received gets its end.
IControl::~IControl() { EndOpenGestures(); }

void IControl::OnMouseDown(float, float, const IMouseMod&) {}
void IControl::OnMouseUp(float, float, const IMouseMod&) {}
void IControl::OnMouseDrag(float, float, float, float, const IMouseMod&) {}
// By default a double-click acts as a second press.
void IControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }
void IControl::OnMouseWheel(float, float, const IMouseMod&, float) {}

void IControl::OnMouseOver(float, float, const IMouseMod&) {
    if (!mMouseIsOver) {
        mMouseIsOver = true;
        SetDirty(false);
    }
}

void IControl::OnMouseOut() {
    if (mMouseIsOver) {
        mMouseIsOver = false;
        SetDirty(false);
    }
}

void IControl::OnPopupMenuSelection(IPopupMenu*, int) {}
void IControl::OnTextEntryCompletion(const char*, int) {}
void IControl::OnResize() {}
void IControl::OnAttached() {}
void IControl::OnInit() {}

bool IControl::IsDirty() { return mDirty; }

void IControl::SetDirty(bool triggerAction, int valIdx) {
    mDirty = true;
    if (!triggerAction) return;
    SendValuesToDelegate(valIdx);
    if (mActionFunc) mActionFunc(this);
}

void IControl::SetClean() { mDirty = false; }

bool IControl::IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }

void IControl::Hide(bool hide) {
    if (mHide != hide) {
        mHide = hide;
        if (mGraphics) mGraphics->RequestFullRedraw();  // what was under it shows again
    }
    SetDirty(false);
}

void IControl::SetDisabled(bool disable) {
    mDisabled = disable;
    SetDirty(false);
}

void IControl::SetText(const IText& text) {
    mText = text;
    SetDirty(false);
}

void IControl::SetValueFromDelegate(double value, int valIdx) {
    // An out-of-range slot is ignored and nothing is marked dirty.
    if (valIdx < 0 || valIdx >= NVals()) return;
    SetValue(value, valIdx);
    SetDirty(false);
}

void IControl::SetValueFromUserInput(double value, int valIdx) {
    if (valIdx < 0 || valIdx >= NVals()) return;
    SetValue(value, valIdx);
    SetDirty(true, valIdx);
}

void IControl::SetValueToDefault(int valIdx) {
    for (int i = 0; i < NVals(); ++i) {
        // kNoValIdx selects every slot; a slot with no parameter keeps its value.
        if (valIdx != kNoValIdx && i != valIdx) continue;
        if (const IParam* param = GetParam(i)) SetValue(param->GetDefault(true), i);
    }
    // With the action, so the defaults reach the host and the action function runs.
    SetDirty(true, valIdx);
}

void IControl::SetValue(double value, int valIdx) {
    // Non-finite values are dropped; others are clamped, so 1.3 stores 1.0 and -0.2 stores 0.0.
    if (valIdx < 0 || valIdx >= NVals() || !std::isfinite(value)) return;
    mVals[static_cast<size_t>(valIdx)].value = std::clamp(value, 0.0, 1.0);
}

double IControl::GetValue(int valIdx) const {
    if (valIdx < 0 || valIdx >= NVals()) return 0.0;
    return mVals[static_cast<size_t>(valIdx)].value;
}

int IControl::GetParamIdx(int valIdx) const {
    if (valIdx < 0 || valIdx >= NVals()) return kNoParameter;
    return mVals[static_cast<size_t>(valIdx)].paramIdx;
}

void IControl::SetParamIdx(int paramIdx, int valIdx) {
    if (valIdx >= 0 && valIdx < NVals()) mVals[static_cast<size_t>(valIdx)].paramIdx = paramIdx;
}

bool IControl::LinkedToParam(int paramIdx) const { return GetValIdxForParam(paramIdx) >= 0; }

int IControl::GetValIdxForParam(int paramIdx) const {
    // A negative index such as kNoParameter never matches, so unbound slots are never found.
    if (paramIdx < 0) return -1;
    for (int i = 0; i < NVals(); ++i)
        if (mVals[static_cast<size_t>(i)].paramIdx == paramIdx) return i;
    return -1;
}

const IParam* IControl::GetParam(int valIdx) const {
    IGEditorDelegate* delegate = GetDelegate();
    int idx = GetParamIdx(valIdx);
    if (!delegate || idx < 0) return nullptr;
    return delegate->GetParam(idx);
}

// Reached through the graphics, so null until the control is attached.
IGEditorDelegate* IControl::GetDelegate() const { return mGraphics ? &mGraphics->GetDelegate() : nullptr; }

void IControl::BeginInformHostOfParamChange(int valIdx) {
    IGEditorDelegate* delegate = GetDelegate();
    int idx = GetParamIdx(valIdx);
    // Nothing opens without a delegate or for an index the delegate does not have.
    if (!delegate || idx < 0 || !GetParam(valIdx)) return;
    if (std::find(mOpenGestures.begin(), mOpenGestures.end(), idx) != mOpenGestures.end())
        return;  // one begin per gesture
    mOpenGestures.push_back(idx);
    delegate->BeginInformHostOfParamChangeFromUI(idx);
}

void IControl::EndInformHostOfParamChange(int valIdx) {
    int idx = GetParamIdx(valIdx);
    auto it = std::find(mOpenGestures.begin(), mOpenGestures.end(), idx);
    // An end for a parameter this control never began is not passed to the host.
    if (it == mOpenGestures.end()) return;
    mOpenGestures.erase(it);
    if (IGEditorDelegate* delegate = GetDelegate()) delegate->EndInformHostOfParamChangeFromUI(idx);
}

void IControl::EndOpenGestures() {
    IGEditorDelegate* delegate = GetDelegate();
    for (int idx : mOpenGestures)
        if (delegate) delegate->EndInformHostOfParamChangeFromUI(idx);
    mOpenGestures.clear();
}

void IControl::SetGraphics(IGraphics* graphics, int tag, const char* group) {
    // Gestures end before mGraphics changes, because the delegate is reached through the graphics
    // being left.
    if (!graphics) EndOpenGestures();
    mGraphics = graphics;
    mTag = tag;
    mGroup = group ? group : "";
}

void IControl::SendValuesToDelegate(int valIdx) {
    IGEditorDelegate* delegate = GetDelegate();
    if (!delegate) return;
    for (int i = 0; i < NVals(); ++i) {
        if (valIdx != kNoValIdx && i != valIdx) continue;
        int idx = mVals[static_cast<size_t>(i)].paramIdx;
        // A slot with no parameter, or one the delegate does not have, sends nothing.
        if (idx < 0 || !GetParam(i)) continue;
        // Values sent while the control holds the mouse belong to one host gesture, which the release ends.
        if (mGraphics->GetCapturedControl() == this) BeginInformHostOfParamChange(i);
        // BeginInformHostOfParamChange skips a parameter already open, so the many values of one
        // drag open a single gesture.
        delegate->SendParameterValueFromUI(idx, mVals[static_cast<size_t>(i)].value);
        // The other controls bound to the parameter show what it took (a caption follows its knob).
        if (const IParam* param = GetParam(i))
            mGraphics->SetControlValueFromDelegate(idx, param->GetNormalized(), this);
    }
}

}  // namespace iplug::igraphics
