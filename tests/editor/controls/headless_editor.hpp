#pragma once

// A headless editor of 542 by 606 with the editor's fonts, for a control under test with fake hooks.

#include <memory>

#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"

namespace ombrithal::testing {

// A delegate without parameters: these controls reach the product only through their hooks.
class NoParameters : public iplug::igraphics::IGEditorDelegate {
  public:
    NoParameters() : IGEditorDelegate(0) {}
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
};

struct HeadlessEditor {
    NoParameters delegate;
    std::unique_ptr<iplug::igraphics::IGraphicsHeadless> ui =
        std::make_unique<iplug::igraphics::IGraphicsHeadless>(delegate, 542, 606);

    HeadlessEditor() {
        ui->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
        ui->EnableMouseOver(true);
    }

    template <class Control>
    Control* attach(Control* control) {
        ui->AttachControl(control);
        return control;
    }
};

}  // namespace ombrithal::testing
