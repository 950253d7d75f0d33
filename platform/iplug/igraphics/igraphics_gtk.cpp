#include "platform/iplug/igraphics/igraphics_gtk.hpp"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "platform/iplug/igraphics/make_graphics.hpp"

// Last: X11 defines words such as None and Bool as macros.
#include <gdk/gdkx.h>
#undef None
#undef Bool
#undef Status

namespace iplug::igraphics {

namespace {

IGraphicsGtk* Self(void* p) { return static_cast<IGraphicsGtk*>(p); }

IMouseMod ModFrom(unsigned state, unsigned button) {
    IMouseMod mod;
    mod.L = button == 1 || (state & GDK_BUTTON1_MASK);
    mod.R = button == 3 || (state & GDK_BUTTON3_MASK);
    mod.S = (state & GDK_SHIFT_MASK) != 0;
    mod.C = (state & GDK_CONTROL_MASK) != 0;
    mod.A = (state & GDK_MOD1_MASK) != 0;
    return mod;
}

const char* CursorName(ECursor cursor) {
    switch (cursor) {
        case ECursor::ARROW:
            return "default";
        case ECursor::IBEAM:
            return "text";
        case ECursor::WAIT:
            return "wait";
        case ECursor::CROSS:
            return "crosshair";
        case ECursor::UPARROW:
            return "default";
        case ECursor::SIZENWSE:
            return "nwse-resize";
        case ECursor::SIZENESW:
            return "nesw-resize";
        case ECursor::SIZEWE:
            return "ew-resize";
        case ECursor::SIZENS:
            return "ns-resize";
        case ECursor::SIZEALL:
            return "move";
        case ECursor::INO:
            return "not-allowed";
        case ECursor::HAND:
            return "pointer";
        case ECursor::APPSTARTING:
            return "progress";
        case ECursor::HELP:
            return "help";
    }
    return "default";
}

const char* kMenuKey = "ombrithal-menu";
const char* kIndexKey = "ombrithal-index";

// Gives a window the screen's own visual. GTK gives its windows the visual it would want for OpenGL, with a
// colormap of its own, and tools that read the screen (xwd) then stitch their picture window by window and
// show a window of such a visual that lies wholly inside another as a black box: a menu or message box over
// the editor would look empty in every screenshot. We draw with Cairo only, so the screen's visual loses
// nothing.
void UseScreenVisual(GtkWidget* window) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (!GDK_IS_X11_SCREEN(screen)) return;
    const Visual* own = DefaultVisualOfScreen(gdk_x11_screen_get_xscreen(screen));
    if (GdkVisual* visual = gdk_x11_screen_lookup_visual(screen, own->visualid))
        gtk_widget_set_visual(window, visual);
}

// The face an entry types in, as Pango finds it: the font file is made known to fontconfig first, so the
// entry uses the editor's own face even where the system has no copy of it.
struct EntryFace {
    std::string family = "sans-serif";
    int weight = 400;  // CSS weight
    bool italic = false;
    const char* stretch = "normal";
};

const EntryFace& EntryFaceFor(const std::string& file) {
    static std::map<std::string, EntryFace> known;  // main thread only; one look at each file per process
    auto it = known.find(file);
    if (it != known.end()) return it->second;
    EntryFace face;
    const auto* path = reinterpret_cast<const FcChar8*>(file.c_str());
    int count = 0;
    if (!file.empty() && FcConfigAppFontAddFile(FcConfigGetCurrent(), path)) {
        if (FcPattern* pattern = FcFreeTypeQuery(path, 0, nullptr, &count)) {
            FcChar8* family = nullptr;
            int weight = 0;
            int slant = 0;
            int width = 0;
            if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch)
                face.family = reinterpret_cast<const char*>(family);
            if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch)
                face.weight = FcWeightToOpenType(weight);
            if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch)
                face.italic = slant != FC_SLANT_ROMAN;
            if (FcPatternGetInteger(pattern, FC_WIDTH, 0, &width) == FcResultMatch)
                face.stretch = width <= FC_WIDTH_EXTRACONDENSED ? "extra-condensed"
                               : width <= FC_WIDTH_CONDENSED    ? "condensed"
                               : width < FC_WIDTH_NORMAL        ? "semi-condensed"
                               : width == FC_WIDTH_NORMAL       ? "normal"
                               : width <= FC_WIDTH_SEMIEXPANDED ? "semi-expanded"
                                                                : "expanded";
            FcPatternDestroy(pattern);
        }
        // Pango keeps what it found before; it looks again with the new file known.
        PangoFontMap* map = pango_cairo_font_map_get_default();
        if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    }
    return known.emplace(file, face).first->second;
}

