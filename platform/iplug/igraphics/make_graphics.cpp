/*
 * Creates the editor's graphics object for the back end held in a process-wide atomic, which is
 * read afresh on each call; the caller owns the returned object.
 */
#include "platform/iplug/igraphics/make_graphics.hpp"

#include <atomic>

#include "platform/iplug/igraphics/igraphics_gtk.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"

namespace iplug::igraphics {

namespace {
std::atomic<EGraphicsBackend> gBackend{EGraphicsBackend::Headless};
}

// Relaxed order is enough: only the value itself is shared, and no other data is published with
// it.
void SetGraphicsBackend(EGraphicsBackend backend) { gBackend.store(backend, std::memory_order_relaxed); }

EGraphicsBackend GetGraphicsBackend() { return gBackend.load(std::memory_order_relaxed); }

IGraphics* MakeGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale) {
    // Objects already created keep their back end when the setting changes later.
    if (GetGraphicsBackend() == EGraphicsBackend::Window)
        return new IGraphicsGtk(delegate, width, height, fps, scale);
    return new IGraphicsHeadless(delegate, width, height, fps, scale);
}

}  // namespace iplug::igraphics
