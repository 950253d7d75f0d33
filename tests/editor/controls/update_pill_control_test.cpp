/*
 * Tests a control that shows an update notice from an UpdateCheck as a rounded pill laid out flush
 * right in its rectangle. It reports each new pill rectangle through a callback, shows a hand over
 * the pill, opens the announced page on a click, and contributes the update switch to a menu. The
 * fixture points the check at a fresh folder through an environment variable, with the network
 * turned off; announce writes a record file and reloads the check, so a notice appears. Layout
 * runs when the editor polls IsDirty, which is why the tests call IsDirty for its effect.
 */
#include "editor/controls/update_pill_control.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "controls_fixture.hpp"
#include "support/test_environment.hpp"

namespace {

using corvandell::controls::UpdatePillControl;
using corvandell::updates::UpdateCheck;
using namespace iplug::igraphics;

const IRECT kBounds(238, 47, 398, 77);
const IText kSmall(11.5f, COLOR_WHITE, "Roboto-Regular", EAlign::Center);

// The pill in a headless editor over a real update check on a folder of its own, with no network.
class UpdatePill : public controls_test::EditorTest {
  protected:
    void SetUp() override {
        folder = ombrithal::testing::freshFolder("pill");
        ::setenv(corvandell::updates::kFolderVariable, folder.c_str(), 1);
        corvandell::updates::Config config;
        config.product = "ombrithal";
        config.version = "1.1.0";
        config.networkAllowed = [] { return false; };
        updates = std::make_unique<UpdateCheck>(config);
        ui->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
        // Mouse-over events are switched on so that OnMouseOver reaches the pill and can change
        // the cursor.
        ui->EnableMouseOver(true);
    }

    UpdatePillControl* attachPill(const IText& style = kSmall) {
        auto* pill = new UpdatePillControl(kBounds, style, updates.get(),
                                           [this](const IRECT& r) { moves.push_back(r); });
        ui->AttachControl(pill);
        return pill;
    }

    void announce(const std::string& version, const std::string& page = "/ombrithal") {
        // The truncating write replaces any earlier notice, and reload makes the check read the
        // new record.
        std::ofstream(folder / "updates.json", std::ios::binary | std::ios::trunc) << UpdateCheck::recordText(
            {1700000000, R"({"ombrithal":{"version":")" + version + R"(","page":")" + page + R"("}})"});
        updates->reload();
    }

    // The editor's own text measurement is used, so the expected widths match the control's
    // layout.
    float measured(const std::string& label, const IText& style = kSmall) const {
        IRECT bounds;
        ui->MeasureText(style, label.c_str(), bounds);
        return bounds.W();
    }

