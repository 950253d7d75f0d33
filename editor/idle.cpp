// The idle handler: the editor's housekeeping that must not run inside a control's handler or on another
// thread. Every 20 ms on the main thread for the plug-in's whole life, with the editor open or closed.

#include <string>

#include "editor/editor_scale.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"
#include "plugin/ombrithal.hpp"

using namespace iplug::igraphics;

namespace {

constexpr int kStatusLineTag = 1;

std::string statusText(int latencySamples) {
    return std::string("Ombrithal ") + ombrithal::plugin::kVersionText + " \u00b7 " +
           std::to_string(latencySamples) + " samples latency";
}

}  // namespace

void Ombrithal::OnIdle() {
    IGraphics* ui = GetUI();

    // 1. The window's backing scale, so a size remembered in device pixels converts back to points.
    if (ui)
        lastPlatformScale.store(ombrithal::plugin::usablePlatformScale(ui->GetPlatformWindowScale()),
                                std::memory_order_relaxed);

    // 2. A new accent: lay the editor out again. A request made while the editor is closed is consumed too;
    // the next opening lays out with the new accent anyway.
    if (rebuildEditor.exchange(false, std::memory_order_acq_rel) && ui) {
        ui->RemoveAllControls();
        forgetPanelControls();
        if (mLayoutFunc) mLayoutFunc(ui);
        sendValuesToEditor();
        ui->SetAllControlsDirty();
    }

    // 3.
    showPanelState();

    // 4. A save that waited to ask before replacing a file. Without an editor the question counts as No.
    // While it shows, the host may close the editor or remove the plug-in: the editor is looked up again, and
    // a plug-in that is gone is left alone.
    if (pendingOverwriteName) {
        const std::string name = std::move(*pendingOverwriteName);
        pendingOverwriteName.reset();
        const iplug::Lifetime::Watch plugin = lifetime.GetWatch();
        savePreset(name, true);
        if (!plugin.Alive()) return;
        ui = GetUI();
    }

    // 5.
    presetSnapshotStep();

    // 6. The status line, written only when its text changes.
    if (ui) {
        const std::string text = statusText(GetLatency());
        if (text != shownStatusText) {
            if (auto* status = dynamic_cast<ITextControl*>(ui->GetControlWithTag(kStatusLineTag))) {
                status->SetStr(text.c_str());
                shownStatusText = text;
            }
        }
    }
}
