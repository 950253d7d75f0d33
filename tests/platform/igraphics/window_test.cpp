// The editor in a real GTK window on a private Xvfb display, clicked and typed into with xdotool.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "graphics_fixtures.hpp"
#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/igraphics_gtk.hpp"
#include "platform/iplug/igraphics/make_graphics.hpp"
#include "platform/iplug/iparam.hpp"
#include "support/test_environment.hpp"

// Last: X11 defines words such as None and Bool as macros.
#include <gdk/gdkx.h>
#undef None
#undef Bool
#undef Status

extern char** environ;

// GTK, fontconfig and friends keep caches for the life of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\n"
           "leak:libpango\nleak:libharfbuzz\nleak:libcairo\nleak:libX11\nleak:libgio-2.0\nleak:libatk\n"
           "leak:libdbus\nleak:libepoxy\nleak:libxkbcommon\n";
}

namespace {

using namespace igraphics_test;
using Log = std::vector<std::string>;

std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// Runs a program with this process's environment and waits for it; its exit status, or -1.
int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private X server; Xvfb picks a free display and writes its number to us when it is ready.
class PrivateDisplay {
  public:
    bool Start(const std::string& xvfb) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {xvfb, "-displayfd",   fd,          "-screen",
                                         "0",  "1600x1300x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int spawned = posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            mPid = 0;
            return false;
        }
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        mDisplay = ":" + number;
        return true;
    }

    ~PrivateDisplay() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }

    const std::string& Name() const { return mDisplay; }

  private:
    pid_t mPid = 0;
    std::string mDisplay;
};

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

// Runs the main loop until the condition holds or five seconds pass.
bool PumpUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, TRUE);  // the redraw timer wakes it at least every frame
    }
    return true;
}

IColor PixelOf(GdkPixbuf* shot, int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    return IColor(255, p[0], p[1], p[2]);
}

TEST(EditorWindow, ClickTypeAndScreenshotInARealWindow) {
    std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    std::string xdotool = FindProgram("xdotool");
    ASSERT_FALSE(xdotool.empty()) << "xdotool is needed to click the window";

    PrivateDisplay display;
    ASSERT_TRUE(display.Start(xvfb));
    setenv("DISPLAY", display.Name().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("GDK_SCALE");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display at " << display.Name();

    SetGraphicsBackend(EGraphicsBackend::Window);
    WindowPlugin plugin;
    auto* ui = static_cast<IGraphicsGtk*>(OpenEditor(plugin));
    SetGraphicsBackend(EGraphicsBackend::Headless);
    ASSERT_NE(ui, nullptr);
    ASSERT_TRUE(
        PumpUntil([&] { return gtk_widget_get_mapped(ui->GetDrawingArea()) && ui->FramesDrawn() > 0; }));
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
