/*
 * Loads an SVG file with librsvg into a Document that ISVG copies share, and records its size in
 * pixels at the given DPI. Every failure returns an empty ISVG. The Document takes the handle
 * before the size checks, so an early return releases it.
 */
#include "platform/iplug/igraphics/isvg.hpp"

#include <cmath>

#include "platform/iplug/igraphics/svg_document.hpp"

namespace iplug::igraphics {

ISVG::Document::~Document() {
    // Runs when the last ISVG sharing the document goes away.
    if (handle) g_object_unref(handle);
}

ISVG::ISVG(std::shared_ptr<Document> document) : mDocument(std::move(document)) {}

float ISVG::W() const { return mDocument ? mDocument->width : 0.f; }
float ISVG::H() const { return mDocument ? mDocument->height : 0.f; }

ISVG ISVG::FromFile(const char* path, float dpi) {
    if (!path || !*path) return {};
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path, &error);
    if (!handle) {
        // The GError is freed here, since this path has nothing to report it to.
        if (error) g_error_free(error);
        return {};
    }
    auto document = std::make_shared<Document>();
    document->handle = handle;
    // A DPI that is zero, negative, NaN or infinite falls back to 72.
    if (!(dpi > 0.f) || !std::isfinite(dpi)) dpi = 72.f;
    rsvg_handle_set_dpi(handle, dpi);
    double w = 0.0;
    double h = 0.0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || !(w > 0.0) || !(h > 0.0) ||
        !std::isfinite(w) || !std::isfinite(h)) {
        // Without width and height attributes the view box gives the size.
        RsvgRectangle ink{};
        RsvgRectangle logical{};
        // A null id asks for the geometry of the whole document. When that fails, the document and
        // its handle are released on return.
        if (!rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, &logical, nullptr)) return {};
        w = logical.width;
        h = logical.height;
        if (!(w > 0.0) || !(h > 0.0)) return {};
    }
    document->width = static_cast<float>(w);
    document->height = static_cast<float>(h);
    return ISVG(std::move(document));
}

}  // namespace iplug::igraphics
