/*
 * Tests a model dropdown and a row of variant pills, each wired to fixture fields through a getter
 * lambda that reads the current state and a setter lambda that records what the user picked. Tests
 * change state by assigning those fields, then check the result through the popup menu, recorded
 * draw calls, dirty flags and the selection vectors. Most tests hide one control so that only the
 * other's draw calls are collected.
 */
#include <utility>

#include "controls_fixture.hpp"
#include "editor/controls/model_dropdown_control.hpp"
#include "editor/controls/variant_buttons_control.hpp"

namespace {

using namespace controls_test;
using ombrithal::controls::kModelNames;
using ombrithal::controls::ModelDropdownControl;
using ombrithal::controls::VariantButtonsControl;

// The buttons' accent (alpha 128) at full alpha; the current pill's outline is expected in this
// colour.
const IColor kAccent(255, 21, 232, 121);

// The current (model, position) the panel would read from the parameters, and what the controls asked for.
struct Selectors : EditorTest {
    int model = 0;
    int position = 0;
    std::vector<int> modelsSelected;
    std::vector<int> positionsSelected;

    // The popup menu is expected to open over exactly this rectangle.
    ModelDropdownControl* dropdown = attach(new ModelDropdownControl(
        IRECT(30, 290, 228, 316), IText(12.5f, COLOR_WHITE), IColor(56, 250, 250, 250),
        [this] { return model; }, [this](int m) { modelsSelected.push_back(m); }));
    // The getter returns the whole (model, position) pair, so a change to either field is expected
    // to mark the pills dirty.
    VariantButtonsControl* buttons = attach(new VariantButtonsControl(
        IRECT(30, 326, 240, 350), IText(11.f, COLOR_WHITE), IColor(128, 21, 232, 121),
        [this] {
            return std::pair{model, position};
        },
        [this](int p) { positionsSelected.push_back(p); }));
};

TEST_F(Selectors, DropdownMenuListsTheModelsWithTheCurrentTicked) {
    // The loop variable is the fixture's own field, so each popup is built from the model being
    // tested.
    for (model = 0; model < 4; ++model) {
        click(100, 300);
        const IPopupMenu* menu = ui->GetOpenPopupMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->NItems(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_STREQ(menu->GetItemText(i), kModelNames[static_cast<size_t>(i)]);
            EXPECT_EQ(menu->GetItem(i)->GetChecked(), i == model) << "model " << model << ", item " << i;
        }
        EXPECT_EQ(ui->GetPopupMenuBounds(), IRECT(30, 290, 228, 316));
        // Closes the menu so that the next iteration's click opens a fresh one.
        ui->DismissPopupMenu();
    }
}

// Each Render before a click clears the dirty flag, so IsDirty reflects only the choice that
// follows it.
TEST_F(Selectors, ChoosingAModelSelectsItOnceAndTheCurrentOneNotAtAll) {
    model = 1;
    ui->Render();
    click(100, 300);
    ASSERT_TRUE(ui->ChoosePopupItem(3));
    EXPECT_EQ(modelsSelected, (std::vector<int>{3}));
    EXPECT_TRUE(dropdown->IsDirty());

    ui->Render();
    click(100, 300);
    ASSERT_TRUE(ui->ChoosePopupItem(1));
    EXPECT_EQ(modelsSelected, (std::vector<int>{3})) << "the current model is not selected again";
    EXPECT_TRUE(dropdown->IsDirty()) << "but the control redraws";

    ui->Render();
    click(100, 300);
    ui->DismissPopupMenu();
    EXPECT_EQ(modelsSelected, (std::vector<int>{3}));
    EXPECT_FALSE(dropdown->IsDirty()) << "a dismissal changes nothing";
}

TEST_F(Selectors, DropdownShowsTheCurrentModelAndFollowsIt) {
    buttons->Hide(true);
    model = 2;
    auto texts = drawnTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "ROOM");
    // The label starts 10 px inside the box's left edge (30 to 40) and stops 26 px short of its
    // right edge (228 to 202).
    EXPECT_EQ(texts[0].bounds, IRECT(40, 290, 202, 316));
    EXPECT_FALSE(dropdown->IsDirty());
    model = 3;
    EXPECT_TRUE(dropdown->IsDirty()) << "a model changed elsewhere is redrawn";
    EXPECT_EQ(drawnTexts()[0].text, "SPECIAL");

    // Hover brightens the box.
    ui->EnableMouseOver(true);
    // Returns the colour of the first filled round rect, or a default IColor if none was drawn.
    auto fillOf = [&] {
        for (DrawCall& c : drawn())
            if (c.op == "FillRoundRect") return c.colour;
        return IColor();
    };
    EXPECT_EQ(fillOf(), IColor(255, 10, 10, 10));
    ui->OnMouseOver(100, 300, IMouseMod());
    EXPECT_TRUE(dropdown->IsDirty());
    EXPECT_EQ(fillOf(), IColor(255, 25, 25, 25));
    ui->OnMouseOver(500, 500, IMouseMod());
    EXPECT_TRUE(dropdown->IsDirty());
    EXPECT_EQ(fillOf(), IColor(255, 10, 10, 10));
}

TEST_F(Selectors, PillsFollowTheModelsVariants) {
    dropdown->Hide(true);
    struct Case {
        int model;
        std::vector<std::string> labels;
        std::vector<IRECT> pills;
    };
    // Three-variant models get 52 px pills with 9 px gaps: 30 to 82, then 91 to 143, then 152 to
    // 204. A single long label gets one wider pill. Models 4 and -1 are outside the known range
    // and get no pills.
    const Case cases[] = {
        {0, {"1", "2", "3"}, {IRECT(30, 326, 82, 350), IRECT(91, 326, 143, 350), IRECT(152, 326, 204, 350)}},
        {2, {"1", "2", "3"}, {IRECT(30, 326, 82, 350), IRECT(91, 326, 143, 350), IRECT(152, 326, 204, 350)}},
        {3, {"FRESH AIR"}, {IRECT(30, 326, 140, 350)}},
        {4, {}, {}},  // no such model: no pills
        {-1, {}, {}},
    };
    for (const Case& c : cases) {
        model = c.model;
        position = 0;
        std::vector<std::string> labels;
        std::vector<IRECT> where;
        for (DrawCall& t : drawnTexts()) {
            labels.push_back(t.text);
            where.push_back(t.bounds);
        }
        EXPECT_EQ(labels, c.labels) << "model " << c.model;
        EXPECT_EQ(where, c.pills) << "model " << c.model;
        // Slots past the pill count, checked up to 4, must report an empty rect.
        for (unsigned p = 0; p < 4; ++p)
            EXPECT_EQ(buttons->pill(p), p < c.pills.size() ? c.pills[p] : IRECT()) << c.model << " " << p;
    }
}

TEST_F(Selectors, TheCurrentPillIsFilledWithTheAccent) {
    dropdown->Hide(true);
    position = 1;
    std::vector<DrawCall> shapes;
    for (DrawCall& c : drawn())
        if (c.op != "DrawText") shapes.push_back(c);
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[0].op, "DrawRoundRect");
    EXPECT_EQ(shapes[0].colour, IColor(82, 250, 250, 250));
    // Outlines are inset half a pixel on each side (30 to 30.5, 82 to 81.5), while fills use the
    // full rect.
    EXPECT_EQ(shapes[0].bounds, IRECT(30.5f, 326.5f, 81.5f, 349.5f));
    EXPECT_EQ(shapes[1].op, "FillRoundRect");
    // The current pill's fill is the accent at alpha 66, not its own alpha 128.
    EXPECT_EQ(shapes[1].colour, IColor(66, 21, 232, 121));
    EXPECT_EQ(shapes[1].bounds, IRECT(91, 326, 143, 350));
    EXPECT_EQ(shapes[2].op, "DrawRoundRect");
    EXPECT_EQ(shapes[2].colour, kAccent) << "the accent made opaque";
    EXPECT_EQ(shapes[3].colour, IColor(82, 250, 250, 250));
}

TEST_F(Selectors, AClickSelectsThePillUnderItOnly) {
    struct Case {
        float x, y;
        int selected;  // -1: none
    };
    // Hits are half-open. The left and top edges (30, 326) select a pill, but the right edge 82
    // and the bottom edge 350 do not.
    const Case cases[] = {
        {30, 326, 0},   {81.9f, 349.9f, 0}, {82, 330, -1},  // right edge
        {86, 330, -1},                                      // the gap
        {91, 330, 1},   {203, 340, 2},      {30, 350, -1},  // bottom edge
        {210, 330, -1}, {29.9f, 330, -1},
    };
    for (const Case& c : cases) {
        positionsSelected.clear();
        click(c.x, c.y);
        EXPECT_EQ(positionsSelected, c.selected < 0 ? std::vector<int>{} : std::vector<int>{c.selected})
            << c.x << ", " << c.y;
    }
    position = 2;
    positionsSelected.clear();
    click(160, 330);
    EXPECT_EQ(positionsSelected, (std::vector<int>{2})) << "the current pill selects again";

    // With no pills for this model, a click where pill 0 would be selects nothing.
    model = 7;  // out of range: nothing to click
    positionsSelected.clear();
    click(40, 330);
    EXPECT_TRUE(positionsSelected.empty());
}

// Rendering clears the flag. Changing either half of the pair sets it again without any input
// event.
TEST_F(Selectors, PillsRedrawWhenTheCurrentPairChanges) {
    ui->Render();
    EXPECT_FALSE(buttons->IsDirty());
    position = 2;
    EXPECT_TRUE(buttons->IsDirty());
    ui->Render();
    model = 1;
    EXPECT_TRUE(buttons->IsDirty());
    ui->Render();
    EXPECT_FALSE(buttons->IsDirty());
}

}  // namespace
