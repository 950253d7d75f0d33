/*
 * Tests a hidden settings control that, on request, opens a popup menu with six accent rows, a
 * separator, four window sizes, a separator, an optional block from a hook, and a disabled version
 * line. FakeSettings supplies hooks that return its fields and log each setter call as a short
 * string. Each test builds a fresh control with make, opens it at a fixed rectangle with open, and
 * compares either the flattened item list or the log. Choices go through the headless editor's
 * ChoosePopupItem, which reports whether a position could be chosen, and the position alone
 * decides which hook runs.
 */
#include "editor/controls/settings_menu_control.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_editor.hpp"

namespace {

using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IRECT;
using Calls = std::vector<std::string>;

// Hooks that answer with set values and log every call; the extra block stands in for the update switch.
struct FakeSettings {
    // Values the getters hand back; accent 5 is the last accent row, so by default the sixth row
    // is ticked.
    float scale = 1.f;
    int accent = 5;
    bool updatesOn = true;
    Calls calls;

    SettingsMenuControl::Actions actions() {
        SettingsMenuControl::Actions a;
        a.getScale = [this] { return scale; };
        // std::to_string prints six decimals, so substr(0, 4) cuts 0.75f from "0.750000" to "0.75"
        // and 1.f to "1.00".
        a.setScale = [this](float s) { calls.push_back("scale " + std::to_string(s).substr(0, 4)); };
        a.getAccent = [this] { return accent; };
        a.setAccent = [this](int row) { calls.push_back("accent " + std::to_string(row)); };
        a.addExtraItems = [this](IPopupMenu& menu) {
            // Mirrors the block UpdatePillControl::addMenuItems builds: the switch is ticked from
            // updatesOn, followed by a separator tagged -1.
            menu.AddItem("Check for updates", -1, updatesOn ? IPopupMenu::Item::kChecked : 0);
            menu.AddItem(new IPopupMenu::Item("", IPopupMenu::Item::kSeparator, -1));
        };
        // The index counts from the start of the extra block, so menu position 12 arrives as 0 and
        // position 13 as 1.
        a.extraItemChosen = [this](int i) { calls.push_back("extra " + std::to_string(i)); };
        return a;
    }
};

struct SettingsMenu : ::testing::Test {
    ombrithal::testing::HeadlessEditor editor;
    FakeSettings fake;