std::string CssColour(const IColor& c) {
    char text[64];
    std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.3f)", std::clamp(c.R, 0, 255), std::clamp(c.G, 0, 255),
                  std::clamp(c.B, 0, 255), std::clamp(c.A, 0, 255) / 255.0);
    return text;
}

// A family name as a CSS string.
std::string CssString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

bool WindowBackendAvailable() { return gdk_display_get_default() != nullptr; }

IGraphicsGtk::IGraphicsGtk(IGEditorDelegate& delegate, int w, int h, int fps, float scale)
    : IGraphics(delegate, w, h, fps, scale) {}

IGraphicsGtk::~IGraphicsGtk() {
    RemoveAllControls();
    CloseWindow();
    if (mEntryStyle) g_object_unref(mEntryStyle);
}

void IGraphicsGtk::OpenWindow(void* parent) {
    if (mArea || !WindowBackendAvailable()) return;  // without a display the editor simply has no window
    mFixed = gtk_fixed_new();
    mArea = gtk_drawing_area_new();
    gtk_widget_set_can_focus(mArea, TRUE);
    gtk_widget_add_events(mArea, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    gtk_fixed_put(GTK_FIXED(mFixed), mArea, 0, 0);
    g_signal_connect(mArea, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(mArea, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(mArea, "button-release-event", G_CALLBACK(OnButtonRelease), this);
    g_signal_connect(mArea, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(mArea, "leave-notify-event", G_CALLBACK(OnLeave), this);
    g_signal_connect(mArea, "scroll-event", G_CALLBACK(OnScroll), this);
    g_signal_connect(mArea, "notify::scale-factor", G_CALLBACK(OnScaleFactor), this);

    if (parent && GTK_IS_CONTAINER(parent)) {
        mWindow = GTK_WIDGET(parent);
        mOwnsWindow = false;
    } else {
        mWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        mOwnsWindow = true;
        gtk_window_set_title(GTK_WINDOW(mWindow), mTitle.c_str());
        gtk_window_set_resizable(GTK_WINDOW(mWindow), FALSE);
        g_signal_connect(mWindow, "delete-event", G_CALLBACK(OnWindowDelete), this);
    }
    gtk_container_add(GTK_CONTAINER(mWindow), mFixed);
    ApplySize();
    gtk_widget_show_all(mWindow);
    SetPlatformScale(static_cast<float>(gtk_widget_get_scale_factor(mArea)));
    mTimer = g_timeout_add(static_cast<unsigned>(1000 / std::max(1, FPS())), OnTimer, this);
    RequestFullRedraw();
}

void IGraphicsGtk::CloseWindow() {
    DismissInteractions();
    // A box of this editor goes with it. Its loop returns to a caller that finds the editor gone.
    std::vector<GtkWidget*> boxes = std::move(mShownBoxes);
    mShownBoxes.clear();
    for (GtkWidget* box : boxes) gtk_widget_destroy(box);
    if (mTimer) {
        g_source_remove(mTimer);
        mTimer = 0;
    }
    if (mMenuIdle) {
        g_source_remove(mMenuIdle);
        mMenuIdle = 0;
    }
    if (mFollowIdle) {
        g_source_remove(mFollowIdle);
        mFollowIdle = 0;
    }
    if (mWindow) {
        if (mOwnsWindow) {
            g_signal_handlers_disconnect_by_data(mWindow, this);
            gtk_widget_destroy(mWindow);
        } else if (mFixed) {
            gtk_widget_destroy(mFixed);
        }
    }
    mWindow = mFixed = mArea = mEntry = nullptr;
    mOwnsWindow = false;
}

void IGraphicsGtk::ApplySize() {
    if (!mArea) return;
    int w = static_cast<int>(std::lround(Width() * GetDrawScale()));
    int h = static_cast<int>(std::lround(Height() * GetDrawScale()));
    gtk_widget_set_size_request(mArea, w, h);
    if (mOwnsWindow && mWindow) gtk_window_resize(GTK_WINDOW(mWindow), w, h);
    PlaceEntry();  // an open entry keeps to its control
}

void IGraphicsGtk::PlatformResize() { ApplySize(); }

void IGraphicsGtk::PlatformRepaint() {
    if (!mArea) return;
    if (FullRedrawDue()) {
        gtk_widget_queue_draw(mArea);
        return;
    }
    // Only what changed: GTK clips the next draw to these areas (widget units: GTK applies the window scale).
    const double s = GetDrawScale();
    for (const IRECT& r : DirtyAreas()) {
        const int l = static_cast<int>(std::floor(r.L * s)), t = static_cast<int>(std::floor(r.T * s));
        gtk_widget_queue_draw_area(mArea, l, t, static_cast<int>(std::ceil(r.R * s)) - l,
                                   static_cast<int>(std::ceil(r.B * s)) - t);
    }
}

int IGraphicsGtk::OnDraw(GtkWidget*, cairo_t* cr, void* self) {
    // GTK has applied the window's scale factor already; only the draw scale is ours.
    Self(self)->DrawFrame(cr, Self(self)->GetDrawScale());
    return TRUE;
}

int IGraphicsGtk::OnTimer(void* self) {
    Self(self)->Tick();
    return G_SOURCE_CONTINUE;
}

int IGraphicsGtk::OnWindowDelete(GtkWidget*, void*, void* self) {
    // The delegate's closing sequence deletes this object and its window.
    Self(self)->GetDelegate().CloseUI();
    return TRUE;
}

void IGraphicsGtk::OnScaleFactor(GtkWidget* widget, void*, void* self) {
    IGraphicsGtk* g = Self(self);
    g->SetPlatformScale(static_cast<float>(gtk_widget_get_scale_factor(widget)));
    // The window's pixels changed under the same scale: what the plug-in remembers follows them.
    if (g->GetDelegate().GetEditorWidth() > 0)
        g->GetDelegate().SetEditorSize(g->WindowWidthPixels(), g->WindowHeightPixels());
    g->RequestFullRedraw();
}

int IGraphicsGtk::OnButtonPress(GtkWidget* widget, GdkEventButton* event, void* self) {
    IGraphicsGtk* g = Self(self);
    g->FollowPointerIfDue();
    if (event->type != GDK_BUTTON_PRESS)
        return TRUE;  // GTK's own double and triple presses: ours are found below
    // With an entry open the focus stays with it for now: the press reaches the graphics first, which end the
    // entry as Return does (that moves the focus here) before any control sees the press.
    if (!g->mEntry) gtk_widget_grab_focus(widget);
    float x = g->ToBase(event->x);
    float y = g->ToBase(event->y);
    IMouseMod mod = ModFrom(event->state, event->button);

    // The second press of a double-click becomes the double-click.
    GtkSettings* settings = gtk_widget_get_settings(widget);
    int doubleTime = 400;
    int doubleDistance = 5;
    g_object_get(settings, "gtk-double-click-time", &doubleTime, "gtk-double-click-distance", &doubleDistance,
                 nullptr);
    bool isDouble = event->button == g->mLastPressButton &&
                    event->time - g->mLastPressTime <= (unsigned)doubleTime &&
                    std::fabs(event->x - g->mLastPressX) <= doubleDistance &&
                    std::fabs(event->y - g->mLastPressY) <= doubleDistance;
    if (isDouble) {
        g->mLastPressTime = 0;
        g->mLastPressButton = 0;
    } else {
        g->mLastPressTime = event->time;
        g->mLastPressButton = event->button;
        g->mLastPressX = event->x;
        g->mLastPressY = event->y;
    }
    g->mPressedButtons |= 1u << event->button;
    g->mLastPointerX = event->x;
    g->mLastPointerY = event->y;
    if (isDouble)
        g->OnMouseDblClick(x, y, mod);
    else
        g->OnMouseDown(x, y, mod);
    return TRUE;
}

int IGraphicsGtk::OnButtonRelease(GtkWidget*, GdkEventButton* event, void* self) {
    IGraphicsGtk* g = Self(self);
    g->FollowPointerIfDue();
    g->mPressedButtons &= ~(1u << event->button);
    g->OnMouseUp(g->ToBase(event->x), g->ToBase(event->y), ModFrom(event->state, event->button));
    return TRUE;
}

int IGraphicsGtk::OnMotion(GtkWidget*, GdkEventMotion* event, void* self) {
    IGraphicsGtk* g = Self(self);
    g->FollowPointerIfDue();
    float x = g->ToBase(event->x);
    float y = g->ToBase(event->y);
    IMouseMod mod = ModFrom(event->state, 0);
    if (g->mPressedButtons != 0 && g->GetCapturedControl())
        g->OnMouseDrag(x, y, g->ToBase(event->x - g->mLastPointerX), g->ToBase(event->y - g->mLastPointerY),
                       mod);
    else
        g->OnMouseOver(x, y, mod);
    g->mLastPointerX = event->x;
    g->mLastPointerY = event->y;
    return TRUE;
}

int IGraphicsGtk::OnLeave(GtkWidget*, GdkEventCrossing*, void* self) {
    IGraphicsGtk* g = Self(self);
    if (!g->GetCapturedControl()) g->IGraphics::OnMouseOut();
    return TRUE;
}

int IGraphicsGtk::OnScroll(GtkWidget*, GdkEventScroll* event, void* self) {
    IGraphicsGtk* g = Self(self);
    float d = 0.f;
    switch (event->direction) {
        case GDK_SCROLL_UP:
            d = 1.f;
            break;
        case GDK_SCROLL_DOWN:
            d = -1.f;
            break;
        case GDK_SCROLL_SMOOTH:
            d = static_cast<float>(-event->delta_y);
            break;
        default:
            break;
    }
    if (d != 0.f) g->OnMouseWheel(g->ToBase(event->x), g->ToBase(event->y), ModFrom(event->state, 0), d);
    return TRUE;
}

// ---- Text entry ----

// The bounds are read back from the framework, which keeps them for as long as the entry is open.
void IGraphicsGtk::PlatformOpenTextEntry(const IText& text, const IRECT& /*bounds*/, const char* str,
                                         int maxLength) {
    if (!mFixed) {
        CompleteTextEntry(nullptr);  // no window to type in: the entry ends at once, as if cancelled
        return;
    }
    if (mEntry) {  // the entry it replaces was already ended; its signals must not end the new one
        GtkWidget* replaced = mEntry;
        mEntry = nullptr;
        g_signal_handlers_disconnect_by_data(replaced, this);
        gtk_widget_destroy(replaced);
    }
    mEntry = gtk_entry_new();
    mEntryText = text;
    gtk_entry_set_has_frame(GTK_ENTRY(mEntry), FALSE);
    // An entry asks for room for a number of characters by default, wider than most controls: it takes
    // exactly the size it is given instead.
    gtk_entry_set_width_chars(GTK_ENTRY(mEntry), 0);
    if (maxLength > 0) gtk_entry_set_max_length(GTK_ENTRY(mEntry), maxLength);
    gtk_entry_set_text(GTK_ENTRY(mEntry), str);
    gtk_entry_set_alignment(GTK_ENTRY(mEntry), text.mAlign == EAlign::Near  ? 0.f
                                               : text.mAlign == EAlign::Far ? 1.f
                                                                            : 0.5f);
    if (!mEntryStyle) mEntryStyle = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(mEntry), GTK_STYLE_PROVIDER(mEntryStyle),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_fixed_put(GTK_FIXED(mFixed), mEntry, 0, 0);
    PlaceEntry();
    g_signal_connect(mEntry, "activate", G_CALLBACK(OnEntryActivate), this);
    g_signal_connect(mEntry, "key-press-event", G_CALLBACK(OnEntryKey), this);
    g_signal_connect(mEntry, "focus-out-event", G_CALLBACK(OnEntryFocusOut), this);
    gtk_widget_show(mEntry);
    gtk_widget_grab_focus(mEntry);
    gtk_editable_select_region(GTK_EDITABLE(mEntry), 0, -1);
}

void IGraphicsGtk::PlaceEntry() {
    if (!mEntry || !mFixed) return;
    const double s = GetDrawScale();
    // Each edge rounded on its own, so the entry covers the pixels a rectangle drawn there would.
    const IRECT& b = GetTextEntryBounds();
    const int l = static_cast<int>(std::lround(b.L * s)), t = static_cast<int>(std::lround(b.T * s));
    const int r = static_cast<int>(std::lround(b.R * s)), bottom = static_cast<int>(std::lround(b.B * s));
    gtk_widget_set_size_request(mEntry, std::max(1, r - l), std::max(1, bottom - t));
    gtk_fixed_move(GTK_FIXED(mFixed), mEntry, l, t);

    // The editor's face, size and colours; nothing of the theme's frame, padding or least size.
    const EntryFace& face = EntryFaceFor(FontFile(mEntryText.mFont.c_str()));
    const double size = std::isfinite(mEntryText.mSize) && mEntryText.mSize > 0.f ? mEntryText.mSize : 14.f;
    const std::string fg = CssColour(mEntryText.mTextEntryFGColor);
    IColor selected = mEntryText.mTextEntryFGColor;
    selected.A = selected.A * 3 / 8;  // the selection: the text's colour, faint, under the text
    char css[1024];
    std::snprintf(css, sizeof css,
                  "entry { background: %s; color: %s; caret-color: %s; font-family: %s; font-weight: %d; "
                  "font-style: %s; font-stretch: %s; font-size: %.3fpx; min-width: 0; min-height: 0; "
                  "margin: 0; padding: 0; border: none; border-radius: 0; box-shadow: none; outline: none; } "
                  "entry selection { background: %s; color: %s; }",
                  CssColour(mEntryText.mTextEntryBGColor).c_str(), fg.c_str(), fg.c_str(),
                  CssString(face.family).c_str(), face.weight, face.italic ? "italic" : "normal",
                  face.stretch, size * s, CssColour(selected).c_str(), fg.c_str());
    gtk_css_provider_load_from_data(mEntryStyle, css, -1, nullptr);
}

void IGraphicsGtk::FinishEntry(bool commit) {
    if (!mEntry || mFinishingEntry) return;
    mFinishingEntry = true;
    std::string text = gtk_entry_get_text(GTK_ENTRY(mEntry));
    GtkWidget* entry = mEntry;
    mEntry = nullptr;
    g_signal_handlers_disconnect_by_data(entry, this);
    gtk_widget_destroy(entry);
    if (mArea) gtk_widget_grab_focus(mArea);
    mFinishingEntry = false;
    CompleteTextEntry(commit ? text.c_str() : nullptr);
}

void IGraphicsGtk::PlatformCommitTextEntry() { FinishEntry(true); }

void IGraphicsGtk::OnEntryActivate(GtkWidget*, void* self) { Self(self)->FinishEntry(true); }

int IGraphicsGtk::OnEntryKey(GtkWidget*, GdkEventKey* event, void* self) {
    if (event->keyval == GDK_KEY_Escape) {
        Self(self)->FinishEntry(false);
        return TRUE;
    }
    return FALSE;
}

int IGraphicsGtk::OnEntryFocusOut(GtkWidget*, GdkEventFocus*, void* self) {
    Self(self)->FinishEntry(true);
    return FALSE;
}

// ---- Popup menus ----

namespace {

GtkWidget* BuildMenu(IPopupMenu& menu, void* self, void (*activate)(GtkWidget*, void*)) {
    GtkWidget* gtkMenu = gtk_menu_new();
    UseScreenVisual(gtk_widget_get_toplevel(gtkMenu));  // the window the menu shows in
    for (int i = 0; i < menu.NItems(); ++i) {
        IPopupMenu::Item* item = menu.GetItem(i);
        GtkWidget* widget = nullptr;
        if (item->GetIsSeparator()) {
            widget = gtk_separator_menu_item_new();
        } else if (item->GetChecked() || menu.GetMultiCheck()) {
            widget = gtk_check_menu_item_new_with_label(item->GetText());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->GetChecked());
        } else {
            widget = gtk_menu_item_new_with_label(item->GetText());
        }
        gtk_widget_set_sensitive(widget, item->GetEnabled() && !item->GetIsTitle());
        if (IPopupMenu* sub = item->GetSubmenu()) {
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenu(*sub, self, activate));
        } else if (item->IsChoosable()) {
            g_object_set_data(G_OBJECT(widget), kMenuKey, &menu);
            g_object_set_data(G_OBJECT(widget), kIndexKey, GINT_TO_POINTER(i));
            g_signal_connect(widget, "activate", G_CALLBACK(activate), self);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), widget);
    }
    return gtkMenu;
}

}  // namespace

void IGraphicsGtk::PlatformOpenPopupMenu(IPopupMenu& menu, const IRECT& bounds) {
    if (mMenuIdle) {  // the menu this one replaces was already ended; its outcome must not end this one
        g_source_remove(mMenuIdle);
        mMenuIdle = 0;
    }
    DestroyMenu();
    if (!mArea || !gtk_widget_get_window(mArea)) {
        CompletePopupMenu(nullptr);
        return;
    }
    mMenuChosen = nullptr;
    mMenu = BuildMenu(menu, this, OnMenuItemActivate);
    gtk_menu_attach_to_widget(GTK_MENU(mMenu), mArea, nullptr);
    g_signal_connect(mMenu, "deactivate", G_CALLBACK(OnMenuDeactivate), this);
    gtk_widget_show_all(mMenu);
    float s = GetDrawScale();
    GdkRectangle rect{static_cast<int>(std::lround(bounds.L * s)),
                      static_cast<int>(std::lround(bounds.T * s)),
                      std::max(1, static_cast<int>(std::lround(bounds.W() * s))),
                      std::max(1, static_cast<int>(std::lround(bounds.H() * s)))};
    gtk_menu_popup_at_rect(GTK_MENU(mMenu), gtk_widget_get_window(mArea), &rect, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
}

void IGraphicsGtk::OnMenuItemActivate(GtkWidget* item, void* self) {
    IGraphicsGtk* g = Self(self);
    auto* menu = static_cast<IPopupMenu*>(g_object_get_data(G_OBJECT(item), kMenuKey));
    int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kIndexKey));
    if (menu) {
        menu->SetChosenItemIdx(index);
        g->mMenuChosen = menu;
    }
}

