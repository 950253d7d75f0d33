// The editor's layout. For now the window holds only its background; the frame and the parameter field are
// laid out on it in later steps.

#include "platform/iplug/igraphics/igraphics.hpp"
#include "plugin/ombrithal.hpp"

namespace {

const iplug::igraphics::IColor kWindowBackground(255, 10, 10, 10);

}  // namespace

void Ombrithal::layout(iplug::igraphics::IGraphics* graphics) {
    if (!graphics) return;
    graphics->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
    graphics->LoadFont("RobotoCondensed-Bold", "RobotoCondensed-Bold.ttf");
    graphics->SetLayoutOnResize(false);  // laid out once; a resize only changes the draw scale
    graphics->AttachPanelBackground(iplug::igraphics::IPattern(kWindowBackground));
    graphics->EnableMouseOver(true);
}
