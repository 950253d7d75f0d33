#pragma once

#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"

namespace iplug::igraphics {

// Which back end MakeGraphics creates: an image (tests, PNG export) or a GTK window. Headless by default.
enum class EGraphicsBackend { Headless, Window };

void SetGraphicsBackend(EGraphicsBackend backend);
EGraphicsBackend GetGraphicsBackend();

// Whether a window can be opened: GTK is initialised and has a display.
bool WindowBackendAvailable();

// Selects a back end for as long as it lives.
class ScopedGraphicsBackend {
  public:
    explicit ScopedGraphicsBackend(EGraphicsBackend backend) : mPrevious(GetGraphicsBackend()) {
        SetGraphicsBackend(backend);
    }
    ~ScopedGraphicsBackend() { SetGraphicsBackend(mPrevious); }
    ScopedGraphicsBackend(const ScopedGraphicsBackend&) = delete;
    ScopedGraphicsBackend& operator=(const ScopedGraphicsBackend&) = delete;

  private:
    EGraphicsBackend mPrevious;
};

// The editor's graphics for the delegate at a base size, frame rate and initial draw scale (held within
// 0.5..4; a scale that is not a positive number counts as 1).
IGraphics* MakeGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale);

}  // namespace iplug::igraphics
