#pragma once

// The headless editor with a logging host for the controls' tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics_fixtures.hpp"
#include "platform/iplug/iparam.hpp"
#include "platform/wdl/wdl_string.hpp"

namespace controls_test {

using namespace igraphics_test;
using Log = std::vector<std::string>;

// HostLog's parameters (0 gain in dB -12..12, 1 switch, 2 enum of three, 3 amount 0..1) and two of the
// plug-in's kind: the decay in seconds and the output in dB with its display text ("+3.5 dB").
enum : int { kGain = 0, kSwitch = 1, kShape = 2, kAmount = 3, kDecay = 4, kOutput = 5 };

struct ControlsHost : HostLog {
    ControlsHost() : HostLog(6) {
        GetParam(kDecay)->InitDouble("Decay", 1.73, 0.1, 16., 0.01, "s");
        GetParam(kOutput)->InitDouble("Output", 0., -24., 24., 0.1, "", 0, "", iplug::IParam::ShapeLinear{},
                                      iplug::IParam::kUnitCustom, [](double v, WDL_String& text) {
                                          if (v > -0.05 && v < 0.05)
                                              text.Set("0.0 dB");
                                          else
                                              text.SetFormatted(32, "%+.1f dB", v);
                                      });
    }
};

struct EditorTest : ::testing::Test {
    ControlsHost host;
    std::unique_ptr<IGraphicsHeadless> ui = MakeEditor(host);

    template <class Control>
    Control* attach(Control* control) {
        ui->AttachControl(control);
        return control;
    }

    // What the editor draws now, every control included.
    std::vector<DrawCall> drawn() {
        std::vector<DrawCall> calls;
        ui->SetDrawRecorder(&calls);
        ui->Render();
        ui->SetDrawRecorder(nullptr);
        return calls;
    }

    // Only the texts drawn now.
    std::vector<DrawCall> drawnTexts() {
        std::vector<DrawCall> texts;
        for (DrawCall& c : drawn())
            if (c.op == "DrawText") texts.push_back(c);
        return texts;
    }

    // A whole click: press and release.
    void click(float x, float y, IMouseMod mod = IMouseMod(true)) {
        ui->OnMouseDown(x, y, mod);
        ui->OnMouseUp(x, y, mod);
    }

    double value(int paramIdx) const { return host.GetParam(paramIdx)->Value(); }
    double normalized(int paramIdx, double v) const { return host.GetParam(paramIdx)->ToNormalized(v); }
};

}  // namespace controls_test