void IGraphicsGtk::OnMenuDeactivate(GtkWidget*, void* self) {
    // An item's activation follows the deactivation, so the outcome is settled once the loop is idle.
    IGraphicsGtk* g = Self(self);
    if (!g->mMenuIdle) g->mMenuIdle = g_idle_add(OnMenuFinished, self);
}

int IGraphicsGtk::OnMenuFinished(void* self) {
    IGraphicsGtk* g = Self(self);
    g->mMenuIdle = 0;
    IPopupMenu* chosen = g->mMenuChosen;
    g->mMenuChosen = nullptr;
    g->DestroyMenu();
    g->FollowPointerAfterGrab();
    g->CompletePopupMenu(chosen);
    return G_SOURCE_REMOVE;
}

void IGraphicsGtk::FollowPointerAfterGrab() {
    // A menu or message box took the pointer, and with it the release of the press that opened it: that press
    // ends here, where the pointer is now, and hover follows the pointer again at once.
    if (mFollowIdle) {
        g_source_remove(mFollowIdle);
        mFollowIdle = 0;
    }
    const unsigned pressed = mPressedButtons;
    mPressedButtons = 0;
    mLastPressTime = 0;  // the next press starts afresh, never the second of a double-click
    mLastPressButton = 0;
    GdkWindow* window = mArea ? gtk_widget_get_window(mArea) : nullptr;
    if (!window) {
        ReleaseMouseCapture();
        return;
    }
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    double px = -1.0;
    double py = -1.0;
    GdkModifierType state{};
    if (pointer) gdk_window_get_device_position_double(window, pointer, &px, &py, &state);
    mLastPointerX = px;
    mLastPointerY = py;
    const bool inside =
        px >= 0.0 && py >= 0.0 && px < gdk_window_get_width(window) && py < gdk_window_get_height(window);
    const bool ending = pressed != 0 || GetCapturedControl();
    if (ending)  // the release, which moves the hover too
        OnMouseUp(ToBase(px), ToBase(py), ModFrom(state, pressed ? std::countr_zero(pressed) : 0));
    if (!inside)
        IGraphics::OnMouseOut();
    else if (!ending)
        OnMouseOver(ToBase(px), ToBase(py), ModFrom(state, 0));
}