    std::filesystem::path folder;
    std::unique_ptr<UpdateCheck> updates;
    std::vector<IRECT> moves;
};

TEST_F(UpdatePill, ShowsNothingAndTakesNoMouseWithoutANotice) {
    auto* pill = attachPill();
    // The first poll lays out even with no notice, and it finds nothing: the pill stays empty and
    // no move is reported.
    EXPECT_TRUE(pill->IsDirty()) << "the first poll always lays out";
    EXPECT_TRUE(pill->pillRect() == IRECT());
    EXPECT_TRUE(moves.empty());
    for (const auto& call : drawn()) EXPECT_NE(call.op, "FillRoundRect");
    EXPECT_EQ(ui->GetMouseControl(kBounds.MW(), kBounds.MH()), nullptr);
    ui->OnMouseDown(kBounds.MW(), kBounds.MH(), IMouseMod(true));
    EXPECT_TRUE(ui->GetOpenedURLs().empty());
}

TEST_F(UpdatePill, IsLaidOutFromTheMeasuredLabelFlushRight) {
    announce("1.2.0");
    auto* pill = attachPill();
    ASSERT_TRUE(pill->IsDirty());
    EXPECT_EQ(pill->labelText(), "1.2.0 AVAILABLE");
    const float w = measured("1.2.0 AVAILABLE");
    ASSERT_GT(w, 20.f);
    ASSERT_LT(w, 140.f);
    // The pill is the label width plus 20, ending at the control's right edge of 398; a 90-pixel
    // label gives a left edge of 288.
    const IRECT expected(398 - (w + 20), 47, 398, 77);
    EXPECT_TRUE(pill->pillRect() == expected);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_TRUE(moves[0] == expected);

    ui->Render();
    // A poll with no change neither redraws nor reports again.
    EXPECT_FALSE(pill->IsDirty()) << "nothing changed, nothing to redraw";
    EXPECT_EQ(moves.size(), 1u);

    // A label wider than the control minus the padding fills the control.
    const IText large = kSmall.WithSize(30.f);
    ASSERT_GT(measured("1.2.0 AVAILABLE", large), 140.f);
    auto* wide = attachPill(large);
    wide->IsDirty();
    // Past 140, which is the 160-pixel control minus the 20 of padding, the pill is limited to the
    // whole control.
    EXPECT_TRUE(wide->pillRect() == kBounds);

    // Without a graphics context there is nothing to measure, and nothing is shown.
    UpdatePillControl loose(kBounds, kSmall, updates.get(), nullptr);
    loose.relayout();
    EXPECT_TRUE(loose.pillRect() == IRECT());
}

TEST_F(UpdatePill, ReportsEachChangeOnceAtTheNextPoll) {
    auto* pill = attachPill();
    pill->IsDirty();
    ui->Render();
    announce("1.2.0");
    // A notice appearing is picked up at the next poll, not when it is announced.
    EXPECT_TRUE(pill->IsDirty());
    ASSERT_EQ(moves.size(), 1u);
    const IRECT first = moves.back();

    // A new page with the same label keeps the same rectangle, so the pill is redrawn but no move
    // is reported.
    announce("1.2.0", "/another");  // the same rectangle: laid out and redrawn, but not moved
    EXPECT_TRUE(pill->IsDirty());
    EXPECT_EQ(moves.size(), 1u);

    announce("10.20.30");
    EXPECT_TRUE(pill->IsDirty());
    ASSERT_EQ(moves.size(), 2u);
    // A longer version string gives a wider pill, whose left edge moves further left.
    EXPECT_LT(moves.back().L, first.L);

    updates->setEnabled(false);
    EXPECT_TRUE(pill->IsDirty());
    ASSERT_EQ(moves.size(), 3u);
    // Disabling the check removes the notice, and the empty rectangle is reported once.
    EXPECT_TRUE(moves.back() == IRECT()) << "switched off: the room is given back";
    ui->Render();
    EXPECT_FALSE(pill->IsDirty());
    EXPECT_EQ(moves.size(), 3u);
}

TEST_F(UpdatePill, ANewRectangleOrStyleLaysItOutAgainAndReportsAGonePill) {
    announce("1.2.0");
    auto* pill = attachPill();
    pill->IsDirty();
    ASSERT_EQ(moves.size(), 1u);

    // OnResize lays the pill out again and reports it even when the rectangle is unchanged.
    pill->OnResize();
    ASSERT_EQ(moves.size(), 2u) << "a pill found after a resize is always reported";
    EXPECT_TRUE(moves.back() == moves.front());

    // A larger font widens the label, so the new pill starts further left and is reported.
    pill->SetText(kSmall.WithSize(14.f));
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_LT(moves.back().L, moves.front().L);

    // The notice goes, and the resize comes before the next poll.
    updates->setEnabled(false);
    pill->OnResize();
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_TRUE(moves.back() == IRECT());
    pill->IsDirty();
    // Once an empty pill has been reported, neither a poll nor another resize reports it again.
    pill->OnResize();
    EXPECT_EQ(moves.size(), 4u) << "nothing shown before or after";
}

TEST_F(UpdatePill, DrawsARoundedPillWithItsLabel) {
    announce("1.2.0");
    auto* pill = attachPill();
    pill->IsDirty();
    const IRECT p = pill->pillRect();
    const auto calls = drawn();
    std::vector<DrawCall> fills;
    std::vector<DrawCall> texts;
    for (const auto& call : calls) {
        if (call.op == "FillRoundRect") fills.push_back(call);
        if (call.op == "DrawText") texts.push_back(call);
    }
    ASSERT_EQ(fills.size(), 1u);
    // The fill is inset 3 pixels from the control's top (47 to 50) and bottom (77 to 74), and
    // spans from the pill's left edge to the control's right edge.
    EXPECT_TRUE(fills[0].bounds == IRECT(p.L, 50, 398, 74));
    EXPECT_EQ(fills[0].colour, IColor(255, 252, 120, 92));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "1.2.0 AVAILABLE");
    EXPECT_EQ(texts[0].colour, IColor(255, 10, 10, 10));
    EXPECT_TRUE(texts[0].bounds == IRECT(p.L, 50, 398, 74));
    // Rounded: the shape's very corner stays background, while its left edge at mid-height is filled.
    EXPECT_NE(ui->PixelAtPoint(p.L + 0.5f, 50.5f), IColor(255, 252, 120, 92));
    EXPECT_EQ(ui->PixelAtPoint(p.L + 2.5f, 62.f), IColor(255, 252, 120, 92));
}

