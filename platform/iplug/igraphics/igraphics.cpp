/*
 * Draws an editor with Cairo and routes its mouse input, keeping the list of attached controls
 * that own their drawing and behaviour. Each drawing primitive first hands a description to the
 * recorder, when one is set, and only then paints into the context that DrawFrame sets for the
 * span of one frame. Fonts come from FreeType faces opened once per process and shared between
 * graphics through a weak cache. Tick asks PollDirty whether anything changed and, if so, asks the
 * platform to repaint. Mouse presses capture a control until release, and popups, text entries and
 * message boxes are tracked here so that their completion reaches the control that opened them.
 */
#include "platform/iplug/igraphics/igraphics.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numbers>

#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/igraphics/stroke_cache.hpp"
#include "platform/iplug/igraphics/svg_document.hpp"
#include "platform/iplug/timer.hpp"

#ifndef IGRAPHICS_RESOURCE_DIR
// With no compile-time folder, DefaultResourceFolder falls back to this empty string, and
// ResolveResource then rejects every relative name.
#define IGRAPHICS_RESOURCE_DIR ""
#endif

namespace iplug::igraphics {

namespace {

// Counts the message boxes currently open, nested ones included, across every graphics;
// ModalIsShowing reads it and Tick draws nothing while it is above zero.
int gModalDepth = 0;  // main thread only

// Resolved against the resource folder in the constructor; if it is not found, no fallback face
// exists and SelectFont uses Cairo's own sans-serif.
constexpr const char* kFallbackFontFile = "Roboto-Regular.ttf";

// Converts degrees to radians for CairoAngle and for text rotation.
constexpr double kDegToRad = std::numbers::pi / 180.0;

// Our angles: 0 up, clockwise. Cairo's: 0 right, clockwise in a y-down space.
double CairoAngle(float degrees) { return (static_cast<double>(degrees) - 90.0) * kDegToRad; }

}  // namespace

// A font file opened once per process and shared by every graphics that loads it.
struct IGraphics::FontFace {
    // The resolved file path, returned by FontFile.
    std::string path;
    // Null until FT_New_Face succeeds; once cairoFace holds it, Cairo owns its release.
    FT_Face face = nullptr;
    // Null when creation failed; SelectFont then skips this face.
    cairo_font_face_t* cairoFace = nullptr;

