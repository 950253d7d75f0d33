/*
 * Plain value types that the drawing code passes around by copy. Every With* and Get* helper
 * returns a changed copy and leaves the receiver as it is, so calls can be chained from a shared
 * default such as DEFAULT_TEXT or DEFAULT_STYLE. IVStyle bundles an IVColorSpec, indexed by the
 * EVColor slots, with two IText styles. IBlend is read through BlendWeight, which turns a missing
 * or odd weight into a usable alpha factor.
 */
#pragma once

// Value types of the graphics layer: rectangles, colours, text styles, blends, patterns, mouse state and the
// vector style of the stock vector controls. Geometry is always in the editor's base (unscaled) coordinates.

#include <algorithm>
#include <cmath>
#include <string>

namespace iplug::igraphics {

// The channels are plain ints meant for 0..255; the constructor does not clamp them.
struct IColor {
    int A = 255;
    int R = 0;
    int G = 0;
    int B = 0;

    constexpr IColor() = default;
    constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}

    IColor WithOpacity(float alpha) const {
        // Example: alpha 0.5 gives lround(127.5) = 128. Alpha values outside 0..1 are clamped
        // first, and the colour channels are kept.
        return IColor(static_cast<int>(std::lround(std::clamp(alpha, 0.f, 1.f) * 255.f)), R, G, B);
    }
    constexpr bool operator==(const IColor&) const = default;
};

inline constexpr IColor COLOR_TRANSPARENT(0, 0, 0, 0);
inline constexpr IColor COLOR_BLACK(255, 0, 0, 0);
inline constexpr IColor COLOR_WHITE(255, 255, 255, 255);
// Gray uses 127 per channel, darker than COLOR_MID_GRAY at 200.
inline constexpr IColor COLOR_GRAY(255, 127, 127, 127);
inline constexpr IColor COLOR_LIGHT_GRAY(255, 240, 240, 240);
inline constexpr IColor COLOR_MID_GRAY(255, 200, 200, 200);
inline constexpr IColor COLOR_DARK_GRAY(255, 70, 70, 70);
inline constexpr IColor COLOR_RED(255, 255, 0, 0);
inline constexpr IColor COLOR_GREEN(255, 0, 255, 0);
inline constexpr IColor COLOR_BLUE(255, 0, 0, 255);

// Text and labels sit on dark panels, so the default background of a text control shows nothing.
inline constexpr IColor DEFAULT_BGCOLOR = COLOR_TRANSPARENT;
inline constexpr IColor DEFAULT_FGCOLOR = COLOR_MID_GRAY;
inline constexpr IColor DEFAULT_PRCOLOR = COLOR_LIGHT_GRAY;
inline constexpr IColor DEFAULT_FRCOLOR = COLOR_DARK_GRAY;
inline constexpr IColor DEFAULT_HLCOLOR = IColor(255, 240, 240, 240);
// Black at alpha 60 of 255, so what lies below shows through.
inline constexpr IColor DEFAULT_SHCOLOR = IColor(60, 0, 0, 0);
inline constexpr IColor DEFAULT_X1COLOR = COLOR_BLACK;
inline constexpr IColor DEFAULT_X2COLOR = COLOR_GREEN;
inline constexpr IColor DEFAULT_X3COLOR = COLOR_BLUE;
inline constexpr IColor DEFAULT_TEXT_FGCOLOR = COLOR_BLACK;
inline constexpr IColor DEFAULT_TEXTENTRY_BGCOLOR = COLOR_WHITE;
inline constexpr IColor DEFAULT_TEXTENTRY_FGCOLOR = COLOR_BLACK;
inline constexpr float DEFAULT_TEXT_SIZE = 14.f;

enum class EBlend { Default, Clobber, SourceOver, Add };

// The weight multiplies the alpha of everything drawn with the blend.
struct IBlend {
    EBlend mMethod = EBlend::Default;
    float mWeight = 1.f;

    constexpr IBlend(EBlend method = EBlend::Default, float weight = 1.f)
        : mMethod(method), mWeight(weight) {}
};

// The alpha factor a blend contributes; no blend draws at full weight.
inline float BlendWeight(const IBlend* blend) {
    // A null blend and an infinite or NaN weight both count as full weight. Other weights are
    // clamped, so 1.5 gives 1 and -0.2 gives 0.
    if (blend == nullptr || !std::isfinite(blend->mWeight)) return 1.f;
    return std::clamp(blend->mWeight, 0.f, 1.f);
}

enum class EAlign { Near, Center, Far };
enum class EVAlign { Top, Middle, Bottom };
enum class EDirection { Vertical, Horizontal };

