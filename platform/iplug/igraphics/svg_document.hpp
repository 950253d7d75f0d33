#pragma once

// The parsed document behind an ISVG; only the drawing code needs librsvg.

#include <librsvg/rsvg.h>

#include "platform/iplug/igraphics/isvg.hpp"

namespace iplug::igraphics {

struct ISVG::Document {
    RsvgHandle* handle = nullptr;
    float width = 0.f;
    float height = 0.f;

    Document() = default;
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
};

}  // namespace iplug::igraphics
