#pragma once

// Coverage of the paths stroked lately. A path stroked again exactly as before (the same geometry, width,
// joins and pixel grid), as a fading history redrawn in new alphas is, is put on screen through the coverage
// kept from the first time instead of being rasterised again: the same pixels at a fraction of the cost.
// Main thread only.

#include <cstddef>
#include <list>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace iplug::igraphics {

class StrokeCache {
  public:
    static constexpr std::size_t kMaxPaths = 48;
    static constexpr std::size_t kMaxBytes = 16u << 20;

    StrokeCache() = default;
    ~StrokeCache();
    StrokeCache(const StrokeCache&) = delete;
    StrokeCache& operator=(const StrokeCache&) = delete;

    // Strokes cr's current path with cr's source, line settings and clip, and clears the path.
    void Stroke(cairo_t* cr);
    std::size_t Paths() const { return mEntries.size(); }
    // How many strokes were rasterised rather than taken from the cache.
    long Rasterised() const { return mRasterised; }

  private:
    struct Entry {
        std::size_t hash;
        std::vector<double> key;
        cairo_surface_t* coverage;  // A8, device pixels from (x, y)
        int x;
        int y;
        std::size_t bytes;
    };

    std::list<Entry> mEntries;  // the most recently used first
    std::size_t mBytes = 0;
    long mRasterised = 0;
};

}  // namespace iplug::igraphics