    // Removing every control first leaves exactly one settings control attached, so repeated calls
    // in one test never stack popups.
    SettingsMenuControl* make(SettingsMenuControl::Actions actions, const char* version = "1.1.0") {
        editor.ui->RemoveAllControls();
        return editor.attach(new SettingsMenuControl(std::move(actions), version));
    }
    const IPopupMenu& open(SettingsMenuControl* control) {
        // The rectangle passed to OpenAt becomes the popup's bounds, which the list test reads
        // back.
        control->OpenAt(IRECT(499, 6, 520, 26));
        EXPECT_NE(editor.ui->GetOpenPopupMenu(), nullptr);
        return *editor.ui->GetOpenPopupMenu();
    }
    // Each item as "text" with "+" for a tick, "-" for a separator, "(disabled)".
    static std::vector<std::string> items(const IPopupMenu& menu) {
        std::vector<std::string> out;
        for (int i = 0; i < menu.NItems(); ++i) {
            const auto* item = menu.GetItem(i);
            // A separator is reported as "-" whatever its text, so the empty-text separator from
            // the hook reads the same as the control's own.
            if (item->GetIsSeparator()) {
                out.push_back("-");
                continue;
            }
            // For example, a ticked enabled "Window 1x" becomes "+Window 1x", and the disabled
            // version line gets " (disabled)" appended.
            out.push_back(std::string(item->GetChecked() ? "+" : "") + item->GetText() +
                          (item->GetEnabled() ? "" : " (disabled)"));
        }
        return out;
    }
};

// The control has an empty rectangle and takes no mouse; it is reached only through OpenAt.
TEST_F(SettingsMenu, IsInvisibleAndDeafToTheMouse) {
    SettingsMenuControl* control = make(fake.actions());
    EXPECT_TRUE(control->IsHidden());
    EXPECT_TRUE(control->GetIgnoreMouse());
    EXPECT_TRUE(control->GetRECT().Empty());
}

TEST_F(SettingsMenu, ListsAccentsSizesTheExtraBlockAndTheVersion) {
    const std::vector<std::string> expected = {"Green",
                                               "Red",
                                               "Orange",
                                               "Blue",
                                               "Purple",
                                               "+DAW color",
                                               "-",
                                               "Window 0.75x",
                                               "+Window 1x",
                                               "Window 1.5x",
                                               "Window 2x",
                                               "-",
                                               "+Check for updates",
                                               "-",
                                               "Ombrithal 1.1.0 (disabled)"};
    // Positions are 0 to 5 for accents, 6 separator, 7 to 10 sizes, 11 separator, 12 and 13 the
    // extra block, 14 the version line.
    EXPECT_EQ(items(open(make(fake.actions()))), expected);
    EXPECT_EQ(editor.ui->GetPopupMenuBounds(), IRECT(499, 6, 520, 26));
}

TEST_F(SettingsMenu, TicksTheAccentRowAndTheSizeWithinTwoHundredths) {
    // Opens a fresh menu, dismisses it, and returns the ticked offsets within [from, to); for
    // example, "+Window 1x" at position 8 with from 7 gives {1}.
    auto ticked = [&](int from, int to) {
        std::vector<int> rows;
        const auto list = items(open(make(fake.actions())));
        editor.ui->DismissPopupMenu();
        for (int i = from; i < to; ++i)
            if (list[static_cast<std::size_t>(i)][0] == '+') rows.push_back(i - from);
        return rows;
    };
    struct AccentCase {
        int accent;
        std::vector<int> rows;
    };
    // Accents 0 to 5 tick their own row; 6 and -1 fall outside the six rows, so nothing is ticked.
    for (const AccentCase& c : {AccentCase{0, {0}}, AccentCase{3, {3}}, AccentCase{5, {5}}, AccentCase{6, {}},
                                AccentCase{-1, {}}}) {
        fake.accent = c.accent;
        EXPECT_EQ(ticked(0, 6), c.rows) << "accent " << c.accent;
    }
    struct ScaleCase {
        float scale;
        std::vector<int> rows;
    };
    // A size is ticked only within 0.02 of the scale: 1.49 and 1.51 tick 1.5x, 0.7508 ticks 0.75x,
    // but 1.45 (0.05 off) and 1.97 (0.03 off) tick nothing.
    for (const ScaleCase& c :
         {ScaleCase{1.f, {1}}, ScaleCase{1.45f, {}}, ScaleCase{1.49f, {2}}, ScaleCase{1.51f, {2}},
          ScaleCase{0.7508251f, {0}}, ScaleCase{2.f, {3}}, ScaleCase{1.97f, {}}}) {
        fake.scale = c.scale;
        EXPECT_EQ(ticked(7, 11), c.rows) << "scale " << c.scale;
    }

    // Without the hooks: Green and 1x.
    const auto bare = items(open(make({})));
    EXPECT_EQ(bare[0], "+Green");
    EXPECT_EQ(bare[8], "+Window 1x");
}

TEST_F(SettingsMenu, EachPositionCallsItsHook) {
    // Accent positions pass their own row to setAccent; size positions 7 to 10 pass 0.75, 1, 1.5
    // and 2 to setScale; position 12 is the first extra item.
    const std::pair<int, Calls> cases[] = {
        {0, {"accent 0"}},   {1, {"accent 1"}},    {2, {"accent 2"}},   {3, {"accent 3"}},
        {4, {"accent 4"}},   {5, {"accent 5"}},    {7, {"scale 0.75"}}, {8, {"scale 1.00"}},
        {9, {"scale 1.50"}}, {10, {"scale 2.00"}}, {12, {"extra 0"}},
    };
    for (const auto& [position, expected] : cases) {
        fake.calls.clear();
        open(make(fake.actions()));
        ASSERT_TRUE(editor.ui->ChoosePopupItem(position)) << position;
        EXPECT_EQ(fake.calls, expected) << position;
    }
    // Separators and the version line cannot be chosen; a dismissal calls nothing.
    for (const int position : {6, 11, 13, 14}) {
        fake.calls.clear();
        open(make(fake.actions()));
        EXPECT_FALSE(editor.ui->ChoosePopupItem(position)) << position;
        editor.ui->DismissPopupMenu();
        EXPECT_TRUE(fake.calls.empty()) << position;
    }
    // The choice goes by position: a menu handed back with position 13 chosen tells the extra block.
    SettingsMenuControl* control = make(fake.actions());
    // This menu holds no items, yet chosen index 13 is still mapped by position to extra item 1.
    IPopupMenu chosen;
    chosen.SetChosenItemIdx(13);
    fake.calls.clear();
    control->OnPopupMenuSelection(&chosen, 0);
    EXPECT_EQ(fake.calls, Calls{"extra 1"});
    // A null menu, as on dismissal, calls no hook.
    control->OnPopupMenuSelection(nullptr, 0);
    EXPECT_EQ(fake.calls, Calls{"extra 1"});
}

TEST_F(SettingsMenu, WithoutTheExtraBlockTheVersionLineMovesUp) {
    SettingsMenuControl::Actions actions = fake.actions();
    actions.addExtraItems = nullptr;
    // With no extra block and a null version, the list shrinks to 13 items and the version line
    // shows the name followed by an empty version, hence two spaces.
    const auto list = items(open(make(actions, nullptr)));
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list[12], "Ombrithal  (disabled)");
    EXPECT_FALSE(editor.ui->ChoosePopupItem(12));
    editor.ui->DismissPopupMenu();
    EXPECT_TRUE(fake.calls.empty());

    // Empty hooks make their items inert.
    open(make({}));
    // Choosing an accent row and a size row with empty hooks succeeds without calling anything or
    // failing.
    ASSERT_TRUE(editor.ui->ChoosePopupItem(1));
    ASSERT_TRUE(open(make({})).NItems() == 13);
    ASSERT_TRUE(editor.ui->ChoosePopupItem(9));
}

}  // namespace
