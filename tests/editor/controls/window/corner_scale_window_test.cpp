// The corner handle in a real GTK window on a private Xvfb display, dragged with xdotool: the window follows
// the pointer while it grows under it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "editor/controls/corner_scale_control.hpp"
#include "graphics_fixtures.hpp"
#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/igraphics_gtk.hpp"
#include "platform/iplug/igraphics/make_graphics.hpp"
#include "window_fixtures.hpp"

// Last: X11 defines words such as None and Bool as macros.
#include <gdk/gdkx.h>
#undef None
#undef Bool
#undef Status

namespace {

using namespace igraphics_test;

struct CornerPlugin : HostLog {
    CornerPlugin() {
        mMakeGraphicsFunc = [this] { return MakeGraphics(*this, 542, 606, 60, 1.f); };
        mLayoutFunc = [](IGraphics* ui) {
            ui->AttachPanelBackground(IPattern(IColor(255, 10, 10, 10)));
            ui->EnableMouseOver(true);
            ui->AttachControl(new CornerScaleControl(IRECT(528, 592, 540, 604)));
        };
    }
};

using CornerScaleWindow = WindowTest;

TEST_F(CornerScaleWindow, DraggingTheHandleGrowsTheWindowByTheDistanceDragged) {
    CornerPlugin plugin;
    IGraphicsGtk* ui = OpenEditorWindow(plugin);
    ASSERT_NE(ui, nullptr);
    GdkWindow* window = gtk_widget_get_window(ui->GetWindow());
    const std::string xid = std::to_string(GDK_WINDOW_XID(window));

    // On the handle the resize cursor shows.
    ASSERT_EQ(xdo({"mousemove", "--window", xid, "534", "598"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return ui->GetMouseCursor() == ECursor::SIZENWSE; }));

    // Ten steps of ten pixels down and to the right, each one given time to resize the window under the
    // pointer.
    ASSERT_EQ(xdo({"mousedown", "1"}), 0);
    for (int step = 1; step <= 10; ++step) {
        const float before = ui->GetDrawScale();
        ASSERT_EQ(xdo({"mousemove_relative", "--sync", "10", "10"}), 0);
        ASSERT_TRUE(PumpUntil([&] { return ui->GetDrawScale() != before; }))
            << "the window stopped following the pointer at step " << step;
    }
    ASSERT_EQ(xdo({"mouseup", "1"}), 0);
    EXPECT_NEAR(ui->GetDrawScale(), 642.f / 542.f, 0.004f);
    EXPECT_TRUE(PumpUntil([&] { return std::abs(gdk_window_get_width(window) - 642) <= 2; }))
        << "window width " << gdk_window_get_width(window);
    EXPECT_NEAR(gdk_window_get_height(window), 606.0 * 642.0 / 542.0, 3.0);
    EXPECT_NEAR(plugin.GetEditorWidth(), 642, 2) << "the size the plug-in remembers follows";

    // A double-click on the handle, where it is now, goes back to 1x.
    const float s = ui->GetDrawScale();
    ASSERT_EQ(xdo({"mousemove", "--window", xid, std::to_string(std::lround(534 * s)),
                   std::to_string(std::lround(598 * s)), "click", "--repeat", "2", "--delay", "60", "1"}),
              0);
    ASSERT_TRUE(PumpUntil([&] { return ui->GetDrawScale() == 1.f && gdk_window_get_width(window) == 542; }))
        << "scale " << ui->GetDrawScale() << ", width " << gdk_window_get_width(window);

    CloseEditor(plugin);
    EXPECT_EQ(plugin.GetUI(), nullptr);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace
