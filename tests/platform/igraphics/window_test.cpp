// The editor in a real GTK window on a private Xvfb display, clicked and typed into with xdotool.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "graphics_fixtures.hpp"
#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/igraphics_gtk.hpp"
#include "platform/iplug/igraphics/make_graphics.hpp"
#include "platform/iplug/iparam.hpp"
#include "support/test_environment.hpp"
#include "window_fixtures.hpp"

// Last: X11 defines words such as None and Bool as macros.
#include <gdk/gdkx.h>
#undef None
#undef Bool
#undef Status

namespace {

using namespace igraphics_test;
using Log = std::vector<std::string>;

// Opens a text entry over itself when pressed.
class EntryOpener : public ProbeControl {
  public:
    using ProbeControl::ProbeControl;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override {
        ProbeControl::OnMouseDown(x, y, mod);
        GetUI()->CreateTextEntry(*this, style, mRECT, "", 0);
    }
    IText style{14, COLOR_BLACK};
};

// Flips its switch parameter when pressed and shows the state in its colour.
class Switch : public ProbeControl {
  public:
    Switch(const IRECT& r) : ProbeControl(r, 1) {}
    void OnMouseDown(float x, float y, const IMouseMod& mod) override {
        ProbeControl::OnMouseDown(x, y, mod);
        SetValue(GetValue() > 0.5 ? 0.0 : 1.0);
        SetDirty(true);
    }
    void Draw(IGraphics& g) override {
        g.FillRect(GetValue() > 0.5 ? IColor(255, 21, 232, 121) : IColor(255, 60, 60, 60), mRECT);
    }
};

// Opens a menu below itself when pressed.
class MenuOpener : public ProbeControl {
  public:
    using ProbeControl::ProbeControl;
    MenuOpener(const IRECT& r) : ProbeControl(r) {
        menu.AddItem("Alpha");
        menu.AddItem("Beta");
    }
    void OnMouseDown(float x, float y, const IMouseMod& mod) override {
        ProbeControl::OnMouseDown(x, y, mod);
        GetUI()->CreatePopupMenu(*this, menu, mRECT, 0);
    }
    IPopupMenu menu;
};

struct WindowPlugin : HostLog {
    Switch* toggle = nullptr;
    EntryOpener* opener = nullptr;
    MenuOpener* menuOpener = nullptr;
    WindowPlugin() {
        mMakeGraphicsFunc = [this] { return MakeGraphics(*this, 542, 606, 60, 1.f); };
        mLayoutFunc = [this](IGraphics* ui) {
            ui->AttachPanelBackground(IPattern(IColor(255, 10, 10, 10)));
            toggle = static_cast<Switch*>(ui->AttachControl(new Switch(IRECT(100, 100, 200, 150))));
            opener = static_cast<EntryOpener*>(ui->AttachControl(
                new EntryOpener(IRECT(100, 300, 300, 330), kNoParameter, IColor(255, 40, 40, 90))));
            opener->dblClickCallsBase = true;  // a quick second click is a double-click, which presses too
            menuOpener =
                static_cast<MenuOpener*>(ui->AttachControl(new MenuOpener(IRECT(350, 100, 450, 130))));
            menuOpener->dblClickCallsBase = true;
        };
    }
};

// A screen's pixel as (red, green, blue).
IColor ColourOf(uint32_t rgb) { return IColor(255, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF); }

// The screenshot shows a menu or message box with its texts in (x, y, w, h): mostly the light background of
// the desktop's theme, with dark text on it.
::testing::AssertionResult ShowsTextsOnLight(const Screenshot& shot, int x, int y, int w, int h) {
    if (shot.pixels.empty()) return ::testing::AssertionFailure() << "no screenshot";
    int light = 0;
    int dark = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            const IColor c = ColourOf(shot.At(i, j));
            light += c.R >= 0xD0 && c.G >= 0xD0 && c.B >= 0xD0;
            dark += c.R + c.G + c.B <= 3 * 0x80;
        }
    if (light * 2 >= w * h && dark >= 10) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << light << " light and " << dark << " dark pixels of " << w * h
                                         << "; the centre is " << shot.At(x + w / 2, y + h / 2);
}