    // A Cairo face may outlive this object inside Cairo's own caches, so the FreeType face is
    // released only by the Cairo face's destroy hook; FT_Done_Face is called directly only when no
    // Cairo face was ever attached.
    ~FontFace() {
        if (cairoFace)
            cairo_font_face_destroy(cairoFace);  // releases the FT face through the user-data hook below
        else if (face)
            FT_Done_Face(face);
    }
};

namespace {

// The process-wide FreeType library and a cache from resolved path to open face; the mutex
// serialises every OpenFace call that touches either.
struct FontLibrary {
    std::mutex mutex;
    FT_Library library = nullptr;
    // Weak pointers let a face close once no graphics holds it; they are stored as void and cast
    // back in OpenFace, and an expired entry stays until the same path is opened again and
    // overwrites it.
    std::map<std::string, std::weak_ptr<void>> byPath;
};

// Built on first use, so no font work happens before a graphics asks for it.
FontLibrary& Fonts() {
    static FontLibrary fonts;
    return fonts;
}

// Cairo identifies user data by the key's address alone; the object's contents are never read.
const cairo_user_data_key_t kFaceKey{};

}  // namespace

// A frame rate of zero or less becomes 60; a scale that is not finite or not positive becomes 1,
// and any other scale is clamped to kMinScale..kMaxScale, so 0.f gives 1 and 100.f gives
// kMaxScale.
IGraphics::IGraphics(IGEditorDelegate& delegate, int w, int h, int fps, float scale)
    : mDelegate(delegate),
      mWidth(w),
      mHeight(h),
      mFPS(fps > 0 ? fps : 60),
      mDrawScale(std::isfinite(scale) && scale > 0.f ? std::clamp(scale, kMinScale, kMaxScale) : 1.f),
      mResourceFolder(DefaultResourceFolder()),
      mStrokeCache(std::make_unique<StrokeCache>()) {
    // Text in a font nobody loaded uses the bundle's regular face, so it measures the same on every machine.
    std::string fallback = ResolveResource(kFallbackFontFile);
    // A missing fallback file leaves mFallbackFont null, which SelectFont and FontFile both
    // accept.
    if (!fallback.empty()) mFallbackFont = OpenFace(fallback);
}

// Clearing interactions and controls here runs each control's destructor while this object is
// still whole.
IGraphics::~IGraphics() {
    // Back ends remove the controls in their own destructors, while every virtual still works.
    RemoveAllControls();
}

// Logical size times both scales, rounded: 400 wide at draw scale 1.5 on a 2x display gives 1200
// pixels.
int IGraphics::WindowWidthPixels() const {
    return static_cast<int>(std::lround(static_cast<float>(mWidth) * mDrawScale * mPlatformScale));
}

int IGraphics::WindowHeightPixels() const {
    return static_cast<int>(std::lround(static_cast<float>(mHeight) * mDrawScale * mPlatformScale));
}

// A scale that is not finite or not positive becomes 1, so the pixel sizes never turn zero or NaN.
void IGraphics::SetPlatformScale(float p) { mPlatformScale = (std::isfinite(p) && p > 0.f) ? p : 1.f; }

// Sends the logical size and draw scale; the platform scale is not part of it.
void IGraphics::PublishGeometry() { mDelegate.PublishEditorGeometry({mWidth, mHeight, mDrawScale}); }

// The delegate sees the requested size first; a NaN or infinite scale or a size of zero or less
// then abandons the resize. The scale is clamped before the no-change test, so asking for more
// than kMaxScale while already at it changes nothing.
void IGraphics::Resize(int w, int h, float scale, bool needsPlatformResize) {
    mDelegate.ConstrainEditorResize(w, h);
    if (!std::isfinite(scale)) return;
    scale = std::clamp(scale, kMinScale, kMaxScale);
    if (w <= 0 || h <= 0) return;
    if (w == mWidth && h == mHeight && scale == mDrawScale) return;
    mWidth = w;
    mHeight = h;
    mDrawScale = scale;
    PublishGeometry();
    // The remembered size follows the window, so the user's scale outlives the editor.
    mDelegate.SetEditorSize(WindowWidthPixels(), WindowHeightPixels());
    // Only when the platform window itself must follow; a resize the platform reported needs no
    // call back to it.
    if (needsPlatformResize) PlatformResize();
    RequestFullRedraw();
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing

void IGraphics::Record(const char* op, const IColor& colour, const IBlend* blend, const IRECT& bounds,
                       float thickness, const char* text) {
    // Every primitive records before it checks Drawing, so a recorder also sees calls made outside
    // a frame.
    if (!mRecorder) return;
    DrawCall call;
    call.op = op;
    call.colour = colour;
    call.weight = BlendWeight(blend);
    call.bounds = bounds;
    call.thickness = thickness;
    // A null text leaves the call's text empty.
    if (text) call.text = text;
    mRecorder->push_back(std::move(call));
}

void IGraphics::SetSource(const IColor& colour, const IBlend* blend) {
    // Each channel is clamped to 0..255, and the blend weight scales alpha only: A 128 with weight
    // 0.5 gives about 0.25.
    double alpha = std::clamp(colour.A, 0, 255) / 255.0 * BlendWeight(blend);
    cairo_set_source_rgba(mCr, std::clamp(colour.R, 0, 255) / 255.0, std::clamp(colour.G, 0, 255) / 255.0,
                          std::clamp(colour.B, 0, 255) / 255.0, alpha);
}

void IGraphics::Fill(const IColor& colour, const IBlend* blend) {
    SetSource(colour, blend);
    // Set on every fill because PathFill may have left even-odd on the same context.
    cairo_set_fill_rule(mCr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(mCr);
}

void IGraphics::Stroke(const IColor& colour, const IBlend* blend, float thickness) {
    SetSource(colour, blend);
    // A thickness that is zero, negative or not finite strokes 1 unit wide; cap, join and miter
    // are reset because PathStroke changes them.
    cairo_set_line_width(mCr, std::isfinite(thickness) && thickness > 0.f ? thickness : 1.0);
    cairo_set_line_cap(mCr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(mCr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(mCr, 10.0);
    cairo_stroke(mCr);
}

// The radius is capped at half the shorter side, so a 40 by 20 rectangle with radius 15 gets 10
// and its short ends become semicircles.
void IGraphics::RoundRectPath(const IRECT& b, float r) {
    cairo_new_path(mCr);
    r = std::clamp(r, 0.f, std::min(b.W(), b.H()) * 0.5f);
    // Written as a negated test so that a NaN radius, which std::clamp passes through, also falls
    // back to the plain rectangle, as does zero.
    if (!(r > 0.f)) {
        cairo_rectangle(mCr, b.L, b.T, b.W(), b.H());
        return;
    }
    const double pi = std::numbers::pi;
    // The four corner arcs run clockwise from the top right; Cairo joins each to the last with a
    // straight edge.
    cairo_new_sub_path(mCr);
    cairo_arc(mCr, b.R - r, b.T + r, r, -pi / 2, 0);
    cairo_arc(mCr, b.R - r, b.B - r, r, 0, pi / 2);
    cairo_arc(mCr, b.L + r, b.B - r, r, pi / 2, pi);
    cairo_arc(mCr, b.L + r, b.T + r, r, pi, 3 * pi / 2);
    cairo_close_path(mCr);
}

// The sign of a2 - a1 sets the direction: -135 to 135 sweeps clockwise over the top, 135 to -135
// sweeps back the same way counterclockwise. With a current point, Cairo first draws a line from
// it to the arc's start.
void IGraphics::ArcPath(float cx, float cy, float r, float a1, float a2) {
    if (a2 >= a1)
        cairo_arc(mCr, cx, cy, r, CairoAngle(a1), CairoAngle(a2));
    else
        cairo_arc_negative(mCr, cx, cy, r, CairoAngle(a1), CairoAngle(a2));
}

void IGraphics::FillRect(const IColor& colour, const IRECT& bounds, const IBlend* blend) {
    // The rectangle is recorded as given, before any drawing check.
    Record("FillRect", colour, blend, bounds);
    if (!Drawing()) return;
    cairo_new_path(mCr);
    cairo_rectangle(mCr, bounds.L, bounds.T, bounds.W(), bounds.H());
    Fill(colour, blend);
}

void IGraphics::DrawRect(const IColor& colour, const IRECT& bounds, const IBlend* blend, float thickness) {
    Record("DrawRect", colour, blend, bounds, thickness);
    if (!Drawing()) return;
    cairo_new_path(mCr);
    cairo_rectangle(mCr, bounds.L, bounds.T, bounds.W(), bounds.H());
    Stroke(colour, blend, thickness);
}

void IGraphics::FillRoundRect(const IColor& colour, const IRECT& bounds, float cornerRadius,
                              const IBlend* blend) {
    Record("FillRoundRect", colour, blend, bounds);
    if (!Drawing()) return;
    RoundRectPath(bounds, cornerRadius);
    Fill(colour, blend);
}

void IGraphics::DrawRoundRect(const IColor& colour, const IRECT& bounds, float cornerRadius,
                              const IBlend* blend, float thickness) {
    Record("DrawRoundRect", colour, blend, bounds, thickness);
    if (!Drawing()) return;
    RoundRectPath(bounds, cornerRadius);
    Stroke(colour, blend, thickness);
}

void IGraphics::DrawLine(const IColor& colour, float x1, float y1, float x2, float y2, const IBlend* blend,
                         float thickness) {
    // The endpoints are recorded as an IRECT as they are, so L exceeds R when x1 is greater than
    // x2.
    Record("DrawLine", colour, blend, IRECT(x1, y1, x2, y2), thickness);
    if (!Drawing()) return;
    cairo_new_path(mCr);
    cairo_move_to(mCr, x1, y1);
    cairo_line_to(mCr, x2, y2);
    Stroke(colour, blend, thickness);
}

void IGraphics::FillTriangle(const IColor& colour, float x1, float y1, float x2, float y2, float x3, float y3,
                             const IBlend* blend) {
    // The recorded bounds are the box around the three corners.
    Record("FillTriangle", colour, blend,
           IRECT(std::min({x1, x2, x3}), std::min({y1, y2, y3}), std::max({x1, x2, x3}),
                 std::max({y1, y2, y3})));
    if (!Drawing()) return;
    cairo_new_path(mCr);
    cairo_move_to(mCr, x1, y1);
    cairo_line_to(mCr, x2, y2);
    cairo_line_to(mCr, x3, y3);
    cairo_close_path(mCr);
    Fill(colour, blend);
}

void IGraphics::DrawTriangle(const IColor& colour, float x1, float y1, float x2, float y2, float x3, float y3,
                             const IBlend* blend, float thickness) {
    Record(
        "DrawTriangle", colour, blend,
        IRECT(std::min({x1, x2, x3}), std::min({y1, y2, y3}), std::max({x1, x2, x3}), std::max({y1, y2, y3})),
        thickness);
    if (!Drawing()) return;
    cairo_new_path(mCr);
    cairo_move_to(mCr, x1, y1);
    cairo_line_to(mCr, x2, y2);
    cairo_line_to(mCr, x3, y3);
    cairo_close_path(mCr);
    Stroke(colour, blend, thickness);
}

namespace {

// The unit circle is scaled to the rectangle inside save and restore; Cairo keeps the path across
// the restore, while the transform is undone so a later stroke is not stretched. Empty bounds
// leave an empty path, which fills and strokes nothing.
void EllipsePath(cairo_t* cr, const IRECT& b) {
    cairo_new_path(cr);
    if (b.Empty()) return;
    cairo_save(cr);
    cairo_translate(cr, b.MW(), b.MH());
    cairo_scale(cr, b.W() * 0.5, b.H() * 0.5);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_restore(cr);
}

}  // namespace

void IGraphics::FillEllipse(const IColor& colour, const IRECT& bounds, const IBlend* blend) {
    Record("FillEllipse", colour, blend, bounds);
    if (!Drawing()) return;
    EllipsePath(mCr, bounds);
    Fill(colour, blend);
}

void IGraphics::DrawEllipse(const IColor& colour, const IRECT& bounds, const IBlend* blend, float thickness) {
    Record("DrawEllipse", colour, blend, bounds, thickness);
    if (!Drawing()) return;
    EllipsePath(mCr, bounds);
    Stroke(colour, blend, thickness);
}

void IGraphics::FillCircle(const IColor& colour, float cx, float cy, float r, const IBlend* blend) {
    Record("FillCircle", colour, blend, IRECT(cx - r, cy - r, cx + r, cy + r));
    if (!Drawing()) return;
    cairo_new_path(mCr);
    // A negative radius draws a circle of radius zero rather than being passed to Cairo.
    cairo_arc(mCr, cx, cy, std::max(r, 0.f), 0, 2 * std::numbers::pi);
    Fill(colour, blend);
}

void IGraphics::DrawCircle(const IColor& colour, float cx, float cy, float r, const IBlend* blend,
                           float thickness) {
    Record("DrawCircle", colour, blend, IRECT(cx - r, cy - r, cx + r, cy + r), thickness);
    if (!Drawing()) return;
    cairo_new_path(mCr);
    cairo_arc(mCr, cx, cy, std::max(r, 0.f), 0, 2 * std::numbers::pi);
    Stroke(colour, blend, thickness);
}

void IGraphics::DrawArc(const IColor& colour, float cx, float cy, float r, float a1, float a2,
                        const IBlend* blend, float thickness) {
    Record("DrawArc", colour, blend, IRECT(cx - r, cy - r, cx + r, cy + r), thickness);
    if (!Drawing()) return;
    cairo_new_path(mCr);
    // The arc alone is stroked, in the direction ArcPath picks from the two angles.
    ArcPath(cx, cy, std::max(r, 0.f), a1, a2);
    Stroke(colour, blend, thickness);
}

void IGraphics::FillArc(const IColor& colour, float cx, float cy, float r, float a1, float a2,
                        const IBlend* blend) {
    Record("FillArc", colour, blend, IRECT(cx - r, cy - r, cx + r, cy + r));
    if (!Drawing()) return;
    cairo_new_path(mCr);
    // Starting at the centre makes ArcPath add the first radius, and closing adds the second, so
    // the fill is a wedge from a1 to a2.
    cairo_move_to(mCr, cx, cy);
    ArcPath(cx, cy, std::max(r, 0.f), a1, a2);
    cairo_close_path(mCr);
    Fill(colour, blend);
}

// ---------------------------------------------------------------------------------------------------------------
// Text

void IGraphics::SelectFont(cairo_t* cr, const IText& text) const {
    // A loaded face for the font ID wins, then the bundle's fallback face, then Cairo's
    // sans-serif; a size that is not positive or not finite uses DEFAULT_TEXT_SIZE.
    auto it = mFonts.find(text.mFont);
    if (it != mFonts.end() && it->second && it->second->cairoFace)
        cairo_set_font_face(cr, it->second->cairoFace);
    else if (mFallbackFont && mFallbackFont->cairoFace)
        cairo_set_font_face(cr, mFallbackFont->cairoFace);
    else
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, std::isfinite(text.mSize) && text.mSize > 0.f ? text.mSize : DEFAULT_TEXT_SIZE);
    // Unhinted metrics: a text measures the same at every scale and on every run.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

namespace {

// A context for measuring outside a frame.
// Cairo refuses text that is not UTF-8 and leaves its context in an error state in which nothing more is
// measured or drawn. Texts come from files and users and may hold any bytes: each malformed sequence becomes
// U+FFFD.
std::string ValidUtf8(const char* str) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(str);
    while (*p) {
        const unsigned char lead = *p;
        // The lead byte gives the sequence length: 0xxxxxxx one, 110xxxxx two, 1110xxxx three,
        // 11110xxx four; a continuation byte or 0xF8 and above gives 0.
        int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
        // Keeps the payload bits of the lead byte; for length 0 the value is unused.
        unsigned code = length == 1   ? lead
                        : length == 2 ? lead & 0x1Fu
                        : length == 3 ? lead & 0x0Fu
                                      : lead & 0x07u;
        for (int i = 1; i < length; ++i) {
            // A terminating NUL fails this test, so a sequence cut short by the string's end never
            // reads past it.
            if ((p[i] & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        // The least code point each length may encode; a longer form of a smaller one is replaced,
        // so C0 80 decodes to 0, below 0x80, and becomes U+FFFD.
        const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Surrogate halves and values past 0x10FFFF are replaced as well.
        if (length == 0 || code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += "\xEF\xBF\xBD";
            // Only the lead byte is consumed, so the following bytes are examined again: E2 82 41
            // gives U+FFFD for E2, another for the stray 82, then A.
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
        p += length;
    }
    return out;
}

// A 1 by 1 alpha surface is enough to select fonts and read metrics; nothing is drawn on it.
struct MeasureContext {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~MeasureContext() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// Sets x and the baseline from the alignment and returns the box of the text line, width wide and
// ascent plus descent tall. For Middle the line is centred: bounds 0..20 with ascent 10 and
// descent 4 give baseline 13 and the box 3..17.
IRECT PlaceText(const IText& text, const IRECT& bounds, float width, const cairo_font_extents_t& fe,
                double& x, double& baseline) {
    float height = static_cast<float>(fe.ascent + fe.descent);
    switch (text.mAlign) {
        case EAlign::Near:
            x = bounds.L;
            break;
        case EAlign::Center:
            x = bounds.MW() - width * 0.5f;
            break;
        case EAlign::Far:
            x = bounds.R - width;
            break;
    }
    switch (text.mVAlign) {
        case EVAlign::Top:
            baseline = bounds.T + fe.ascent;
            break;
        case EVAlign::Middle:
            baseline = bounds.MH() + (fe.ascent - fe.descent) * 0.5;
            break;
        case EVAlign::Bottom:
            baseline = bounds.B - fe.descent;
            break;
    }
    float top = static_cast<float>(baseline - fe.ascent);
    return IRECT(static_cast<float>(x), top, static_cast<float>(x) + width, top + height);
}

}  // namespace

// Returns the advance width, not the inked extent. Empty bounds come back as the text's box at the
// origin; otherwise the box is placed inside them by the text's alignment. A null string measures
// as empty.
float IGraphics::MeasureText(const IText& text, const char* str, IRECT& bounds) const {
    // One context per thread, so measuring from several threads shares no Cairo state.
    static thread_local MeasureContext mc;  // measuring happens often (fitting names while drawing)
    SelectFont(mc.cr, text);
    cairo_text_extents_t te{};
    const std::string valid = ValidUtf8(str ? str : "");
    cairo_text_extents(mc.cr, valid.c_str(), &te);
    cairo_font_extents_t fe{};
    cairo_font_extents(mc.cr, &fe);
    float width = static_cast<float>(te.x_advance);
    double x = 0.0;
    double baseline = 0.0;
    // With empty bounds the area is the text box itself, so Near and Top give (0, 0, width, ascent
    // + descent) whatever the text's own alignment.
    IRECT area = bounds.Empty() ? IRECT(0.f, 0.f, width, static_cast<float>(fe.ascent + fe.descent)) : bounds;
    if (bounds.Empty()) {
        IText nearTop = text;
        nearTop.mAlign = EAlign::Near;
        nearTop.mVAlign = EVAlign::Top;
        bounds = PlaceText(nearTop, area, width, fe, x, baseline);
    } else {
        bounds = PlaceText(text, area, width, fe, x, baseline);
    }
    return width;
}

void IGraphics::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend) {
    // Recorded even for a null or empty string, which is then drawn as nothing.
    Record("DrawText", text.mFGColor, blend, bounds, 0.f, str ? str : "");
    if (!Drawing() || !str || !*str) return;
    // Font, size, options and rotation stay inside this save and restore, so later drawing is
    // unaffected.
    cairo_save(mCr);
    SelectFont(mCr, text);
    cairo_text_extents_t te{};
    const std::string valid = ValidUtf8(str);
    cairo_text_extents(mCr, valid.c_str(), &te);
    cairo_font_extents_t fe{};
    cairo_font_extents(mCr, &fe);
    double x = 0.0;
    double baseline = 0.0;
    // Only x and baseline are used here; the returned box is not.
    PlaceText(text, bounds, static_cast<float>(te.x_advance), fe, x, baseline);
    // The rotation, in degrees, turns about the centre of the bounds, not about the text's origin.
    if (text.mAngle != 0.f && std::isfinite(text.mAngle)) {
        cairo_translate(mCr, bounds.MW(), bounds.MH());
        cairo_rotate(mCr, text.mAngle * kDegToRad);
        cairo_translate(mCr, -bounds.MW(), -bounds.MH());
    }
    // Clears any path left by earlier calls so the text starts exactly at the computed point.
    cairo_new_path(mCr);
    cairo_move_to(mCr, x, baseline);
    SetSource(text.mFGColor, blend);
    cairo_show_text(mCr, valid.c_str());
    cairo_restore(mCr);
}

std::shared_ptr<IGraphics::FontFace> IGraphics::OpenFace(const std::string& path) {
    FontLibrary& fonts = Fonts();
    std::lock_guard lock(fonts.mutex);
    // A path already open in any graphics returns the same face without touching FreeType.
    if (auto it = fonts.byPath.find(path); it != fonts.byPath.end())
        if (auto shared = it->second.lock()) return std::static_pointer_cast<FontFace>(shared);
    // The library is created on first need; if that fails, every call fails and tries again next
    // time.
    if (!fonts.library && FT_Init_FreeType(&fonts.library) != 0) return nullptr;
    auto font = std::make_shared<FontFace>();
    font->path = path;
    // On failure font is dropped with no face, and nothing goes into the cache.
    if (FT_New_Face(fonts.library, path.c_str(), 0, &font->face) != 0) {
        font->face = nullptr;
        return nullptr;
    }
    font->cairoFace = cairo_ft_font_face_create_for_ft_face(font->face, 0);
    // Tying FT_Done_Face to the Cairo face keeps the FreeType face alive as long as Cairo holds
    // it. If either step fails, the Cairo face is destroyed and cairoFace cleared, so ~FontFace
    // releases the FreeType face directly as font goes out of scope.
    if (cairo_font_face_status(font->cairoFace) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(font->cairoFace, &kFaceKey, font->face, [](void* face) {
            FT_Done_Face(static_cast<FT_Face>(face));
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(font->cairoFace);
        font->cairoFace = nullptr;
        return nullptr;
    }
    // Only faces that opened fully are cached, replacing an expired entry for the same path.
    fonts.byPath[path] = font;
    return font;
}

bool IGraphics::LoadFont(const char* fontID, const char* fileNameOrPath) {
    if (!fontID || !fileNameOrPath) return false;
    // An ID already loaded succeeds without reading fileNameOrPath, so a second file under the
    // same ID is ignored and the first face stays.
    if (mFonts.count(fontID) != 0) return true;  // every layout loads its fonts again
    std::string path = ResolveResource(fileNameOrPath);
    if (path.empty()) return false;
    std::shared_ptr<FontFace> font = OpenFace(path);
    if (!font) return false;
    mFonts[fontID] = std::move(font);
    return true;
}

bool IGraphics::FontIsLoaded(const char* fontID) const { return fontID && mFonts.count(fontID) != 0; }

std::string IGraphics::FontFile(const char* fontID) const {
    auto it = fontID ? mFonts.find(fontID) : mFonts.end();
    // A null or unknown ID reports the fallback's file, and an empty string when there is no
    // fallback.
    const std::shared_ptr<FontFace>& font = it != mFonts.end() ? it->second : mFallbackFont;
    return font ? font->path : std::string();
}

ISVG IGraphics::LoadSVG(const char* fileNameOrPath, const char*, float dpi) {
    std::string path = ResolveResource(fileNameOrPath);
    // A file that cannot be found gives a default ISVG, which DrawSVG skips after its IsValid
    // check.
    if (path.empty()) return {};
    return ISVG::FromFile(path.c_str(), dpi);
}

std::string IGraphics::ResolveResource(const char* fileNameOrPath) const {
    if (!fileNameOrPath || !*fileNameOrPath) return {};
    std::error_code ec;
    std::filesystem::path given(fileNameOrPath);
    // An absolute path counts only if it names a regular file; the error_code overloads turn
    // filesystem errors into an empty result instead of an exception.
    if (given.is_absolute())
        return std::filesystem::is_regular_file(given, ec) ? given.string() : std::string();
    // A relative name is looked up in the resource folder only, never in the working directory.
    if (mResourceFolder.empty()) return {};
    std::filesystem::path inFolder = std::filesystem::path(mResourceFolder) / given;
    return std::filesystem::is_regular_file(inFolder, ec) ? inFolder.string() : std::string();
}

std::string IGraphics::DefaultResourceFolder() {
    const char* env = std::getenv("IGRAPHICS_RESOURCE_DIR");
    // A set, non-empty environment variable overrides the built-in folder; an empty one is
    // ignored.
    if (env && *env) return env;
    return IGRAPHICS_RESOURCE_DIR;
}

void IGraphics::DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend) {
    Record("DrawSVG", COLOR_BLACK, blend, bounds);
    if (!Drawing() || !svg.IsValid() || bounds.Empty()) return;
    cairo_save(mCr);
    float weight = BlendWeight(blend);
    // Below full weight the document renders into a group that is painted once with alpha, so
    // overlapping shapes fade as one image rather than each showing through the others.
    if (weight < 1.f) cairo_push_group(mCr);
    RsvgRectangle viewport{bounds.L, bounds.T, bounds.W(), bounds.H()};
    // librsvg fits the document into the viewport, so the SVG scales to the bounds.
    rsvg_handle_render_document(svg.GetDocument()->handle, mCr, &viewport, nullptr);
    if (weight < 1.f) {
        cairo_pop_group_to_source(mCr);
        cairo_paint_with_alpha(mCr, weight);
    }
    cairo_restore(mCr);
}

// ---------------------------------------------------------------------------------------------------------------
// Paths

void IGraphics::PathClear() {
    // mPathPoints follows every path call whether or not a frame is drawing, so PathBounds and the
    // recorder see the path's extent either way.
    mPathPoints.clear();
    if (Drawing()) cairo_new_path(mCr);
}

void IGraphics::PathMoveTo(float x, float y) {
    mPathPoints.emplace_back(x, y);
    if (Drawing()) cairo_move_to(mCr, x, y);
}

void IGraphics::PathLineTo(float x, float y) {
    mPathPoints.emplace_back(x, y);
    if (Drawing()) cairo_line_to(mCr, x, y);
}

// Closing adds no point: it changes no extent.
void IGraphics::PathClose() {
    if (Drawing()) cairo_close_path(mCr);
}

void IGraphics::PathArc(float cx, float cy, float r, float a1, float a2) {
    // An arc adds the corners of its whole circle, so PathBounds may be larger than the arc drawn.
    mPathPoints.emplace_back(cx - r, cy - r);
    mPathPoints.emplace_back(cx + r, cy + r);
    if (Drawing()) ArcPath(cx, cy, r, a1, a2);
}

void IGraphics::PathRect(const IRECT& b) {
    mPathPoints.emplace_back(b.L, b.T);
    mPathPoints.emplace_back(b.R, b.B);
    if (Drawing()) cairo_rectangle(mCr, b.L, b.T, b.W(), b.H());
}

void IGraphics::PathCircle(float cx, float cy, float r) {
    mPathPoints.emplace_back(cx - r, cy - r);
    mPathPoints.emplace_back(cx + r, cy + r);
    if (Drawing()) {
        cairo_new_sub_path(mCr);
        cairo_arc(mCr, cx, cy, r, 0, 2 * std::numbers::pi);
    }
}

// The smallest rectangle holding every point; with no points it is a default IRECT.
IRECT IGraphics::PathBounds() const {
    if (mPathPoints.empty()) return {};
    IRECT r(mPathPoints[0].first, mPathPoints[0].second, mPathPoints[0].first, mPathPoints[0].second);
    for (auto [x, y] : mPathPoints) {
        r.L = std::min(r.L, x);
        r.T = std::min(r.T, y);
        r.R = std::max(r.R, x);
        r.B = std::max(r.B, y);
    }
    return r;
}

void IGraphics::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) {
    Record("PathFill", pattern.mColor, blend, PathBounds());
    // back() is the call Record just pushed, so the recorded call carries the path's points.
    if (mRecorder) mRecorder->back().points = mPathPoints;
    // Without preserve the points are cleared even outside a frame, so the next path's bounds
    // start fresh. Only the pattern's colour is used.
    if (!options.mPreserve) mPathPoints.clear();
    if (!Drawing()) return;
    SetSource(pattern.mColor, blend);
    cairo_set_fill_rule(
        mCr, options.mFillRule == EFillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (options.mPreserve)
        cairo_fill_preserve(mCr);
    else
        cairo_fill(mCr);
}

void IGraphics::PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                           const IBlend* blend) {
    Record("PathStroke", pattern.mColor, blend, PathBounds(), thickness);
    if (mRecorder) mRecorder->back().points = mPathPoints;
    if (!options.mPreserve) mPathPoints.clear();
    if (!Drawing()) return;
    SetSource(pattern.mColor, blend);
    cairo_set_line_width(mCr, std::isfinite(thickness) && thickness > 0.f ? thickness : 1.0);
    cairo_set_miter_limit(mCr, options.mMiterLimit);
    switch (options.mCapOption) {
        case ELineCap::Butt:
            cairo_set_line_cap(mCr, CAIRO_LINE_CAP_BUTT);
            break;
        case ELineCap::Round:
            cairo_set_line_cap(mCr, CAIRO_LINE_CAP_ROUND);
            break;
        case ELineCap::Square:
            cairo_set_line_cap(mCr, CAIRO_LINE_CAP_SQUARE);
            break;
    }
    switch (options.mJoinOption) {
        case ELineJoin::Miter:
            cairo_set_line_join(mCr, CAIRO_LINE_JOIN_MITER);
            break;
        case ELineJoin::Round:
            cairo_set_line_join(mCr, CAIRO_LINE_JOIN_ROUND);
            break;
        case ELineJoin::Bevel:
            cairo_set_line_join(mCr, CAIRO_LINE_JOIN_BEVEL);
            break;
    }
    // A preserved path keeps Cairo's own stroke; any other stroke is handed to the stroke cache,
    // which receives the context with its line settings already set.
    if (options.mPreserve)
        cairo_stroke_preserve(mCr);
    else
        mStrokeCache->Stroke(mCr);
}

// ---------------------------------------------------------------------------------------------------------------
// Controls

void IGraphics::AttachPanelBackground(const IPattern& pattern) {
    // Replaces any earlier background and is sized to the editor when called. It lives outside
    // mControls, so GetMouseControl never hits it and DrawFrame paints it before every control.
    mBackground = std::make_unique<IPanelControl>(
        IRECT(0.f, 0.f, static_cast<float>(mWidth), static_cast<float>(mHeight)), pattern.mColor);
    mBackground->SetGraphics(this, kNoTag, "");
    mFullRedraw = true;
}

// Takes ownership; a null control is refused. OnAttached, OnResize and OnInit follow SetGraphics
// in that order, so OnInit sees the control's laid-out bounds.
IControl* IGraphics::AttachControl(IControl* control, int tag, const char* group) {
    if (!control) return nullptr;
    mControls.emplace_back(control);
    control->SetGraphics(this, tag, group);
    control->OnAttached();
    control->OnResize();
    control->OnInit();
    mFullRedraw = true;
    return control;
}

IControl* IGraphics::GetControl(int index) const {
    // An out-of-range index gives null rather than touching the vector.
    if (index < 0 || index >= NControls()) return nullptr;
    return mControls[static_cast<size_t>(index)].get();
}

IControl* IGraphics::GetBackgroundControl() const { return mBackground.get(); }

IControl* IGraphics::GetControlWithTag(int tag) const {
    // kNoTag never matches; among equal tags the first attached control wins.
    if (tag == kNoTag) return nullptr;
    for (const auto& c : mControls)
        if (c->GetTag() == tag) return c.get();
    return nullptr;
}

void IGraphics::ForControlWithParam(int paramIdx, const std::function<void(IControl&)>& func) {
    // A negative index reaches no control.
    if (paramIdx < 0) return;
    for (const auto& c : mControls)
        if (c->LinkedToParam(paramIdx)) func(*c);
}

void IGraphics::ForAllControls(const std::function<void(IControl&)>& func) {
    for (const auto& c : mControls) func(*c);
}

void IGraphics::SetControlValueFromDelegate(int paramIdx, double normalized, const IControl* sender) {
    if (paramIdx < 0) return;
    for (const auto& c : mControls) {
        // The sender keeps its own value: a drag on a stepped parameter moves on between the steps.
        if (c.get() == sender) continue;
        // A control not bound to paramIdx answers a negative index and is skipped.
        int valIdx = c->GetValIdxForParam(paramIdx);
        if (valIdx >= 0) c->SetValueFromDelegate(normalized, valIdx);
    }
}

void IGraphics::RemoveAllControls() {
    // Open popups and text entries are closed without their callbacks, and capture and hover are
    // dropped, so no pointer into a removed control survives.
    DismissInteractions();
    ReleaseMouseCapture();
    mMouseOverControl = nullptr;
    // Out of the list before they go: a control's destructor (which closes a gesture it had open) may reach
    // back into the graphics.
    std::vector<std::unique_ptr<IControl>> doomed = std::move(mControls);
    std::unique_ptr<IPanelControl> background = std::move(mBackground);
    // A moved-from vector is only valid, not surely empty; clearing makes it empty while the
    // controls are destroyed.
    mControls.clear();
    doomed.clear();
    background.reset();
    mFullRedraw = true;
}

void IGraphics::SetAllControlsDirty() {
    // Counts calls, so a caller can check how often the whole editor was invalidated.
    ++mSetAllDirtyCalls;
    mFullRedraw = true;
    for (const auto& c : mControls) c->SetDirty(false);
}

// ---------------------------------------------------------------------------------------------------------------
// Mouse

IControl* IGraphics::GetMouseControl(float x, float y) const {
    // Searches from the last attached, which DrawFrame draws last and so on top; hidden, disabled
    // and mouse-ignoring controls let the press fall through to those below.
    for (auto it = mControls.rbegin(); it != mControls.rend(); ++it) {
        IControl* c = it->get();
        if (c->IsHidden() || c->GetIgnoreMouse() || c->IsDisabled()) continue;
        if (c->IsHit(x, y)) return c;
    }
    return nullptr;
}

void IGraphics::ReleaseMouseCapture() { mCapturedControl = nullptr; }

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
    Press(x, y, mod, &IControl::OnMouseDown);
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    Press(x, y, mod, &IControl::OnMouseDblClick);
}

// Shared by mouse down and double click. A press on empty space captures null, which still ends
// the gestures of a control captured before.
void IGraphics::Press(float x, float y, const IMouseMod& mod,
                      void (IControl::*handler)(float, float, const IMouseMod&)) {
    if (!PressReachesControls(x, y)) return;
    IControl* c = GetMouseControl(x, y);
    Capture(c);
    // The handler may show a message box, and the host may close the editor while it shows.
    const iplug::Lifetime::Watch editor = GetWatch();
    if (c) (c->*handler)(x, y, mod);
    // Clearing after the handler means CreateTextEntry refuses during the handler of a press that
    // just ended an entry; once the editor is gone, nothing here may be touched.
    if (editor.Alive()) mPressEndedTextEntry = false;
}

// Returns whether the press goes on to the controls.
bool IGraphics::PressReachesControls(float x, float y) {
    if (!mTextEntryControl) return true;
    if (mTextEntryBounds.Contains(x, y)) return false;  // the entry's own press (a window's entry takes it)
    // A press elsewhere ends the entry as Return does, then acts as usual, except that it opens no entry:
    // entries are never stacked, and a click on another caption opens nothing. The entry's control may show a
    // message box, during which the host may close the editor.
    const iplug::Lifetime::Watch editor = GetWatch();
    PlatformCommitTextEntry();
    if (!editor.Alive()) return false;
    // Read by CreateTextEntry during the rest of this press.
    mPressEndedTextEntry = true;
    return true;
}

// Ending a gesture for every value index of the old control covers controls bound to several
// parameters.
void IGraphics::Capture(IControl* c) {
    // A press of another button while one is held moves the capture: the control that loses it will see no
    // release, so the gesture its press began ends here.
    if (mCapturedControl && mCapturedControl != c)
        for (int v = 0; v < mCapturedControl->NVals(); ++v) mCapturedControl->EndInformHostOfParamChange(v);
    mCapturedControl = c;
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
    IControl* c = mCapturedControl;
    // Capture is dropped before the handler, so the handler and the hover refresh below both see
    // no captured control.
    mCapturedControl = nullptr;
    if (c) {
        const iplug::Lifetime::Watch editor = GetWatch();
        c->OnMouseUp(x, y, mod);
        if (!editor.Alive()) return;  // closed while a box its handler showed was up
        // The control may have been removed by its own handler; only a control still attached is touched.
        bool stillThere =
            std::any_of(mControls.begin(), mControls.end(), [c](const auto& p) { return p.get() == c; });
        if (stillThere)
            for (int v = 0; v < c->NVals(); ++v) c->EndInformHostOfParamChange(v);
    }
    // Hover stays frozen while a control is captured; the release brings it up to date, with empty
    // modifiers.
    OnMouseOver(x, y, IMouseMod());
}

void IGraphics::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
    // A drag with nothing captured, for example after a press on empty space, reaches no control.
    if (mCapturedControl) mCapturedControl->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    // The wheel ignores capture and goes to the top control under the pointer.
    if (IControl* c = GetMouseControl(x, y)) c->OnMouseWheel(x, y, mod, d);
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
    // Hover tracking can be switched off, and stays still while a control holds the mouse.
    if (!mMouseOverEnabled || mCapturedControl) return;
    IControl* c = GetMouseControl(x, y);
    if (c != mMouseOverControl) {
        IControl* previous = mMouseOverControl;
        // Updated before OnMouseOut, so a handler that comes back into the graphics sees the new
        // hover control.
        mMouseOverControl = c;
        if (previous) previous->OnMouseOut();
    }
    // The hovered control hears every move, not only the first.
    if (c) c->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut() {
    // Cleared before the callback, as in OnMouseOver.
    if (IControl* previous = mMouseOverControl) {
        mMouseOverControl = nullptr;
        previous->OnMouseOut();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Redraw

bool IGraphics::PollDirty() {
    // Collects the padded rectangles of dirty, visible controls; a full redraw empties the list,
    // which then stands for the whole editor.
    mDirtyAreas.clear();
    // The background is drawn whole, so its change asks for a full frame.
    if (mBackground && mBackground->IsDirty()) mFullRedraw = true;
    for (const auto& c : mControls) {
        if (!c->IsDirty()) continue;  // every control is asked: some do work in IsDirty
        // A hidden control draws nothing; hiding or showing one asks for a whole frame itself.
        if (!c->IsHidden()) mDirtyAreas.push_back(c->GetRECT().GetPadded(kDirtyMargin));
    }
    // Returns true when anything is to be drawn.
    if (mFullRedraw) mDirtyAreas.clear();
    return mFullRedraw || !mDirtyAreas.empty();
}

namespace {

// The clip of cr as rectangles in its user space; empty when cr has no clip or one that is no list of
// rectangles (then everything counts as inside).
std::vector<IRECT> ClipRectangles(cairo_t* cr, bool& clipped) {
    // Read after DrawFrame's scale, so the rectangles are in logical units.
    std::vector<IRECT> rects;
    clipped = false;
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    // A clip Cairo cannot express as rectangles reports an error status, leaves clipped false and
    // so counts as everything.
    if (list->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < list->num_rectangles; ++i) {
            const cairo_rectangle_t& r = list->rectangles[i];
            rects.emplace_back(static_cast<float>(r.x), static_cast<float>(r.y),
                               static_cast<float>(r.x + r.width), static_cast<float>(r.y + r.height));
        }
        clipped = true;
    }
    cairo_rectangle_list_destroy(list);
    return rects;
}

// Strict on every side: rectangles that only touch edges do not overlap.
bool Overlaps(const IRECT& a, const IRECT& b) { return a.L < b.R && b.L < a.R && a.T < b.B && b.T < a.B; }

// Inclusive on every side, so a clip exactly the editor's size covers it.
bool Covers(const IRECT& outer, const IRECT& inner) {
    return outer.L <= inner.L && outer.T <= inner.T && outer.R >= inner.R && outer.B >= inner.B;
}

}  // namespace

// mCr is set only for this call, which is what lets the primitives paint. With pixelScale 2, a
// device clip of (0, 0, 200, 100) reads as (0, 0, 100, 50) in the logical units controls use.
void IGraphics::DrawFrame(cairo_t* cr, float pixelScale) {
    mCr = cr;
    cairo_save(cr);
    cairo_scale(cr, pixelScale, pixelScale);
    bool clipped = false;
    const std::vector<IRECT> clip = ClipRectangles(cr, clipped);
    const IRECT whole(0.f, 0.f, static_cast<float>(mWidth), static_cast<float>(mHeight));
    // A frame counts as whole when there is no clip or one clip rectangle covers the editor; only
    // then are the background and the full-redraw flag cleaned.
    const bool everything =
        !clipped || std::any_of(clip.begin(), clip.end(), [&](const IRECT& r) { return Covers(r, whole); });
    auto inClip = [&](const IRECT& bounds) {
        return everything ||
               std::any_of(clip.begin(), clip.end(), [&](const IRECT& r) { return Overlaps(r, bounds); });
    };

    // The source operator replaces the old pixels in the clip with opaque black instead of
    // blending over them; drawing then goes back to over.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);  // within the clip
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (mBackground) {
        mBackground->Draw(*this);
        if (everything) mBackground->SetClean();
    }
    mControlsDrawn = 0;
    for (size_t i = 0; i < mControls.size(); ++i) {
        IControl* c = mControls[i].get();
        // A control may draw a little past its rectangle (strokes, antialiasing): the margin covers that.
        if (!inClip(c->GetRECT().GetPadded(kDirtyMargin))) continue;
        // A hidden control inside the clip draws nothing but is still cleaned.
        if (!c->IsHidden()) {
            // Each control's Cairo state is saved and restored, so one control's transform or clip
            // cannot reach the next.
            cairo_save(cr);
            c->Draw(*this);
            cairo_restore(cr);
            ++mControlsDrawn;
        }
        c->SetClean();
    }
    cairo_restore(cr);
    mCr = nullptr;
    // A path a control left unfinished does not carry into the next frame's bounds.
    mPathPoints.clear();
    if (everything) mFullRedraw = false;
    ++mFramesDrawn;
}

void IGraphics::Tick() {
    // While a message box is open the editor is not polled or repainted.
    if (ModalIsShowing()) return;
    if (PollDirty()) PlatformRepaint();
}

// ---------------------------------------------------------------------------------------------------------------
// Popups, text entry, message boxes

IPopupMenu* IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx) {
    // An open menu is first completed with null, so its control hears of the dismissal before the
    // new one opens.
    if (mPopupControl) CompletePopupMenu(nullptr);  // the old menu is dismissed
    menu.SetChosenItemIdx(-1);
    mPopupControl = &control;
    mPopupMenu = &menu;
    mPopupValIdx = valIdx;
    PlatformOpenPopupMenu(menu, bounds);
    // Returns at once; the choice arrives later through CompletePopupMenu.
    return &menu;
}

void IGraphics::CompletePopupMenu(IPopupMenu* chosenMenu) {
    IControl* control = mPopupControl;
    int valIdx = mPopupValIdx;
    // Cleared before the callback, so the callback may open another menu.
    mPopupControl = nullptr;
    mPopupMenu = nullptr;
    mFullRedraw = true;
    if (control) control->OnPopupMenuSelection(chosenMenu, valIdx);
}

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str,
                                int valIdx) {
    // A press that just ended an entry opens none, so clicking another caption only commits the
    // first.
    if (mPressEndedTextEntry) return;
    // An open entry is completed with null first; entries are never stacked.
    if (mTextEntryControl) CompleteTextEntry(nullptr);
    mTextEntryControl = &control;
    mTextEntryValIdx = valIdx;
    // Kept so PressReachesControls can tell a press inside the entry from one outside.
    mTextEntryBounds = bounds;
    PlatformOpenTextEntry(text, bounds, str ? str : "", control.GetTextEntryLength());
}

void IGraphics::CompleteTextEntry(const char* str) {
    IControl* control = mTextEntryControl;
    int valIdx = mTextEntryValIdx;
    mTextEntryControl = nullptr;
    mFullRedraw = true;  // where the entry was shows again
    // The control is not touched after its callback: the callback may remove it.
    if (control) control->OnTextEntryCompletion(str, valIdx);
}

void IGraphics::DismissInteractions() {
    // Unlike the Complete calls, no control is told; the platform is asked to close only when
    // something was open.
    bool any = mPopupControl || mTextEntryControl;
    mPopupControl = nullptr;
    mPopupMenu = nullptr;
    mTextEntryControl = nullptr;
    if (any) PlatformCloseInteractions();
}

EMsgBoxResult IGraphics::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                                        IMsgBoxCompletionHandlerFunc completionHandler) {
    // Neither the redraw loop nor the plug-in's timers (its idle handler) run inside the box's modal loop.
    const iplug::Lifetime::Watch editor = GetWatch();
    // The depth count and the timer hold bracket only the platform call, so redraw and timers
    // resume as soon as the box closes.
    ++gModalDepth;
    iplug::Timer::Hold(true);
    EMsgBoxResult result = PlatformMessageBox(text ? text : "", caption ? caption : "", type);
    iplug::Timer::Hold(false);
    --gModalDepth;
    if (!editor.Alive()) return kNoResult;  // the host closed the editor meanwhile: the answer is dropped
    // The handler runs synchronously after the box, and the same result is also returned.
    if (completionHandler) completionHandler(result);
    return result;
}

bool IGraphics::ModalIsShowing() { return gModalDepth > 0; }

ECursor IGraphics::SetMouseCursor(ECursor cursor) {
    // Returns the previous cursor so the caller can restore it.
    ECursor previous = mCursor;
    mCursor = cursor;
    PlatformSetCursor(cursor);
    return previous;
}

bool IGraphics::OpenURL(const char* url, const char*, const char*, const char*) {
    if (!url || std::strncmp(url, "https://", 8) != 0 || std::strlen(url) <= 8) return false;
    for (const char* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7f)
            return false;  // no spaces or control characters reach the desktop's handler
    return PlatformOpenURL(url);
}

}  // namespace iplug::igraphics
