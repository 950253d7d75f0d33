/*
 * Compares cairo's own stroking with StrokeCache::Stroke on two identical canvases, checking both
 * the pixels and the cache's counters. Both gives each canvas the same path, width and colour,
 * strokes one directly and hands the other to the cache, so any difference in pixels comes from
 * the cache. Rasterised counts the strokes the cache had to render anew, and Paths counts how many
 * it holds, up to kMaxPaths. Cases cover changes of alpha only, changes of points, join,
 * transform, clip or width, eviction of old paths, and points that are far off or NaN.
 */
#include "platform/iplug/igraphics/stroke_cache.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

namespace {

using iplug::igraphics::StrokeCache;

// A jagged line like a spectrum, stroked with round joins.
void Jagged(cairo_t* cr, double shift = 0.0) {
    cairo_new_path(cr);
    cairo_move_to(cr, 5, 40);
    // Every third point dips to y 55 and the others sit at 20, with a drift of 0.37 per step so no
    // two segments repeat; shift moves every point down.
    for (int i = 1; i < 60; ++i) cairo_line_to(cr, 5 + 3.1 * i, (i % 3 ? 20.0 : 55.0) + shift + 0.37 * i);
    // Join and cap are read only when stroking, so a caller can still override the join after this
    // returns.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

struct Canvas {
    // 420 by 200 pixels; LargestDifference relies on the height of 200.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 420, 200);
    cairo_t* cr = cairo_create(surface);
    explicit Canvas(double scale = 2.0) {
        cairo_set_source_rgb(cr, 0.04, 0.04, 0.04);
        cairo_paint(cr);
        // A scale of 2 by default, so each user unit covers two pixels.
        cairo_scale(cr, scale, scale);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    int LargestDifference(const Canvas& other) const {
        // cairo requires a flush before its raw pixel data is read.
        cairo_surface_flush(surface);
        cairo_surface_flush(other.surface);
        const unsigned char* a = cairo_image_surface_get_data(surface);
        const unsigned char* b = cairo_image_surface_get_data(other.surface);
        int largest = 0;
        // Compares every byte of all 200 rows, including alpha and any padding in the stride.
        for (int i = 0; i < cairo_image_surface_get_stride(surface) * 200; ++i)
            largest = std::max(largest, std::abs(a[i] - b[i]));
        return largest;
    }
};

// Each stroke as cairo draws it, and through the cache, in the colours given.
void Both(Canvas& direct, Canvas& cached, StrokeCache& cache, const std::function<void(cairo_t*)>& path,
          double alpha, double width) {
    // Both canvases get identical state before either is stroked.
    for (Canvas* c : {&direct, &cached}) {
        path(c->cr);
        cairo_set_line_width(c->cr, width);
        cairo_set_source_rgba(c->cr, 0.98, 0.98, 0.98, alpha);
    }
    cairo_stroke(direct.cr);
    // The cache takes the context with its current path and state, as cairo_stroke does.
    cache.Stroke(cached.cr);
}

TEST(StrokeCache, APathStrokedAgainIsNotRasterisedAgainAndLooksTheSame) {
    Canvas direct, cached;
    StrokeCache cache;
    for (double alpha : {0.1, 0.22, 0.58}) {  // a fading history: the same paths in new alphas
        Both(
            direct, cached, cache, [](cairo_t* cr) { Jagged(cr); }, alpha, 4.0);
        Both(
            direct, cached, cache, [](cairo_t* cr) { Jagged(cr); }, alpha, 1.8);
    }
    // Three alphas at two widths make six strokes, but only the two widths need rendering.
    EXPECT_EQ(cache.Rasterised(), 2);
    EXPECT_LE(direct.LargestDifference(cached), 1);
    // The path is used up, as by a plain stroke.
    EXPECT_FALSE(cairo_has_current_point(cached.cr));
}

TEST(StrokeCache, AnythingThatChangesThePixelsRasterisesAgain) {
    struct Case {
        const char* name;
        double shift;  // of the path's points
        std::function<void(cairo_t*)> setUp;
        int tolerance;  // a clipped stroke is composited in another way, rounded a little differently
        cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;  // as the first stroke's
    };
    const Case cases[] = {
        {"a point moved", 0.01, [](cairo_t*) {}, 1},
        {"another join", 0.0, [](cairo_t*) {}, 1, CAIRO_LINE_JOIN_BEVEL},
        {"another scale", 0.0, [](cairo_t* cr) { cairo_scale(cr, 1.5, 1.5); }, 1},
        {"moved by a fraction of a pixel", 0.0, [](cairo_t* cr) { cairo_translate(cr, 0.25, 0); }, 1},
        {"a clip", 0.0,
         [](cairo_t* cr) {
             cairo_save(cr);
             // The identity matrix inside save and restore puts the rectangle in device pixels,
             // 150 wide or 75 user units, while the canvas scale is restored before the clip.
             cairo_identity_matrix(cr);
             cairo_rectangle(cr, 0, 0, 150, 200);
             cairo_restore(cr);
             cairo_clip(cr);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas direct, cached;
        StrokeCache cache;
        Both(
            direct, cached, cache, [](cairo_t* cr) { Jagged(cr); }, 0.5, 4.0);
        Both(
            direct, cached, cache,
            [&](cairo_t* cr) {
                c.setUp(cr);
                Jagged(cr, c.shift);
                cairo_set_line_join(cr, c.join);
            },
            0.5, 4.0);
        // The changed stroke must miss the cache.
        EXPECT_EQ(cache.Rasterised(), 2);
        EXPECT_LE(direct.LargestDifference(cached), c.tolerance);
    }
}

// The width is set after the path, so it is tried on its own.
TEST(StrokeCache, AWiderStrokeIsADifferentStroke) {
    Canvas direct, cached;
    StrokeCache cache;
    Both(
        direct, cached, cache, [](cairo_t* cr) { Jagged(cr); }, 0.5, 4.0);
    Both(
        direct, cached, cache, [](cairo_t* cr) { Jagged(cr); }, 0.5, 4.5);
    EXPECT_EQ(cache.Rasterised(), 2);
    EXPECT_LE(direct.LargestDifference(cached), 1);
}

TEST(StrokeCache, ItKeepsOnlyTheLatestPaths) {
    Canvas canvas;
    StrokeCache cache;
    const auto stroke = [&](int i) {
        Jagged(canvas.cr, 0.5 * i);
        cairo_set_line_width(canvas.cr, 2.0);
        cache.Stroke(canvas.cr);
    };
    // kMaxPaths + 1 distinct paths, so the first one, with shift 0, is pushed out.
    for (int i = 0; i <= static_cast<int>(StrokeCache::kMaxPaths); ++i) stroke(i);
    EXPECT_EQ(cache.Paths(), StrokeCache::kMaxPaths);
    // Counted after the cache filled, so the next two strokes can be measured against it.
    const long rasterised = cache.Rasterised();
    stroke(static_cast<int>(StrokeCache::kMaxPaths));  // the latest is kept
    EXPECT_EQ(cache.Rasterised(), rasterised);
    stroke(0);  // the oldest was dropped
    EXPECT_EQ(cache.Rasterised(), rasterised + 1);
}

TEST(StrokeCache, PointsFarOffOrNotANumberCostNothingBeyondTheSurface) {
    Canvas direct, cached;
    StrokeCache cache;
    // 1e9 user units, far beyond the 420 by 200 pixel surface.
    const double far = 1e9;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double x : {far, nan}) {
        SCOPED_TRACE(x);
        Both(
            direct, cached, cache,
            [x](cairo_t* cr) {
                cairo_new_path(cr);
                cairo_move_to(cr, 10, 10);
                cairo_line_to(cr, x, 80);
            },
            0.5, 3.0);
    }
    // Far and NaN points must still match cairo to within 1 per byte.
    EXPECT_LE(direct.LargestDifference(cached), 1);
    cairo_new_path(cached.cr);
    cache.Stroke(cached.cr);  // an empty path draws nothing
    // The empty stroke left every pixel unchanged.
    EXPECT_LE(direct.LargestDifference(cached), 1);
}

}  // namespace