IColor PixelOf(GdkPixbuf* shot, int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    return IColor(255, p[0], p[1], p[2]);
}

using EditorWindow = WindowTest;

TEST_F(EditorWindow, ClickTypeAndScreenshotInARealWindow) {
    WindowPlugin plugin;
    IGraphicsGtk* ui = OpenEditorWindow(plugin);
    ASSERT_NE(ui, nullptr);
    EXPECT_FLOAT_EQ(ui->GetPlatformWindowScale(), 1.f);
    GdkWindow* area = gtk_widget_get_window(ui->GetDrawingArea());
    std::string xid = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(ui->GetWindow())));
    plugin.events.clear();

    // A click on the switch flips its parameter as one gesture.
    ASSERT_EQ(RunProgram({xdotool, "mousemove", "--window", xid, "150", "125", "click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return plugin.events.size() >= 3; }));
    EXPECT_EQ(plugin.events, (Log{"begin 1", "value 1", "end 1"}));
    EXPECT_TRUE(plugin.GetParam(1)->Bool());

    // Typing into an entry placed over a control, then Return, hands the text over.
    ASSERT_EQ(RunProgram({xdotool, "mousemove", "--window", xid, "150", "315", "click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return ui->IsTextEntryOpen(); }));
    ASSERT_EQ(RunProgram({xdotool, "type", "--delay", "20", "42 ms"}), 0);
    ASSERT_EQ(RunProgram({xdotool, "key", "Return"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !ui->IsTextEntryOpen(); }));
    EXPECT_EQ(plugin.opener->log->back(), "text [42 ms] 0");

    // Escape cancels.
    ASSERT_EQ(RunProgram({xdotool, "mousemove", "--window", xid, "150", "315", "click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return ui->IsTextEntryOpen(); }));
    ASSERT_EQ(RunProgram({xdotool, "type", "--delay", "20", "7"}), 0);
    ASSERT_EQ(RunProgram({xdotool, "key", "Escape"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !ui->IsTextEntryOpen(); }));
    EXPECT_EQ(plugin.opener->log->back(), "text null 0");

    // A menu: two steps down and Return choose the second item; Escape dismisses it.
    ASSERT_EQ(RunProgram({xdotool, "mousemove", "--window", xid, "400", "115", "click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return ui->IsPopupMenuOpen(); }));
    ASSERT_EQ(RunProgram({xdotool, "key", "--delay", "50", "Down", "Down", "Return"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !ui->IsPopupMenuOpen(); }));
    EXPECT_EQ(plugin.menuOpener->log->back(), "menu 1 Beta 0");
    ASSERT_EQ(RunProgram({xdotool, "mousemove", "--window", xid, "400", "120", "click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return ui->IsPopupMenuOpen(); }));
    ASSERT_EQ(RunProgram({xdotool, "key", "Escape"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !ui->IsPopupMenuOpen(); }));
    EXPECT_EQ(plugin.menuOpener->log->back(), "menu none 0");

    // A message box blocks until answered, and the redraw loop rests meanwhile.
    struct Answer {
        ProbeControl* probe;
        int polls = -1;
        bool modal = false;
    } answer{plugin.toggle};
    g_timeout_add(
        100,
        [](void* data) -> gboolean {
            auto* a = static_cast<Answer*>(data);
            a->modal = IGraphics::ModalIsShowing();
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_MESSAGE_DIALOG(w->data)) {
                    if (a->polls < 0) {
                        a->polls = a->probe->dirtyPolls;
                        g_list_free(windows);
                        return G_SOURCE_CONTINUE;  // answer at the next turn, after redraw ticks had their
                                                   // chance
                    }
                    EXPECT_EQ(a->probe->dirtyPolls, a->polls) << "no redraw tick while the box shows";
                    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_YES);
                }
            g_list_free(windows);
            return G_SOURCE_REMOVE;
        },
        &answer);
    EXPECT_EQ(ui->ShowMessageBox("Replace it?", "Save preset", kMB_YESNO), kYES);
    EXPECT_TRUE(answer.modal);
    EXPECT_GE(answer.polls, 0);
    int polls = plugin.toggle->dirtyPolls;
    ASSERT_TRUE(PumpUntil([&] { return plugin.toggle->dirtyPolls > polls; })) << "ticks resume";

    // The screenshot shows the switch lit on the dark background.
    ASSERT_TRUE(PumpUntil([&] { return !plugin.toggle->IsDirty(); }));
    gdk_display_sync(gdk_window_get_display(area));
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(area, 0, 0, gdk_window_get_width(area), gdk_window_get_height(area));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(shot), 542);
    EXPECT_EQ(gdk_pixbuf_get_height(shot), 606);
    EXPECT_EQ(PixelOf(shot, 150, 125), IColor(255, 21, 232, 121));
    EXPECT_EQ(PixelOf(shot, 20, 20), IColor(255, 10, 10, 10));
    auto folder = ombrithal::testing::freshFolder("window");
    EXPECT_TRUE(gdk_pixbuf_save(shot, (folder / "editor.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);

    // At scale 2 the window doubles; a click lands on the same control in base coordinates.
    ui->Resize(542, 606, 2.f, true);
    ASSERT_TRUE(
        PumpUntil([&] { return gdk_window_get_width(area) == 1084 && gdk_window_get_height(area) == 1212; }));
    plugin.events.clear();
    ASSERT_EQ(RunProgram({xdotool, "mousemove", "--window", xid, "300", "250", "click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return plugin.events.size() >= 3; }));
    EXPECT_FALSE(plugin.GetParam(1)->Bool());
    EXPECT_EQ(plugin.GetEditorWidth(), 1084);

    CloseEditor(plugin);
    EXPECT_EQ(plugin.GetUI(), nullptr);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Menus, message boxes and entries as the screen shows them, and the pointer after a menu.
struct PopupPlugin : HostLog {
    Switch* toggle = nullptr;
    EntryOpener* narrow = nullptr;
    MenuOpener* menuOpener = nullptr;
    static constexpr IColor kEntryBackground{255, 40, 120, 200};
    PopupPlugin() {
        mMakeGraphicsFunc = [this] { return MakeGraphics(*this, 542, 606, 60, 1.f); };
        mLayoutFunc = [this](IGraphics* ui) {
            ui->AttachPanelBackground(IPattern(IColor(255, 10, 10, 10)));
            ui->EnableMouseOver(true);
            toggle = static_cast<Switch*>(ui->AttachControl(new Switch(IRECT(100, 100, 200, 150))));
            // Far narrower than an entry of the desktop's theme would be.
            narrow = static_cast<EntryOpener*>(ui->AttachControl(new EntryOpener(IRECT(300, 300, 340, 318))));
            narrow->style.mTextEntryBGColor = kEntryBackground;
            narrow->dblClickCallsBase = true;
            menuOpener =
                static_cast<MenuOpener*>(ui->AttachControl(new MenuOpener(IRECT(350, 100, 450, 130))));
            menuOpener->dblClickCallsBase = true;
        };
    }
};

// The columns of row y in [from, to) that show the colour: its first and one past its last.
std::pair<int, int> ColourSpan(const Screenshot& shot, int y, int from, int to, IColor colour) {
    int first = -1;
    int last = -1;
    for (int x = from; x < to && !shot.pixels.empty(); ++x)
        if (ColourOf(shot.At(x, y)) == colour) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last + 1};
}

TEST_F(EditorWindow, PopupsShowTheirItemsEntriesKeepToTheirControlsAndHoverFollowsAfterAMenu) {
    const std::string xwd = FindProgram("xwd");
    ASSERT_FALSE(xwd.empty()) << "xwd is needed to look at the screen";
    const std::string folder = ombrithal::testing::freshFolder("popups").string();
    PopupPlugin plugin;
    IGraphicsGtk* ui = OpenEditorWindow(plugin);
    ASSERT_NE(ui, nullptr);
    GdkWindow* area = gtk_widget_get_window(ui->GetDrawingArea());
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(area, &originX, &originY);
    const std::string xid = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(ui->GetWindow())));
    auto at = [&](int x, int y) {
        return std::vector<std::string>{"mousemove", "--window", xid, std::to_string(x), std::to_string(y)};
    };
    auto click = [&](int x, int y) {
        auto args = at(x, y);
        args.insert(args.end(), {"click", "1"});
        return xdo(args) == 0;
    };
    // Looks at the screen now and then while the main loop runs, until it shows what is expected.
    Screenshot shot;
    auto screenShows = [&](const std::function<bool()>& seen) {
        auto next = std::chrono::steady_clock::now();
        return PumpUntil([&] {
            if (std::chrono::steady_clock::now() < next) return false;
            gdk_display_sync(gdk_window_get_display(area));
            shot = TakeScreenshot(xwd, folder);
            next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            return seen();
        });
    };

    // A menu lying wholly over the editor shows its items.
    ASSERT_TRUE(click(400, 115));
    ASSERT_TRUE(PumpUntil([&] { return ui->IsPopupMenuOpen(); }));
    EXPECT_TRUE(screenShows([&] { return ShowsTextsOnLight(shot, originX + 352, originY + 133, 40, 40); }))
        << ShowsTextsOnLight(shot, originX + 352, originY + 133, 40, 40);

    // Dismissed, the menu leaves the press that opened it ended: the pointer hovers again at once.
    ASSERT_EQ(xdo({"key", "Escape"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !ui->IsPopupMenuOpen(); }));
    EXPECT_EQ(plugin.menuOpener->log->back(), "menu none 0");
    EXPECT_EQ(ui->GetCapturedControl(), nullptr);
    ASSERT_EQ(xdo(at(150, 125)), 0);
    EXPECT_TRUE(PumpUntil([&] { return plugin.toggle->GetMouseIsOver(); })) << "no hover after a dismissal";
    EXPECT_FALSE(plugin.menuOpener->GetMouseIsOver());

    // So does a choice.
    ASSERT_TRUE(click(400, 115));
    ASSERT_TRUE(PumpUntil([&] { return ui->IsPopupMenuOpen(); }));
    ASSERT_EQ(xdo({"key", "--delay", "50", "Down", "Return"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !ui->IsPopupMenuOpen(); }));
    EXPECT_EQ(plugin.menuOpener->log->back(), "menu 0 Alpha 0");
    ASSERT_EQ(xdo(at(150, 125)), 0);
    EXPECT_TRUE(PumpUntil([&] { return plugin.toggle->GetMouseIsOver(); })) << "no hover after a choice";

    // A message box over the editor shows its text. It is looked at from inside its modal loop, now and then
    // until it shows, and then answered.
    struct Look {
        std::function<bool()> shows;
        // Screenshots take seconds on a busy machine: a box whose text never shows is the fault.
        std::chrono::steady_clock::time_point giveUp =
            std::chrono::steady_clock::now() + std::chrono::minutes(1);
        bool shown = false;
    } look{[&] {
        GtkWidget* box = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
            if (GTK_IS_MESSAGE_DIALOG(w->data)) box = GTK_WIDGET(w->data);
        g_list_free(windows);
        if (!box || !gtk_widget_get_window(box)) return false;
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gtk_widget_get_window(box), &frame);
        gdk_display_sync(gtk_widget_get_display(box));
        shot = TakeScreenshot(xwd, folder);
        return static_cast<bool>(ShowsTextsOnLight(shot, frame.x, frame.y, frame.width, frame.height));
    }};
    g_timeout_add(
        100,
        [](void* data) -> gboolean {
            auto* l = static_cast<Look*>(data);
            l->shown = l->shows();
            if (!l->shown && std::chrono::steady_clock::now() < l->giveUp) return G_SOURCE_CONTINUE;
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_MESSAGE_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_NO);
            g_list_free(windows);
            return G_SOURCE_REMOVE;
        },
        &look);
    EXPECT_EQ(ui->ShowMessageBox("Replace it?", "Save preset", kMB_YESNO), kNO);
    EXPECT_TRUE(look.shown) << "the message box shows no text";

    // An entry takes its control's rectangle exactly, at each scale: no wider, whatever the theme asks.
    for (const float scale : {1.f, 2.f}) {
        ui->Resize(542, 606, scale, true);
        ASSERT_TRUE(PumpUntil([&] { return gdk_window_get_width(area) == std::lround(542 * scale); }));
        ASSERT_TRUE(click(static_cast<int>(320 * scale), static_cast<int>(309 * scale)));
        ASSERT_TRUE(PumpUntil([&] { return ui->IsTextEntryOpen(); }));
        const int row = originY + static_cast<int>(309 * scale);
        const std::pair<int, int> expected{originX + static_cast<int>(300 * scale),
                                           originX + static_cast<int>(340 * scale)};
        EXPECT_TRUE(screenShows([&] {
            return ColourSpan(shot, row, originX, originX + 542 * 2, PopupPlugin::kEntryBackground) ==
                   expected;
        })) << "at scale "
            << scale << " the entry spans "
            << ColourSpan(shot, row, originX, originX + 542 * 2, PopupPlugin::kEntryBackground).first << ".."
            << ColourSpan(shot, row, originX, originX + 542 * 2, PopupPlugin::kEntryBackground).second
            << ", not " << expected.first << ".." << expected.second;
        ASSERT_EQ(xdo({"key", "Escape"}), 0);
        ASSERT_TRUE(PumpUntil([&] { return !ui->IsTextEntryOpen(); }));
    }

    CloseEditor(plugin);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Asks a question when pressed, as a preset bar's button may, and logs the answer where the test reads it
// after the control is gone.
class Asker : public ProbeControl {
  public:
    using ProbeControl::ProbeControl;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override {
        ProbeControl::OnMouseDown(x, y, mod);
        const auto kept = log;
        const EMsgBoxResult answer = GetUI()->ShowMessageBox("Replace it?", "Save preset", kMB_YESNO);
        kept->push_back(answer == kNoResult ? "no answer" : "answer");
        if (answer != kNoResult) SetDirty(false);
    }
};

// The message dialog on screen, or null.
GtkWidget* ShownMessageBox() {
    GtkWidget* shown = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            shown = GTK_WIDGET(w->data);
    g_list_free(windows);
    return shown;
}

// The host closes the editor from its own timer while a box asked from a press shows, in a window of the
// editor's own and inside a window of the host's: the box goes with the editor, the answer is dropped, and
// nothing of the editor is touched afterwards (the address sanitiser watches).
TEST_F(EditorWindow, AHostClosingTheEditorWhileAMessageBoxShowsTakesTheBoxAlongAndDropsTheAnswer) {
    for (const bool hosted : {false, true}) {
        SCOPED_TRACE(hosted ? "inside the host's window" : "in a window of its own");
        WindowPlugin plugin;
        GtkWidget* hostWindow = hosted ? gtk_window_new(GTK_WINDOW_TOPLEVEL) : nullptr;
        IGraphicsGtk* ui = OpenEditorWindow(plugin, hostWindow);
        ASSERT_NE(ui, nullptr);
        const auto log =
            static_cast<ProbeControl*>(ui->AttachControl(new Asker(IRECT(300, 450, 400, 500))))->log;
        const std::string xid = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(ui->GetWindow())));

        struct Host {
            WindowPlugin& plugin;
            int looks = 0;
            bool closed = false;
            bool boxOutlived = false;
        } host{plugin};
        g_timeout_add(
            50,
            [](void* data) -> gboolean {
                auto* h = static_cast<Host*>(data);
                if (!ShownMessageBox()) return ++h->looks < 100 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
                CloseEditor(h->plugin);
                h->closed = true;
                if (GtkWidget* left = ShownMessageBox()) {  // answered, so that its loop ends
                    h->boxOutlived = true;
                    gtk_dialog_response(GTK_DIALOG(left), GTK_RESPONSE_NO);
                }
                return G_SOURCE_REMOVE;
            },
            &host);
        ASSERT_EQ(RunProgram({xdotool, "mousemove", "--window", xid, "350", "475", "click", "1"}), 0);
        ASSERT_TRUE(PumpUntil([&] { return !log->empty() && log->back() == "no answer"; }))
            << (log->empty() ? "nothing" : log->back());
        EXPECT_TRUE(host.closed);
        EXPECT_FALSE(host.boxOutlived) << "the box stayed after the editor closed";
        EXPECT_EQ(ShownMessageBox(), nullptr);
        EXPECT_EQ(plugin.GetUI(), nullptr);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (hostWindow) gtk_widget_destroy(hostWindow);
    }
}

}  // namespace