struct IText {
    float mSize = DEFAULT_TEXT_SIZE;
    IColor mFGColor = DEFAULT_TEXT_FGCOLOR;
    std::string mFont;  // identifier given to IGraphics::LoadFont; empty means the default face
    EAlign mAlign = EAlign::Center;
    EVAlign mVAlign = EVAlign::Middle;
    float mAngle = 0.f;
    IColor mTextEntryBGColor = DEFAULT_TEXTENTRY_BGCOLOR;
    IColor mTextEntryFGColor = DEFAULT_TEXTENTRY_FGCOLOR;

    IText() = default;
    // A null font becomes the empty string, which selects the default face.
    IText(float size, const IColor& colour = DEFAULT_TEXT_FGCOLOR, const char* font = nullptr,
          EAlign align = EAlign::Center, EVAlign valign = EVAlign::Middle, float angle = 0.f,
          const IColor& entryBG = DEFAULT_TEXTENTRY_BGCOLOR,
          const IColor& entryFG = DEFAULT_TEXTENTRY_FGCOLOR)
        : mSize(size),
          mFGColor(colour),
          mFont(font ? font : ""),
          mAlign(align),
          mVAlign(valign),
          mAngle(angle),
          mTextEntryBGColor(entryBG),
          mTextEntryFGColor(entryFG) {}

    IText WithFGColor(const IColor& c) const {
        IText t = *this;
        t.mFGColor = c;
        return t;
    }
    IText WithAlign(EAlign a) const {
        IText t = *this;
        t.mAlign = a;
        return t;
    }
    IText WithSize(float s) const {
        IText t = *this;
        t.mSize = s;
        return t;
    }
};

// The all-default style: size 14, black, centred both ways.
inline const IText DEFAULT_TEXT{};

// Stored as four edges, not as origin and size; W and H are derived from them.
struct IRECT {
    float L = 0.f;
    float T = 0.f;
    float R = 0.f;
    float B = 0.f;

    constexpr IRECT() = default;
    constexpr IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}

    constexpr float W() const { return R - L; }
    constexpr float H() const { return B - T; }
    // Midpoints; for L 10 and R 30, MW is 20.
    constexpr float MW() const { return (L + R) * 0.5f; }
    constexpr float MH() const { return (T + B) * 0.5f; }
    // Empty: no area (the all-zero rectangle included). An empty rectangle is hit nowhere.
    constexpr bool Empty() const { return !(R > L) || !(B > T); }
    // The hit rule: left and top edges inside, right and bottom edges outside.
    constexpr bool Contains(float x, float y) const { return !Empty() && L <= x && x < R && T <= y && y < B; }
    // Unlike Contains, all four edges count and Empty is not tested, so IRECT(5, 5, 5,
    // 5).ContainsEdge(5, 5) is true.
    constexpr bool ContainsEdge(float x, float y) const { return L <= x && x <= R && T <= y && y <= B; }

    // A positive p grows each side by p; a negative one shrinks the rectangle and can leave it
    // empty.
    constexpr IRECT GetPadded(float p) const { return IRECT(L - p, T - p, R + p, B + p); }
    // Each value is added to its own edge as given, so growing needs negative l and t:
    // GetPadded(-2, -2, 2, 2) grows every side by 2.
    constexpr IRECT GetPadded(float l, float t, float r, float b) const {
        return IRECT(L + l, T + t, R + r, B + b);
    }
    constexpr IRECT GetTranslated(float x, float y) const { return IRECT(L + x, T + y, R + x, B + y); }
    // Scales the edges about the origin, so the position moves along with the size.
    constexpr IRECT GetScaled(float s) const { return IRECT(L * s, T * s, R * s, B * s); }
    constexpr IRECT GetCentredInside(float w, float h) const {
        // Example: (0, 0, 100, 50) with w 20, h 10 gives (40, 20, 60, 30). A size larger than the
        // rectangle reaches past its edges.
        return IRECT(MW() - w * 0.5f, MH() - h * 0.5f, MW() + w * 0.5f, MH() + h * 0.5f);
    }
    // None of the GetFrom* helpers clamp, so a size larger than the rectangle reaches past the
    // opposite edge.
    constexpr IRECT GetFromTop(float h) const { return IRECT(L, T, R, T + h); }
    constexpr IRECT GetFromBottom(float h) const { return IRECT(L, B - h, R, B); }
    constexpr IRECT GetFromLeft(float w) const { return IRECT(L, T, L + w, B); }
    constexpr IRECT GetFromRight(float w) const { return IRECT(R - w, T, R, B); }
    IRECT Union(const IRECT& o) const {
        // An empty side is ignored. When both sides are empty, the result is o.
        if (Empty()) return o;
        if (o.Empty()) return *this;
        return IRECT(std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B));
    }
    IRECT Intersect(const IRECT& o) const {
        IRECT r(std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B));
        // Rectangles that do not overlap (or only touch) give the all-zero rectangle. For example,
        // (0, 0, 10, 10) with (10, 0, 20, 10) gives an empty overlap.
        return r.Empty() ? IRECT() : r;
    }
    constexpr bool operator==(const IRECT&) const = default;
};

