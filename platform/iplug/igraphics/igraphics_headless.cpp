/*
 * An IGraphics backend with no window, in which each frame is drawn with Cairo into an ARGB32
 * image surface that callers can read back pixel by pixel or write as a PNG. Popup menus, text
 * entries, message boxes and opened URLs are recorded rather than shown, and a caller finishes
 * them through ChoosePopupItem, DismissPopupMenu, CommitTextEntry or CancelTextEntry.
 * EnsureSurface makes the surface on demand and remakes it when the window's pixel size changes. A
 * remade surface counts as unrendered, so the next repaint or WritePNG draws a whole frame.
 */
#include "platform/iplug/igraphics/igraphics_headless.hpp"

#include <cairo.h>

#include <cmath>
#include <cstdint>

namespace iplug::igraphics {

namespace {

// Cuts a UTF-8 text after `limit` characters (a negative or zero limit cuts nothing).
std::string CutToCharacters(const std::string& text, int limit) {
    if (limit <= 0) return text;
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only UTF-8 lead bytes are counted, and continuation bytes (10xxxxxx) are skipped. For
        // "héllo" with limit 2, 'h' and 'é' bring count to 2, and the cut falls before the first
        // 'l', giving "hé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == limit) return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

}  // namespace

IGraphicsHeadless::IGraphicsHeadless(IGEditorDelegate& delegate, int w, int h, int fps, float scale)
    : IGraphics(delegate, w, h, fps, scale) {}

IGraphicsHeadless::~IGraphicsHeadless() {
    RemoveAllControls();
    if (mSurface) cairo_surface_destroy(mSurface);
}

void IGraphicsHeadless::SetPlatformWindowScale(float p) {
    SetPlatformScale(p);
    // As a window moved to a screen of another scale: its pixels change, and a size already remembered
    // follows.
    if (GetDelegate().GetEditorWidth() > 0)
        GetDelegate().SetEditorSize(WindowWidthPixels(), WindowHeightPixels());
    // Remakes the image at the new pixel size.
    PlatformResize();
    RequestFullRedraw();
}

void IGraphicsHeadless::EnsureSurface() {
    // A zero or negative window size still gives a 1x1 image.
    int w = std::max(1, WindowWidthPixels());
    int h = std::max(1, WindowHeightPixels());
    if (mSurface && cairo_image_surface_get_width(mSurface) == w &&
        cairo_image_surface_get_height(mSurface) == h)
        return;
    if (mSurface) cairo_surface_destroy(mSurface);
    mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // A fresh surface holds no frame, so PlatformRepaint must draw it whole rather than only its
    // dirty areas.
    mRendered = false;
}

void IGraphicsHeadless::Render() {
    EnsureSurface();
    cairo_t* cr = cairo_create(mSurface);
    // Pixels per base point are the draw scale times the platform scale, so 1.5 and 2 give 3.
    DrawFrame(cr, GetDrawScale() * GetPlatformWindowScale());
    cairo_destroy(cr);
    cairo_surface_flush(mSurface);
    mRendered = true;
}

bool IGraphicsHeadless::WritePNG(const std::string& path) {
    if (!mRendered) Render();
    return cairo_surface_write_to_png(mSurface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

int IGraphicsHeadless::ImageWidth() const { return mSurface ? cairo_image_surface_get_width(mSurface) : 0; }
int IGraphicsHeadless::ImageHeight() const { return mSurface ? cairo_image_surface_get_height(mSurface) : 0; }

IColor IGraphicsHeadless::PixelAt(int px, int py) const {
    // Any point outside the image, or no image at all, reads as transparent.
    if (!mSurface || px < 0 || py < 0 || px >= ImageWidth() || py >= ImageHeight()) return COLOR_TRANSPARENT;
    const unsigned char* data = cairo_image_surface_get_data(mSurface);
    int stride = cairo_image_surface_get_stride(mSurface);
    // Cairo keeps each pixel as a native-endian 32-bit word with alpha in the top byte and
    // premultiplied colour below it.
    uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + py * stride + px * 4);
    int a = static_cast<int>((pixel >> 24) & 0xFF);
    auto unpremultiply = [a](uint32_t c) {
        // Undoes the premultiplication: with alpha 128, a stored red of 64 gives 64*255/128 =
        // 127.5, which rounds to 128. Alpha 0 yields all channels 0.
        return a == 0 ? 0 : static_cast<int>(std::lround(static_cast<double>(c & 0xFF) * 255.0 / a));
    };
    return IColor(a, unpremultiply(pixel >> 16), unpremultiply(pixel >> 8), unpremultiply(pixel));
}

IColor IGraphicsHeadless::PixelAtPoint(float x, float y) const {
    float s = GetDrawScale() * GetPlatformWindowScale();
    // Floor picks the pixel that contains the point: x = 10.5 at scale 2 reads pixel 21.
    return PixelAt(static_cast<int>(std::floor(x * s)), static_cast<int>(std::floor(y * s)));
}

void IGraphicsHeadless::PlatformResize() { EnsureSurface(); }

void IGraphicsHeadless::PlatformRepaint() {
    ++mRepaints;
    if (FullRedrawDue() || !mRendered) {
        Render();
        return;
    }
    // Only what changed, onto the image kept from the last frame; the clip is rounded out to whole pixels.
    EnsureSurface();
    cairo_t* cr = cairo_create(mSurface);
    const double s = GetDrawScale() * GetPlatformWindowScale();
    for (const IRECT& r : DirtyAreas()) {
        const double l = std::floor(r.L * s), t = std::floor(r.T * s);
        // The rect is rounded outward: L = 1.3 and R = 3.2 at scale 2 give pixels 2 to 7, a width
        // of 5.
        cairo_rectangle(cr, l, t, std::ceil(r.R * s) - l, std::ceil(r.B * s) - t);
    }
    cairo_clip(cr);
    DrawFrame(cr, static_cast<float>(s));
    cairo_destroy(cr);
    cairo_surface_flush(mSurface);
}

void IGraphicsHeadless::PlatformOpenPopupMenu(IPopupMenu& menu, const IRECT& bounds) {
    mOpenMenu = &menu;
    mMenuBounds = bounds;
}

bool IGraphicsHeadless::ChoosePopupItem(const std::vector<int>& path) {
    if (!mOpenMenu || path.empty()) return false;
    IPopupMenu* menu = mOpenMenu;
    // Every index but the last must name an enabled item with a submenu to descend into.
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        IPopupMenu::Item* item = menu->GetItem(path[i]);
        if (!item || !item->GetSubmenu() || !item->GetEnabled()) return false;
        menu = item->GetSubmenu();
    }
    IPopupMenu::Item* item = menu->GetItem(path.back());
    if (!item || !item->IsChoosable()) return false;
    menu->SetChosenItemIdx(path.back());
    // Cleared before CompletePopupMenu, so a menu opened during completion is kept.
    mOpenMenu = nullptr;
    CompletePopupMenu(menu);
    return true;
}

void IGraphicsHeadless::DismissPopupMenu() {
    if (!mOpenMenu) return;
    mOpenMenu = nullptr;
    CompletePopupMenu(nullptr);
}

void IGraphicsHeadless::PlatformOpenTextEntry(const IText& text, const IRECT&, const char* str,
                                              int maxLength) {
    mEntryStyle = text;
    mEntryMaxLength = maxLength;
    mEntryText = CutToCharacters(str, maxLength);
}

void IGraphicsHeadless::CommitTextEntry(const char* text) {
    if (!IsTextEntryOpen()) return;
    // The text is cut to the length given when the entry was opened.
    mEntryText = CutToCharacters(text ? text : "", mEntryMaxLength);
    std::string handed = mEntryText;
    // The handed copy stays valid, and the entry reads empty while CompleteTextEntry runs.
    mEntryText.clear();
    CompleteTextEntry(handed.c_str());
}

void IGraphicsHeadless::PlatformCommitTextEntry() {
    // Copied because CommitTextEntry reassigns mEntryText while still reading the text it was
    // given.
    const std::string shown = mEntryText;
    CommitTextEntry(shown.c_str());
}

void IGraphicsHeadless::CancelTextEntry() {
    if (!IsTextEntryOpen()) return;
    mEntryText.clear();
    CompleteTextEntry(nullptr);
}

void IGraphicsHeadless::PlatformCloseInteractions() {
    mOpenMenu = nullptr;
    mEntryText.clear();
}

EMsgBoxResult IGraphicsHeadless::PlatformMessageBox(const char* text, const char* caption, EMsgBoxType type) {
    MessageBoxShown shown{text, caption, type};
    mMessageBoxes.push_back(shown);
    // Each box is recorded, and queued answers are used up first, in order.
    if (!mAnswers.empty()) {
        EMsgBoxResult answer = mAnswers.front();
        mAnswers.pop_front();
        return answer;
    }
    if (mMessageBoxHandler) {
        const auto handler = mMessageBoxHandler;  // closing the editor in it deletes this object
        return handler(shown);
    }
    // With no answer or handler, an OK box returns OK, a yes/no box returns No, and any other type
    // returns Cancel.
    return type == kMB_OK ? kOK : (type == kMB_YESNO ? kNO : kCANCEL);
}

bool IGraphicsHeadless::PlatformOpenURL(const char* url) {
    mOpenedURLs.emplace_back(url);
    return true;
}

}  // namespace iplug::igraphics
