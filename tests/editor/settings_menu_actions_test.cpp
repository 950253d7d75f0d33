#include "editor/settings_menu_actions.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"
#include "plugin/ombrithal.hpp"

namespace {

using iplug::igraphics::IGraphicsHeadless;
using iplug::igraphics::IRECT;

// The plug-in with an open headless editor holding the settings menu on the plug-in's hooks.
struct SettingsOnThePlugIn : ::testing::Test {
    void SetUp() override {
        ui = dynamic_cast<IGraphicsHeadless*>(iplug::igraphics::OpenEditor(*plug));
        ASSERT_NE(ui, nullptr);
        menu = new SettingsMenuControl(settingsMenuActions(*plug), "1.1.0");
        ui->AttachControl(menu);
    }
    void TearDown() override { iplug::igraphics::CloseEditor(*plug); }

    void choose(int position) {
        menu->OpenAt(IRECT(499, 6, 520, 26));
        ASSERT_TRUE(ui->ChoosePopupItem(position)) << position;
    }
    bool ticked(int position) {
        menu->OpenAt(IRECT(499, 6, 520, 26));
        const bool on = ui->GetOpenPopupMenu()->GetItem(position)->GetChecked();
        ui->DismissPopupMenu();
        return on;
    }

    std::unique_ptr<Ombrithal> plug = std::make_unique<Ombrithal>(iplug::InstanceInfo{"Ombrithal_View"});
    IGraphicsHeadless* ui = nullptr;
    SettingsMenuControl* menu = nullptr;
};

TEST_F(SettingsOnThePlugIn, AnAccentChangeAsksForOneRebuildAndTheSameAccentForNone) {
    EXPECT_TRUE(ticked(5)) << "DAW color at first";
    plug->rebuildEditor.store(false);
    choose(1);
    EXPECT_EQ(plug->accentIndex.load(), 1);
    EXPECT_TRUE(plug->rebuildEditor.exchange(false));
    EXPECT_TRUE(ticked(1));
    choose(1);
    EXPECT_FALSE(plug->rebuildEditor.load()) << "the same row again";
    choose(0);
    EXPECT_TRUE(plug->rebuildEditor.load());
}

TEST_F(SettingsOnThePlugIn, ASizeResizesTheEditorAndIsTickedWhenOpenedAgain) {
    EXPECT_TRUE(ticked(8));
    struct Case {
        int position;
        float scale;
    };
    for (Case c : {Case{10, 2.f}, Case{7, 0.7508251f}, Case{9, 1.5f}, Case{8, 1.f}}) {
        choose(c.position);
        EXPECT_NEAR(ui->GetDrawScale(), c.scale, 1e-4f) << c.position;
        EXPECT_TRUE(ticked(c.position)) << c.position;
    }
    choose(10);
    EXPECT_EQ(ui->WindowWidthPixels(), 1084);
    EXPECT_EQ(ui->WindowHeightPixels(), 1212);
}

}  // namespace
