/*
 * Lets a control draw into an offscreen image and later paint that image back onto the frame.
 * StartLayer points mCr at a new image surface covering the device-pixel box of the bounds, and
 * pushes the outer context onto mOpenLayers. EndLayer pops the stack and restores the outer
 * context, so Start and End calls must pair up in last-in, first-out order. CheckLayer tells
 * whether a stored layer still matches the current transform. DrawLayer copies the layer's pixels
 * at the device position they were taken from.
 */
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/iplug/igraphics/igraphics.hpp"
#include "platform/iplug/igraphics/ilayer.hpp"

namespace iplug::igraphics {

namespace {

// Flattens the matrix into six doubles in one fixed order, so CheckLayer can compare a stored
// transform with the current one element by element.
void StoreTransform(const cairo_matrix_t& m, double (&out)[6]) {
    const double values[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    std::copy(std::begin(values), std::end(values), std::begin(out));
}

}  // namespace

ILayer::~ILayer() {
    if (mSurface) cairo_surface_destroy(mSurface);
}

void IGraphics::StartLayer(const IRECT& bounds) {
    ILayerPtr layer(new ILayer);
    layer->mBounds = bounds;
    // The outer context is null when no frame is being drawn. The layer then gets bounds but no
    // surface, and mCr stays null.
    cairo_t* outer = mCr;
    if (outer) {
        // The layer's pixels are the frame's pixels, so putting it on screen is a plain copy.
        cairo_matrix_t m;
        cairo_get_matrix(outer, &m);
        StoreTransform(m, layer->mTransform);
        // Example at draw scale 2: bounds (10.5, 20, 30.2, 40) map to device (21, 40) and (60.4,
        // 80), giving left 21, top 40 and a 40 x 40 surface. min/max cover transforms that flip an
        // axis, and the floor of 1 keeps empty bounds at one pixel.
        double l = bounds.L, t = bounds.T, r = bounds.R, b = bounds.B;
        cairo_user_to_device(outer, &l, &t);
        cairo_user_to_device(outer, &r, &b);
        const int left = static_cast<int>(std::floor(std::min(l, r)));
        const int top = static_cast<int>(std::floor(std::min(t, b)));
        const int width = std::max(1, static_cast<int>(std::ceil(std::max(l, r))) - left);
        const int height = std::max(1, static_cast<int>(std::ceil(std::max(t, b))) - top);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            layer->mSurface = surface;
            layer->mX = left;
            layer->mY = top;
            mCr = cairo_create(surface);
            // The translation is set first and the frame matrix is applied on top of it. A user
            // point therefore goes through the frame's transform and is then shifted by (-left,
            // -top), which lands it on the surface's own pixel grid.
            cairo_translate(mCr, -left, -top);
            cairo_transform(mCr, &m);
        } else {
            // Too large for an image: the calls draw straight to the screen, and the layer is never good.
            cairo_surface_destroy(surface);
        }
    }
    // Pushed even without a surface, so that every StartLayer still has an entry for its EndLayer
    // to pop.
    mOpenLayers.push_back({outer, std::move(layer)});
}

ILayerPtr IGraphics::EndLayer() {
    // An EndLayer with no open layer returns null and leaves mCr as it is.
    if (mOpenLayers.empty()) return nullptr;
    OpenLayer open = std::move(mOpenLayers.back());
    mOpenLayers.pop_back();
    // mCr was replaced only when a surface was made. Otherwise it still is the outer context and
    // must not be destroyed.
    if (open.layer->mSurface) {
        cairo_destroy(mCr);
        cairo_surface_flush(open.layer->mSurface);
    }
    mCr = open.outer;
    return std::move(open.layer);
}

bool IGraphics::CheckLayer(const ILayerPtr& layer) const {
    // The transform is compared exactly. Any change of draw scale, window scale or offset makes
    // the layer unusable, so the caller has to draw it again.
    if (!layer || !layer->mValid || !layer->mSurface || !mCr) return false;
    cairo_matrix_t m;
    cairo_get_matrix(mCr, &m);
    double now[6];
    StoreTransform(m, now);
    return std::equal(std::begin(now), std::end(now), std::begin(layer->mTransform));
}

void IGraphics::DrawLayer(const ILayerPtr& layer, const IBlend* blend) {
    if (!layer) return;
    // Recorded before the drawing check, so the call is logged even outside a frame.
    Record("DrawLayer", IColor(), blend, layer->mBounds);
    if (!Drawing() || !layer->mSurface) return;
    cairo_save(mCr);
    // With the identity matrix the source sits at device pixels (mX, mY), so the paint is a
    // pixel-for-pixel copy under the current clip.
    cairo_identity_matrix(mCr);
    cairo_set_source_surface(mCr, layer->mSurface, layer->mX, layer->mY);
    const float weight = BlendWeight(blend);
    if (weight < 1.f)
        cairo_paint_with_alpha(mCr, weight);
    else
        cairo_paint(mCr);
    cairo_restore(mCr);
}

void IGraphics::InvalidateLayer(const ILayerPtr& layer) {
    // Only marks the layer stale; its surface lives until the ILayerPtr that owns it is released.
    if (layer) layer->mValid = false;
}

}  // namespace iplug::igraphics
