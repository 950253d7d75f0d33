// The editor in a real GTK window on a private Xvfb display, clicked and typed into with xdotool.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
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
        GetUI()->CreateTextEntry(*this, IText(14, COLOR_BLACK), mRECT, "", 0);
    }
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

}  // namespace