TEST_F(UpdatePill, TheHandShowsOverThePillAndAClickOpensThePage) {
    announce("1.2.0");
    auto* pill = attachPill();
    pill->IsDirty();
    const IRECT p = pill->pillRect();

    // The hit area is half-open: the left and top edges hit, the right and bottom edges do not,
    // and the control's area beside the pill lets clicks through.
    EXPECT_TRUE(pill->IsHit(p.L, p.T));
    EXPECT_FALSE(pill->IsHit(p.R, p.MH()));
    EXPECT_FALSE(pill->IsHit(p.MW(), p.B));
    EXPECT_FALSE(pill->IsHit(p.L - 1, p.MH()))
        << "the control's rectangle beside the pill lets the mouse through";

    ui->OnMouseOver(p.MW(), p.MH(), IMouseMod());
    EXPECT_EQ(ui->GetMouseCursor(), ECursor::HAND);
    const auto hovered = drawn();
    EXPECT_TRUE(std::any_of(hovered.begin(), hovered.end(), [](const DrawCall& c) {
        // Hovering redraws the pill in a lighter fill.
        return c.op == "FillRoundRect" && c.colour == IColor(255, 253, 146, 124);
    }));

    ui->OnMouseOver(p.L - 5, p.MH(), IMouseMod());  // off the pill, still inside the control's rectangle
    EXPECT_EQ(ui->GetMouseCursor(), ECursor::ARROW);
    ui->OnMouseOver(p.MW(), p.MH(), IMouseMod());
    // Leaving the editor resets the cursor even while the pointer last stood over the pill.
    ui->OnMouseOut();  // out of the editor
    EXPECT_EQ(ui->GetMouseCursor(), ECursor::ARROW);

    click(p.L - 5, p.MH());
    EXPECT_TRUE(ui->GetOpenedURLs().empty());
    click(p.MW(), p.MH());
    // The opened address is the announced page path appended to a fixed base.
    EXPECT_THAT(ui->GetOpenedURLs(), ::testing::ElementsAre("https://www.corvandell.example/ombrithal"));
}

TEST_F(UpdatePill, TheMenuBlockIsTheTickedSwitchAndASeparator) {
    auto* pill = attachPill();
    // addMenuItems appends exactly two items after any existing ones: the switch, ticked only
    // while the check is enabled, and a separator tagged −1.
    for (const bool on : {true, false}) {
        updates->setEnabled(on);
        IPopupMenu menu;
        menu.AddItem("before");
        pill->addMenuItems(menu);
        ASSERT_EQ(menu.NItems(), 3);
        EXPECT_STREQ(menu.GetItem(1)->GetText(), "Check for updates");
        EXPECT_EQ(menu.GetItem(1)->GetFlags(), on ? IPopupMenu::Item::kChecked : 0);
        EXPECT_STREQ(menu.GetItem(2)->GetText(), "");
        EXPECT_EQ(menu.GetItem(2)->GetFlags(), IPopupMenu::Item::kSeparator);
        EXPECT_EQ(menu.GetItem(2)->GetTag(), -1);
    }
}

}  // namespace
