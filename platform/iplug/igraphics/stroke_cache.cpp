/*
 * Strokes a cairo path by masking the caller's source with an A8 coverage surface that is either
 * reused or freshly rasterised. Stroke copies and clears the current path, bounds it in device
 * pixels against the clip, and keys it by matrix, line settings, pixel box and every path point. A
 * matching entry moves to the front of the most-recently-used list; otherwise new coverage is
 * drawn and the oldest entries are evicted by count and byte total. The source is not in the key,
 * so one coverage serves any colour or alpha.
 */
#include "platform/iplug/igraphics/stroke_cache.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace iplug::igraphics {

namespace {

// The hash only speeds up the lookup; a hit still compares the whole key, so two keys with equal
// hashes never share an entry.
std::size_t Hash(const std::vector<double>& key) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the values' bits, a word at a time
    for (double v : key) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

struct Box {
    double l, t, r, b;
};

// The device-space box around a user-space box.
Box DeviceBox(cairo_t* cr, const Box& user) {
    // All four corners are mapped because under rotation or skew any of them can be the extreme;
    // the box starts inverted at ±infinity so the first corner sets every side.
    double corners[4][2] = {{user.l, user.t}, {user.r, user.t}, {user.l, user.b}, {user.r, user.b}};
    Box box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (auto& c : corners) {
        cairo_user_to_device(cr, &c[0], &c[1]);
        box = {std::min(box.l, c[0]), std::min(box.t, c[1]), std::max(box.r, c[0]), std::max(box.b, c[1])};
    }
    return box;
}

}  // namespace

StrokeCache::~StrokeCache() {
    for (Entry& e : mEntries) cairo_surface_destroy(e.coverage);
}

void StrokeCache::Stroke(cairo_t* cr) {
    // The path is copied and cleared first, so the caller's path is gone on every return,
    // including the early ones for an empty, failed or invisible path.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    if (path->status != CAIRO_STATUS_SUCCESS || path->num_data == 0) {
        cairo_path_destroy(path);
        return;
    }

    // The path's box, widened by what a stroke can reach past its points (a miter's point at most).
    const double width = cairo_get_line_width(cr);
    // Half the width times √2 covers a square cap's corner, the miter limit bounds a miter join's
    // point, and one user unit is added: width 4 with a round join gives 2·1.414+1 ≈ 3.83, and
    // with a miter join and limit 10 gives 2·10+1 = 21.
    const double reach =
        0.5 * width *
            std::max(std::sqrt(2.0),
                     cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER ? cairo_get_miter_limit(cr) : 1.0) +
        1.0;
    double l = std::numeric_limits<double>::infinity(), t = l, r = -l, b = -l;
    // A record's length counts its header, so its points sit at i+1 up to i+length−1; a close-path
    // record has length 1 and adds none.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length)
        for (int j = 1; j < path->data[i].header.length; ++j) {
            l = std::min(l, path->data[i + j].point.x);
            r = std::max(r, path->data[i + j].point.x);
            t = std::min(t, path->data[i + j].point.y);
            b = std::max(b, path->data[i + j].point.y);
        }
    const Box stroke = DeviceBox(cr, {l - reach, t - reach, r + reach, b + reach});
    // Only what the clip lets through is kept.
    Box clip;
    cairo_clip_extents(cr, &clip.l, &clip.t, &clip.r, &clip.b);
    clip = DeviceBox(cr, clip);
    const double dl = std::max(stroke.l, clip.l);
    const double dt = std::max(stroke.t, clip.t);
    const double dr = std::min(stroke.r, clip.r);
    const double db = std::min(stroke.b, clip.b);
    if (!(dr > dl) || !(db > dt)) {  // nothing visible (or not a number)
        cairo_path_destroy(path);
        return;
    }
    // The box widens to whole pixels: dl 10.3 and dr 20.2 give x 10 and w 21−10 = 11.
    const int x = static_cast<int>(std::floor(dl));
    const int y = static_cast<int>(std::floor(dt));
    const int w = static_cast<int>(std::ceil(dr)) - x;
    const int h = static_cast<int>(std::ceil(db)) - y;

    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The key holds everything that changes the pixels except the source: matrix, line settings,
    // pixel box and, below, each record's type and points. A path drawn at another offset, scale
    // or clip therefore gets its own entry.
    std::vector<double> key = {m.xx,
                               m.yx,
                               m.xy,
                               m.yy,
                               m.x0,
                               m.y0,
                               width,
                               static_cast<double>(cairo_get_line_cap(cr)),
                               static_cast<double>(cairo_get_line_join(cr)),
                               cairo_get_miter_limit(cr),
                               cairo_get_tolerance(cr),
                               static_cast<double>(cairo_get_antialias(cr)),
                               static_cast<double>(x),
                               static_cast<double>(y),
                               static_cast<double>(w),
                               static_cast<double>(h)};
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        key.push_back(path->data[i].header.type);
        for (int j = 1; j < path->data[i].header.length; ++j) {
            key.push_back(path->data[i + j].point.x);
            key.push_back(path->data[i + j].point.y);
        }
    }
    const std::size_t hash = Hash(key);

    auto found = std::find_if(mEntries.begin(), mEntries.end(),
                              [&](const Entry& e) { return e.hash == hash && e.key == key; });
    if (found != mEntries.end()) {
        mEntries.splice(mEntries.begin(), mEntries, found);
    } else {
        cairo_surface_t* coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cairo_t* mask = cairo_create(coverage);
        // Translating before applying the matrix maps a user point p to m·p − (x, y), so device
        // pixel (x, y) lands on the coverage's origin.
        cairo_translate(mask, -x, -y);
        cairo_transform(mask, &m);
        cairo_append_path(mask, path);
        cairo_set_line_width(mask, width);
        cairo_set_line_cap(mask, cairo_get_line_cap(cr));
        cairo_set_line_join(mask, cairo_get_line_join(cr));
        cairo_set_miter_limit(mask, cairo_get_miter_limit(cr));
        cairo_set_tolerance(mask, cairo_get_tolerance(cr));
        cairo_set_antialias(mask, cairo_get_antialias(cr));
        cairo_stroke(mask);
        cairo_destroy(mask);
        cairo_surface_flush(coverage);
        ++mRasterised;
        const std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(coverage)) * h;
        mEntries.push_front({hash, std::move(key), coverage, x, y, bytes});
        mBytes += bytes;
        // Eviction takes the least recent entries from the back. The size > 1 test keeps the new
        // entry even when it alone exceeds kMaxBytes, so the front() below always exists.
        while (mEntries.size() > 1 && (mEntries.size() > kMaxPaths || mBytes > kMaxBytes)) {
            mBytes -= mEntries.back().bytes;
            cairo_surface_destroy(mEntries.back().coverage);
            mEntries.pop_back();
        }
    }
    const Entry& e = mEntries.front();
    cairo_save(cr);
    // The coverage is in device pixels, so it is masked under the identity matrix at its device
    // origin; the restore brings back the caller's matrix.
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, e.coverage, e.x, e.y);
    cairo_restore(cr);
    cairo_path_destroy(path);
}

}  // namespace iplug::igraphics