enum class EPatternType { Solid };

// A fill or stroke source. Only solid colours are needed by the editor.
struct IPattern {
    EPatternType mType = EPatternType::Solid;
    IColor mColor = COLOR_BLACK;

    IPattern() = default;
    // Left implicit so that an IColor can be passed wherever an IPattern is taken.
    IPattern(const IColor& colour) : mColor(colour) {}  // NOLINT: a colour is a pattern
};

enum class EFillRule { Winding, EvenOdd };
enum class ELineCap { Butt, Round, Square };
enum class ELineJoin { Miter, Round, Bevel };

struct IFillOptions {
    EFillRule mFillRule = EFillRule::Winding;
    bool mPreserve = false;
};

struct IStrokeOptions {
    float mMiterLimit = 10.f;
    ELineCap mCapOption = ELineCap::Butt;
    ELineJoin mJoinOption = ELineJoin::Miter;
    bool mPreserve = false;
};

struct IMouseMod {
    bool L = false;  // left button
    bool R = false;  // right button
    bool S = false;  // shift
    bool C = false;  // control
    bool A = false;  // alt / option

    constexpr IMouseMod() = default;
    constexpr IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false)
        : L(l), R(r), S(s), C(c), A(a) {}
};

// Numbering is fixed: controls store and compare these values.
enum class ECursor {
    ARROW = 0,
    IBEAM,
    WAIT,
    CROSS,
    UPARROW,
    SIZENWSE,  // 5
    SIZENESW,
    SIZEWE,
    SIZENS,
    SIZEALL,
    INO,
    HAND,  // 11
    APPSTARTING,
    HELP
};

enum EMsgBoxType {
    kMB_OK = 0,
    kMB_OKCANCEL = 1,
    kMB_ABORTRETRYIGNORE = 2,
    kMB_YESNOCANCEL = 3,
    kMB_YESNO = 4
};
enum EMsgBoxResult {
    // kNoResult (0) is kept apart from every real answer.
    kNoResult = 0,
    kOK = 1,
    kCANCEL = 2,
    kABORT = 3,
    kRETRY = 4,
    kIGNORE = 5,
    kYES = 6,
    kNO = 7
};

// Colour slots of a vector style.
enum EVColor { kBG = 0, kFG, kPR, kFR, kHL, kSH, kX1, kX2, kX3, kNumVColors };

struct IVColorSpec {
    // The initialisers follow the EVColor order; reordering either one shifts which default fills
    // which slot.
    IColor mColors[kNumVColors] = {DEFAULT_BGCOLOR, DEFAULT_FGCOLOR, DEFAULT_PRCOLOR,
                                   DEFAULT_FRCOLOR, DEFAULT_HLCOLOR, DEFAULT_SHCOLOR,
                                   DEFAULT_X1COLOR, DEFAULT_X2COLOR, DEFAULT_X3COLOR};

    // c must be one of the slots below kNumVColors; the index is not checked.
    const IColor& GetColor(EVColor c) const { return mColors[c]; }
};

struct IVStyle {
    bool hideCursor = true;
    bool showLabel = true;
    bool showValue = true;
    bool drawFrame = true;
    bool drawShadows = true;
    bool emboss = false;
    float roundness = 0.f;
    float frameThickness = 1.f;
    float shadowOffset = 3.f;
    float widgetFrac = 1.f;
    float angle = 0.f;
    IVColorSpec colorSpec{};
    // Labels are 5 larger than values (19 against 14) and sit at the top of their box, while
    // values sit at the bottom.
    IText labelText =
        IText(DEFAULT_TEXT_SIZE + 5.f, DEFAULT_TEXT_FGCOLOR, nullptr, EAlign::Center, EVAlign::Top);
    IText valueText =
        IText(DEFAULT_TEXT_SIZE, DEFAULT_TEXT_FGCOLOR, nullptr, EAlign::Center, EVAlign::Bottom);

    IVStyle WithColor(EVColor slot, const IColor& colour) const {
        IVStyle s = *this;
        // Only the named slot changes; the other colours and both text styles are copied.
        s.colorSpec.mColors[slot] = colour;
        return s;
    }
};

inline const IVStyle DEFAULT_STYLE{};

}  // namespace iplug::igraphics
