/*
 * Tests for the settings menu wired to the plug-in's hooks by settingsMenuActions, run on a
 * headless editor. The fixture opens the editor and attaches a menu control; helpers open the menu
 * at the same rectangle and then either choose a row or read one row's tick and dismiss the menu.
 * The tests cover the accent rows and their rebuild request, the size rows and the resulting draw
 * scale and window size, and the update-check row, which needs the update pill passed in as well.
 */
#include "editor/settings_menu_actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "editor/controls/update_pill_control.hpp"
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
        // The ASSERT stops only this helper, so a failed choice is reported and the test goes on.
        ASSERT_TRUE(ui->ChoosePopupItem(position)) << position;
    }
    bool ticked(int position) {
        menu->OpenAt(IRECT(499, 6, 520, 26));
        const bool on = ui->GetOpenPopupMenu()->GetItem(position)->GetChecked();
        // Dismissing leaves no popup open for the next open or choice.
        ui->DismissPopupMenu();
        return on;
    }

    std::unique_ptr<Ombrithal> plug = std::make_unique<Ombrithal>(iplug::InstanceInfo{"Ombrithal_View"});
    IGraphicsHeadless* ui = nullptr;
    SettingsMenuControl* menu = nullptr;
};

TEST_F(SettingsOnThePlugIn, AnAccentChangeAsksForOneRebuildAndTheSameAccentForNone) {
    EXPECT_TRUE(ticked(5)) << "DAW color at first";
    // The flag is cleared first so that only the choices below can set it.
    plug->rebuildEditor.store(false);
    choose(1);
    EXPECT_EQ(plug->accentIndex.load(), 1);
    // exchange reads the request and clears it, so the next choice of the same row can show that
    // no new rebuild is asked for.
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
    // Row 7 gives 455/606 ≈ 0.7508251 and rows 8 to 10 give 1, 1.5 and 2; each chosen size must be
    // the ticked one when the menu opens again.
    for (Case c : {Case{10, 2.f}, Case{7, 0.7508251f}, Case{9, 1.5f}, Case{8, 1.f}}) {
        choose(c.position);
        EXPECT_NEAR(ui->GetDrawScale(), c.scale, 1e-4f) << c.position;
        EXPECT_TRUE(ticked(c.position)) << c.position;
    }
    choose(10);
    // Scale 2 gives twice the 542 by 606 base in window pixels.
    EXPECT_EQ(ui->WindowWidthPixels(), 1084);
    EXPECT_EQ(ui->WindowHeightPixels(), 1212);
}

TEST_F(SettingsOnThePlugIn, TheUpdateBlockIsThePillsAndItsItemSwitchesChecking) {
    ASSERT_NE(plug->updateCheck, nullptr);
    auto* pill = new corvandell::controls::UpdatePillControl(IRECT(238, 47, 398, 77), {},
                                                             plug->updateCheck.get(), nullptr);
    ui->AttachControl(pill);
    // Passing the pill adds the update block: 15 rows, with the check toggle at 12, a separator at
    // 13 and the version row at 14.
    auto* full = new SettingsMenuControl(settingsMenuActions(*plug, *pill), "1.1.0");
    ui->AttachControl(full);
    auto open = [&] {
        full->OpenAt(IRECT(499, 6, 520, 26));
        return ui->GetOpenPopupMenu();
    };
    auto enabled = [&] {
        std::lock_guard lock(plug->updateCheck->mutex);
        return plug->updateCheck->enabled;
    };

    const auto* menu = open();
    ASSERT_EQ(menu->NItems(), 15);
    EXPECT_STREQ(menu->GetItem(12)->GetText(), "Check for updates");
    EXPECT_TRUE(menu->GetItem(12)->GetChecked());
    EXPECT_TRUE(menu->GetItem(13)->GetIsSeparator());
    EXPECT_STREQ(menu->GetItem(14)->GetText(), "Ombrithal 1.1.0");
    // Turning checks off writes the off file and marks the pill dirty; turning them on again
    // removes the file and restores the tick.
    ASSERT_TRUE(ui->ChoosePopupItem(12));
    EXPECT_EQ(enabled(), 0);
    EXPECT_TRUE(std::filesystem::exists(plug->updateCheck->offFile()));
    EXPECT_TRUE(pill->IsDirty());
    EXPECT_FALSE(open()->GetItem(12)->GetChecked());
    ASSERT_TRUE(ui->ChoosePopupItem(12));
    EXPECT_EQ(enabled(), 1);
    EXPECT_FALSE(std::filesystem::exists(plug->updateCheck->offFile()));
    EXPECT_TRUE(open()->GetItem(12)->GetChecked());
    ui->DismissPopupMenu();
}

}  // namespace
