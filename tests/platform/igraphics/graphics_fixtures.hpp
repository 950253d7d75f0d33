#pragma once

// Small fixtures for the graphics tests: a delegate that logs what reaches the host, and a control that logs
// what reaches it.

#include <memory>
#include <string>
#include <vector>

#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"
#include "platform/iplug/igraphics/ipopup_menu.hpp"

namespace igraphics_test {

using namespace iplug::igraphics;

// Four parameters: 0 a gain in dB (-12..12), 1 a switch, 2 an enum of three names, 3 a plain 0..1 value. A
// fixture that needs more asks for them and initialises the rest itself.
class HostLog : public IGEditorDelegate {
  public:
    explicit HostLog(int nParams = 4);

    void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
    void EndInformHostOfParamChangeFromUI(int paramIdx) override;
    void SendParameterValueFromUI(int paramIdx, double normalized) override;
    bool ConstrainEditorResize(int& width, int& height) const override;
    void OnUIOpen() override { events.push_back("ui open"); }
    void OnUIClose() override { events.push_back("ui close"); }

    // "begin 0", "value 0", "end 0", ... in order.
    std::vector<std::string> events;
    std::vector<double> values;  // the normalised values sent
    mutable int constrainCalls = 0;
};

// Logs every event it gets as text.
class ProbeControl : public IControl {
  public:
    explicit ProbeControl(const IRECT& bounds, int paramIdx = kNoParameter, IColor colour = COLOR_WHITE)
        : IControl(bounds, paramIdx), colour(colour) {}

    void Draw(IGraphics& g) override;
    bool IsDirty() override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnPopupMenuSelection(IPopupMenu* menu, int valIdx) override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;

    IColor colour;
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    int dirtyPolls = 0;
    int draws = 0;
    bool dblClickCallsBase = false;
};

// A headless editor of 542 by 606 for the delegate.
std::unique_ptr<IGraphicsHeadless> MakeEditor(HostLog& host, float scale = 1.f);

}  // namespace igraphics_test
