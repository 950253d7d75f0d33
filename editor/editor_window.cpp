// How the host reaches the editor: a window when it runs a display, else an editor without one; and a PNG of
// the editor drawn without a window.

#include "editor/editor_scale.hpp"
#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"
#include "platform/iplug/igraphics/make_graphics.hpp"
#include "plugin/ombrithal.hpp"

using namespace iplug::igraphics;

void* Ombrithal::OpenWindow(void* parent) {
    ScopedGraphicsBackend backend(WindowBackendAvailable() ? EGraphicsBackend::Window
                                                           : EGraphicsBackend::Headless);
    return OpenEditor(*this, parent);
}

bool Ombrithal::SnapshotEditor(const char* pngPath, float scale, float* drawnScale) {
    if (!pngPath || GetUI()) return false;
    // A snapshot leaves no trace in what the plug-in remembers about its editor.
    const EditorGeometry lastEditor = GetLastEditor();
    const int rememberedWidth = GetEditorWidth();
    const int rememberedHeight = GetEditorHeight();
    const float platformScale = lastPlatformScale.load(std::memory_order_relaxed);
    bool written = false;
    {
        ScopedGraphicsBackend backend(EGraphicsBackend::Headless);
        auto* ui = dynamic_cast<IGraphicsHeadless*>(OpenEditor(*this, nullptr));
        if (ui) {
            applyEditorScale(scale);
            if (drawnScale) *drawnScale = ui->GetDrawScale();
            // What a user sees a moment after opening: the idle work has filled the status line and the
            // display has taken what the audio left in the analyser.
            OnIdle();
            ui->PollDirty();
            ui->Render();
            written = ui->WritePNG(pngPath);
        }
        CloseEditor(*this);
    }
    SetLastEditor(lastEditor);
    SetEditorSize(rememberedWidth, rememberedHeight);
    lastPlatformScale.store(platformScale, std::memory_order_relaxed);
    return written;
}
