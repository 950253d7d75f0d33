// The plug-in's editor creation and scale members: thin wrappers that apply the size and scale rules to the
// open editor or to what the plug-in remembers while it is closed. Main thread, except where noted.

#include "editor/editor_scale.hpp"
#include "platform/iplug/igraphics/make_graphics.hpp"
#include "plugin/ombrithal.hpp"

using namespace ombrithal::plugin;

iplug::igraphics::IGraphics* Ombrithal::makeEditorGraphics() {
    // The remembered size was brought onto the limits and the aspect when it was stored.
    float scale = initialEditorScale(GetEditorWidth(), GetEditorHeight(),
                                     lastPlatformScale.load(std::memory_order_relaxed));
    return iplug::igraphics::MakeGraphics(*this, kEditorBaseWidth, kEditorBaseHeight, kEditorFrameRate,
                                          scale);
}

float Ombrithal::editorScale() const {
    return editorScaleOf(GetUI(), GetEditorWidth(), lastPlatformScale.load(std::memory_order_relaxed));
}

void Ombrithal::applyEditorScale(float scale) {
    if (iplug::igraphics::IGraphics* ui = GetUI()) applyEditorScaleTo(*ui, scale);
}

float Ombrithal::platformScale() const {
    if (const iplug::igraphics::IGraphics* ui = GetUI())
        return usablePlatformScale(ui->GetPlatformWindowScale());
    return usablePlatformScale(lastPlatformScale.load(std::memory_order_relaxed));
}

bool Ombrithal::ConstrainEditorResize(int& width, int& height) const {
    return constrainEditorSize(width, height, platformScale());
}

void Ombrithal::OnParentWindowResize(int width, int height) {
    iplug::igraphics::IGraphics* ui = GetUI();
    if (!ui) return;
    // A lone value read by the state functions on the host's thread; nothing is published through it.
    lastPlatformScale.store(usablePlatformScale(ui->GetPlatformWindowScale()), std::memory_order_relaxed);
    auto [w, h] = resizeForParentWindow(*ui, width, height);
    SetEditorSize(w, h);
}
