#pragma once

// An offscreen picture of part of the editor: a control draws what changes seldom into it once and puts it on
// screen at each frame until it goes stale. The control makes it stale when what it shows changes; it is
// stale by itself once the frame's pixel grid changes (another draw scale or window scale). Main thread only.

#include <memory>

#include "platform/iplug/igraphics/igraphics_structs.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace iplug::igraphics {

class ILayer {
  public:
    ~ILayer();
    ILayer(const ILayer&) = delete;
    ILayer& operator=(const ILayer&) = delete;

    // The rectangle it was started with, base coordinates.
    const IRECT& Bounds() const { return mBounds; }

  private:
    friend class IGraphics;
    ILayer() = default;

    IRECT mBounds;
    cairo_surface_t* mSurface = nullptr;  // none when drawn outside a frame (only recorded)
    double mTransform[6] = {};            // the frame's user-to-device transform it was drawn for
    int mX = 0;                           // device pixel of its top-left corner
    int mY = 0;
    bool mValid = true;
};

using ILayerPtr = std::unique_ptr<ILayer>;

}  // namespace iplug::igraphics