int IGraphicsGtk::OnFollowPointer(void* self) {
    Self(self)->mFollowIdle = 0;
    Self(self)->FollowPointerAfterGrab();
    return G_SOURCE_REMOVE;
}

void IGraphicsGtk::FollowPointerIfDue() {
    if (mFollowIdle) FollowPointerAfterGrab();
}

void IGraphicsGtk::DestroyMenu() {
    if (mMenu) {
        g_signal_handlers_disconnect_by_data(mMenu, this);
        gtk_widget_destroy(mMenu);
        mMenu = nullptr;
    }
}

void IGraphicsGtk::PlatformCloseInteractions() {
    if (mMenuIdle) {
        g_source_remove(mMenuIdle);
        mMenuIdle = 0;
    }
    mMenuChosen = nullptr;
    DestroyMenu();
    if (mEntry) {
        GtkWidget* entry = mEntry;
        mEntry = nullptr;
        g_signal_handlers_disconnect_by_data(entry, this);
        gtk_widget_destroy(entry);
    }
}

// ---- Message boxes, cursor, browser ----

EMsgBoxResult IGraphicsGtk::PlatformMessageBox(const char* text, const char* caption, EMsgBoxType type) {
    GtkButtonsType buttons = GTK_BUTTONS_OK;
    GtkMessageType kind = GTK_MESSAGE_INFO;
    switch (type) {
        case kMB_OK:
            buttons = GTK_BUTTONS_OK;
            break;
        case kMB_OKCANCEL:
            buttons = GTK_BUTTONS_OK_CANCEL;
            kind = GTK_MESSAGE_QUESTION;
            break;
        case kMB_YESNO:
            buttons = GTK_BUTTONS_YES_NO;
            kind = GTK_MESSAGE_QUESTION;
            break;
        default:
            buttons = GTK_BUTTONS_OK_CANCEL;
            kind = GTK_MESSAGE_QUESTION;
            break;
    }
    GtkWindow* parent = (mWindow && GTK_IS_WINDOW(mWindow)) ? GTK_WINDOW(mWindow) : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), kind, buttons,
        "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), caption);
    UseScreenVisual(dialog);
    // The host's timers and messages run in the box's loop. One of them may close the editor, which destroys
    // the box and deletes this object: then nothing of it is touched, and the dialog only let go.
    g_object_ref(dialog);
    mShownBoxes.push_back(dialog);
    const iplug::Lifetime::Watch editor = GetWatch();
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (!editor.Alive()) {
        g_object_unref(dialog);
        return kNoResult;
    }
    if (std::erase(mShownBoxes, dialog) > 0) gtk_widget_destroy(dialog);  // unless a closing window took it
    g_object_unref(dialog);
    // Once the handler that asked has returned: a press that opened the box ends after its own handler.
    if (mArea && !mFollowIdle) mFollowIdle = g_idle_add(OnFollowPointer, this);
    switch (response) {
        case GTK_RESPONSE_YES:
            return kYES;
        case GTK_RESPONSE_NO:
            return kNO;
        case GTK_RESPONSE_OK:
            return kOK;
        case GTK_RESPONSE_CANCEL:
            return kCANCEL;
        default:
            break;
    }
    // Closed without a button: the safe answer.
    return type == kMB_OK ? kOK : (type == kMB_YESNO ? kNO : kCANCEL);
}

void IGraphicsGtk::PlatformSetCursor(ECursor cursor) {
    if (!mArea) return;
    GdkWindow* window = gtk_widget_get_window(mArea);
    if (!window) return;
    GdkCursor* gdkCursor = gdk_cursor_new_from_name(gdk_window_get_display(window), CursorName(cursor));
    gdk_window_set_cursor(window, gdkCursor);
    if (gdkCursor) g_object_unref(gdkCursor);
}

bool IGraphicsGtk::PlatformOpenURL(const char* url) {
    GtkWindow* parent = (mWindow && GTK_IS_WINDOW(mWindow)) ? GTK_WINDOW(mWindow) : nullptr;
    GError* error = nullptr;
    bool ok = gtk_show_uri_on_window(parent, url, GDK_CURRENT_TIME, &error);
    if (error) g_error_free(error);
    return ok;
}

}  // namespace iplug::igraphics
