/*
 * Implements the logging fixtures: HostLog records each begin, value and end a control sends
 * toward the host and each resize it is asked to constrain, while still passing values on so
 * parameters change; ProbeControl appends one text line for each mouse, menu and entry event it
 * gets and counts its draws and dirty polls.
 */
#include "graphics_fixtures.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/iplug/iparam.hpp"

namespace igraphics_test {

namespace {

// Writes the event and its point to one decimal, as "down 10.0 10.0", which the tests compare
// literally; text past the 96-byte buffer is cut.
std::string Format(const char* what, float x, float y) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %.1f %.1f", what, static_cast<double>(x), static_cast<double>(y));
    return text;
}

}  // namespace

// Always at least four parameters, so HostLog(2) still gets four; only the first four are set up
// here.
HostLog::HostLog(int nParams) : IGEditorDelegate(std::max(nParams, 4)) {
    GetParam(0)->InitDouble("Gain", 0., -12., 12., 0.1, "dB");
    GetParam(1)->InitBool("Switch", false);
    GetParam(2)->InitEnum("Shape", 0, {"Round", "Square", "Saw"});
    GetParam(3)->InitDouble("Amount", 0.5, 0., 1., 0.001);
}

void HostLog::BeginInformHostOfParamChangeFromUI(int paramIdx) {
    events.push_back("begin " + std::to_string(paramIdx));
}

void HostLog::EndInformHostOfParamChangeFromUI(int paramIdx) {
    events.push_back("end " + std::to_string(paramIdx));
}

void HostLog::SendParameterValueFromUI(int paramIdx, double normalized) {
    events.push_back("value " + std::to_string(paramIdx));
    values.push_back(normalized);
    // Forwards after logging so the parameter really takes the value; tests read GetParam
    // afterwards.
    IGEditorDelegate::SendParameterValueFromUI(paramIdx, normalized);
}

// Counts the call and accepts the size unchanged.
bool HostLog::ConstrainEditorResize(int&, int&) const {
    ++constrainCalls;
    return true;
}

void ProbeControl::Draw(IGraphics& g) {
    ++draws;
    g.FillRect(colour, mRECT, &mBlend);
}

// Counts every poll, hidden controls included, then answers as the base does.
bool ProbeControl::IsDirty() {
    ++dirtyPolls;
    return IControl::IsDirty();
}

void ProbeControl::OnMouseDown(float x, float y, const IMouseMod&) { log->push_back(Format("down", x, y)); }
void ProbeControl::OnMouseUp(float x, float y, const IMouseMod&) { log->push_back(Format("up", x, y)); }

void ProbeControl::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
    log->push_back(Format("drag", x, y));
}

void ProbeControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    // With the flag set the base handler runs, which the tests expect to act as a press and log
    // "down".
    if (dblClickCallsBase) {
        IControl::OnMouseDblClick(x, y, mod);
        return;
    }
    log->push_back(Format("dblclick", x, y));
}

void ProbeControl::OnMouseWheel(float x, float y, const IMouseMod&, float) {
    log->push_back(Format("wheel", x, y));
}

void ProbeControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    log->push_back(Format("over", x, y));
    // Calls the base so the control's over state is kept; GetMouseIsOver depends on it.
    IControl::OnMouseOver(x, y, mod);
}

void ProbeControl::OnMouseOut() {
    log->push_back("out");
    IControl::OnMouseOut();
}

void ProbeControl::OnPopupMenuSelection(IPopupMenu* menu, int valIdx) {
    // A null menu means it was dismissed without a choice.
    if (!menu) {
        log->push_back("menu none " + std::to_string(valIdx));
        return;
    }
    log->push_back("menu " + std::to_string(menu->GetChosenItemIdx()) + " " +
                   menu->GetItemText(menu->GetChosenItemIdx()) + " " + std::to_string(valIdx));
}

void ProbeControl::OnTextEntryCompletion(const char* str, int valIdx) {
    // A null string means the entry was cancelled.
    log->push_back(str ? "text [" + std::string(str) + "] " + std::to_string(valIdx)
                       : "text null " + std::to_string(valIdx));
}

std::unique_ptr<IGraphicsHeadless> MakeEditor(HostLog& host, float scale) {
    return std::make_unique<IGraphicsHeadless>(host, 542, 606, 60, scale);
}

}  // namespace igraphics_test
