/*
 * Drives a preset bar in a headless editor against an in-memory shelf of presets. The bar lays out
 * seven regions, which the tests address from 1 through region() and the bar's k-constants, and it
 * presses, hovers and renders at their centres. Every hook call reads the shelf's fields at that
 * moment, so a test edits the shelf first and then clicks to see what the bar does with it. The
 * bar reads the user name list itself: before the first drawing, after a save, and when the
 * pointer enters from outside.
 */
#include "editor/controls/preset_bar_control.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "headless_editor.hpp"

namespace {

using corvandell::controls::PresetBarControl;
using corvandell::controls::PresetHooks;
using iplug::igraphics::DrawCall;
using iplug::igraphics::IColor;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;
using Calls = std::vector<std::string>;

// Normal text: Save when it can act, Save as, Delete at rest, and a current preset's name.
const IColor kText(255, 250, 250, 250);
// Dimmed text, used for the empty name field and for a Save that would do nothing.
const IColor kDim(107, 250, 250, 250);
// Colour of the Delete region while it shows its "Sure?" question.
const IColor kWarn(255, 255, 157, 46);

PresetBarControl::Style editorStyle() {
    PresetBarControl::Style s;
    s.fieldColour = IColor(255, 20, 20, 20);
    s.outlineColour = IColor(77, 250, 250, 250);
    s.textColour = kText;
    s.dimColour = kDim;
    s.hoverColour = IColor(20, 250, 250, 250);
    s.warnColour = kWarn;
    s.text = IText(11.f, kText, "Roboto-Regular");
    s.scale = 1.f;
    s.barColour = IColor(255, 17, 17, 17);
    s.lineColour = IColor(26, 250, 250, 250);
    // The golden layout numbers in the first test depend on these paddings and the scale of 1.
    s.padLeft = 28.f;
    s.padRight = 28.f;
    return s;
}

// Presets held in memory; every hook call that changes something is logged.
struct FakeShelf {
    std::vector<std::string> user;
    std::vector<std::string> factory;
    // Set by load and by loadFactory, with currentFactory telling which list it came from; tests
    // also set both directly.
    std::string current;
    bool currentFactory = false;
    bool modified = false;
    Calls calls;
    // Counts each read of the user names, so tests can check when the bar refreshes its list.
    int namesRead = 0;

    // Each lambda captures this, so the shelf must stay alive as long as any bar built from these
    // hooks.
    PresetHooks hooks() {
        PresetHooks h;
        h.names = [this] {
            ++namesRead;
            return user;
        };
        h.current = [this] { return current; };
        h.load = [this](const std::string& n) {
            calls.push_back("load " + n);
            current = n;
            currentFactory = false;
        };
        h.save = [this](const std::string& n) { calls.push_back("save " + n); };
        h.remove = [this](const std::string& n) { calls.push_back("remove " + n); };
        h.modified = [this] { return modified; };
        h.factoryNames = [this] { return factory; };
        h.loadFactory = [this](const std::string& n) {
            calls.push_back("factory " + n);
            current = n;
            currentFactory = true;
        };
        h.currentIsFactory = [this] { return currentFactory; };
        return h;
    }
};

struct PresetBar : ::testing::Test {
    ombrithal::testing::HeadlessEditor editor;
    FakeShelf shelf;
    std::vector<IRECT> menusOpened;
    PresetBarControl* bar = nullptr;

    // Removing all controls first keeps a single bar in the editor. With withMenu false the opener
    // stays empty, and that leaves the menu region empty.
    void make(bool withMenu = true, PresetBarControl::Style style = editorStyle()) {
        editor.ui->RemoveAllControls();
        std::function<void(const IRECT&)> opener;
        if (withMenu) opener = [this](const IRECT& r) { menusOpened.push_back(r); };
        bar = editor.attach(new PresetBarControl(IRECT(0, 0, 542, 32), style, shelf.hooks(), opener));
    }
    void SetUp() override { make(); }

    // Regions are numbered from 1, so region(1) is layout()[0]; regionAt returns 0 for a point
    // inside no region.
    IRECT region(int r) const { return bar->layout()[static_cast<std::size_t>(r - 1)]; }
    void click(int r) {
        const IRECT rect = region(r);
        editor.ui->OnMouseDown(rect.MW(), rect.MH(), IMouseMod(true));
        editor.ui->OnMouseUp(rect.MW(), rect.MH(), IMouseMod(true));
    }
    void hover(int r) {
        const IRECT rect = region(r);
        editor.ui->OnMouseOver(rect.MW(), rect.MH(), IMouseMod());
    }
    std::vector<DrawCall> drawn() {
        std::vector<DrawCall> calls;
        // The recorder is set only for this render, so later renders write nowhere.
        editor.ui->SetDrawRecorder(&calls);
        editor.ui->Render();
        editor.ui->SetDrawRecorder(nullptr);
        return calls;
    }
    // The text drawn inside a region, with its colour.
    static std::optional<DrawCall> textIn(const std::vector<DrawCall>& calls, const IRECT& rect) {
        // The first DrawText whose bounds' centre lies inside rect is the one returned.
        for (const DrawCall& c : calls)
            if (c.op == "DrawText" && rect.Contains(c.bounds.MW(), c.bounds.MH())) return c;
        return std::nullopt;
    }
};

TEST_F(PresetBar, LaysItsRegionsOutAsTheEditorPlacesIt) {
    // Every region is 20.48 high, from 5.76 to 26.24, that is 0.18 of the 32-high bar in from the
    // top and the bottom. Regions 1, 3 and 7 are also 20.48 wide. The name region is about 199.89
    // wide, and regions 4 to 6 are each 69.63 wide with 3.28 between them.
    const float golden[7][2] = {{22.27f, 42.75f},   {42.75f, 242.64f},  {242.64f, 263.12f},
                                {273.36f, 342.99f}, {346.27f, 415.90f}, {419.18f, 488.81f},
                                {499.05f, 519.53f}};
    const auto regions = bar->layout();
    for (int r = 0; r < 7; ++r) {
        EXPECT_NEAR(regions[r].L, golden[r][0], 0.005f) << r + 1;
        EXPECT_NEAR(regions[r].R, golden[r][1], 0.005f) << r + 1;
        EXPECT_NEAR(regions[r].T, 5.76f, 0.005f) << r + 1;
        EXPECT_NEAR(regions[r].B, 26.24f, 0.005f) << r + 1;
    }
    // Edges: left and top inside, right and bottom outside; the gaps belong to nothing.
    struct Point {
        float x, y;
        int region;
    };
    // 42.74 and 42.76 straddle the shared edge of regions 1 and 2. 268 falls in the gap between
    // regions 3 and 4 (263.12 to 273.36) and 344 in the gap between 4 and 5. y 5.75 and 26.25 lie
    // just outside the row.
    for (Point p : {Point{22.27f, 10, 1}, Point{42.74f, 10, 1}, Point{42.76f, 10, 2}, Point{268, 10, 0},
                    Point{300, 5.75f, 0}, Point{300, 5.77f, 4}, Point{300, 26.25f, 0}, Point{344, 10, 0},
                    Point{510, 10, 7}, Point{530, 10, 0}, Point{10, 10, 0}}) {
        EXPECT_EQ(bar->regionAt(p.x, p.y), p.region) << p.x << ", " << p.y;
    }

    // Without a menu opener the menu region is empty, so its old centre hits nothing, while the
    // name region keeps its width.
    make(false);
    EXPECT_TRUE(bar->layout()[6].Empty());
    EXPECT_EQ(bar->regionAt(510, 10), 0);
    EXPECT_GT(bar->layout()[1].W(), 199.9f) << "the name keeps its preferred width";

    PresetBarControl::Style labelled = editorStyle();
    labelled.label = "PRESET";
    make(true, labelled);
    // A label shifts the first region 120 to the right, from 22.27 to 142.27. That leaves the name
    // region 466.54 − 120 − 266.65 = 79.89 wide.
    EXPECT_NEAR(bar->layout()[0].L, 142.27f, 0.005f);
    EXPECT_NEAR(bar->layout()[1].W(), 466.54f - 120.f - 266.65f, 0.01f) << "squeezed between label and menu";
}

TEST_F(PresetBar, StepsWrapAndStartFromTheEndsWhenTheCurrentIsNotListed) {
    struct Case {
        const char* what;
        std::vector<std::string> factory, user;
        std::string current;
        bool currentFactory;
        int delta;
        const char* expected;  // "" for no call
    };
    // Stepping wraps around the list. When the current name is unlisted or empty, next starts at
    // the first entry and previous at the last. Factory presets come before user presets in the
    // step order, so next from factory F goes to user A, and next from the last user preset wraps
    // back to F. A user preset named like a factory one is found in the user list because
    // currentFactory is false.
    const Case cases[] = {
        {"next", {}, {"A", "B", "C"}, "A", false, +1, "load B"},
        {"previous wraps", {}, {"A", "B", "C"}, "A", false, -1, "load C"},
        {"next wraps", {}, {"A", "B", "C"}, "C", false, +1, "load A"},
        {"unlisted, previous", {}, {"A", "B", "C"}, "X", false, -1, "load C"},
        {"unlisted, next", {}, {"A", "B", "C"}, "X", false, +1, "load A"},
        {"no preset, next", {}, {"A", "B"}, "", false, +1, "load A"},
        {"from factory to user", {"F"}, {"A"}, "F", true, +1, "load A"},
        {"from user back to factory", {"F"}, {"A"}, "A", false, +1, "factory F"},
        {"a user preset named like a factory one", {"A"}, {"A", "B"}, "A", false, +1, "load B"},
        {"nothing listed", {}, {}, "A", false, +1, ""},
    };
    for (const Case& c : cases) {
        shelf.factory = c.factory;
        shelf.user = c.user;
        shelf.current = c.current;
        shelf.currentFactory = c.currentFactory;
        shelf.calls.clear();
        click(c.delta > 0 ? PresetBarControl::kNext : PresetBarControl::kPrevious);
        // An empty expected string stands for no hook call at all.
        EXPECT_EQ(shelf.calls, std::string(c.expected).empty() ? Calls{} : Calls{c.expected}) << c.what;
    }
}

TEST_F(PresetBar, TheListShowsUserPresetsWithTheCurrentTicked) {
    shelf.user = {"A", "B", "C"};
    shelf.current = "B";
    // The name region opens a popup of the user names, each tagged by its index, with the current
    // one ticked and anchored at the name's rectangle.
    click(PresetBarControl::kName);
    const auto* menu = editor.ui->GetOpenPopupMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->NItems(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(menu->GetItem(i)->GetText(), shelf.user[i]);
        EXPECT_EQ(menu->GetItem(i)->GetTag(), i);
        EXPECT_EQ(menu->GetItem(i)->GetChecked(), i == 1);
        EXPECT_EQ(menu->GetItem(i)->GetSubmenu(), nullptr);
    }
    EXPECT_EQ(editor.ui->GetPopupMenuBounds(), region(PresetBarControl::kName));
    ASSERT_TRUE(editor.ui->ChoosePopupItem(2));
    EXPECT_EQ(shelf.calls, Calls{"load C"});

    click(PresetBarControl::kName);
    // Dismissed without a choice, the menu calls no hook.
    editor.ui->DismissPopupMenu();
    EXPECT_EQ(shelf.calls, Calls{"load C"}) << "a dismissal loads nothing";

    shelf.user.clear();
    click(PresetBarControl::kName);
    // With no names to list, the bar opens no menu.
    EXPECT_EQ(editor.ui->GetOpenPopupMenu(), nullptr) << "nothing to list, no menu";
}

TEST_F(PresetBar, FactoryPresetsGoIntoASubmenuBeforeTheUserPresets) {
    shelf.factory = {"F1", "F2"};
    shelf.user = {"A"};
    shelf.current = "F2";
    shelf.currentFactory = true;
    // With factory presets, the first item is a submenu of them and the second a separator tagged
    // −1. The user names follow, tagged by their place in the top menu, so A is tagged 2.
    click(PresetBarControl::kName);
    const auto* menu = editor.ui->GetOpenPopupMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->NItems(), 3);
    EXPECT_STREQ(menu->GetItem(0)->GetText(), "Factory presets");
    const auto* factory = menu->GetItem(0)->GetSubmenu();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->NItems(), 2);
    EXPECT_FALSE(factory->GetItem(0)->GetChecked());
    EXPECT_TRUE(factory->GetItem(1)->GetChecked());
    EXPECT_TRUE(menu->GetItem(1)->GetIsSeparator());
    EXPECT_EQ(menu->GetItem(1)->GetTag(), -1);
    EXPECT_STREQ(menu->GetItem(2)->GetText(), "A");
    EXPECT_EQ(menu->GetItem(2)->GetTag(), 2);
    EXPECT_FALSE(menu->GetItem(2)->GetChecked());
    // The path {0, 0} picks the submenu's first item, which is loaded through loadFactory.
    ASSERT_TRUE(editor.ui->ChoosePopupItem(std::vector<int>{0, 0}));
    EXPECT_EQ(shelf.calls, Calls{"factory F1"});

    // Factory presets only: no separator. Without a factory loader they are not listed.
    shelf.user.clear();
    click(PresetBarControl::kName);
    ASSERT_NE(editor.ui->GetOpenPopupMenu(), nullptr);
    // Only the submenu remains: no separator and no user items.
    EXPECT_EQ(editor.ui->GetOpenPopupMenu()->NItems(), 1);
    editor.ui->DismissPopupMenu();
    PresetHooks noLoader = shelf.hooks();
    noLoader.loadFactory = nullptr;
    bar = editor.attach(new PresetBarControl(IRECT(0, 40, 542, 72), editorStyle(), noLoader, nullptr));
    // With loadFactory null the factory names are dropped, and the user list is empty here, so
    // nothing is left.
    EXPECT_TRUE(bar->refreshNames().empty());
}

TEST_F(PresetBar, SaveAsTrimsTheTypedNameAndSavesIt) {
    shelf.current = "Warm room";
    // Save as opens a text entry that starts with the current name and takes at most 80
    // characters.
    click(PresetBarControl::kSaveAs);
    ASSERT_TRUE(editor.ui->IsTextEntryOpen());
    EXPECT_EQ(editor.ui->GetTextEntryText(), "Warm room");
    EXPECT_EQ(editor.ui->GetTextEntryMaxLength(), 80);
    const IRECT entry = editor.ui->GetTextEntryBounds();
    const IRECT name = region(PresetBarControl::kName);
    // The entry is 220 wide, wider than the name region's roughly 199.9. It is centred on that
    // region and shares its top and bottom.
    EXPECT_NEAR(entry.W(), 220.f, 1e-3f) << "at least 220 wide";
    EXPECT_NEAR(entry.MW(), name.MW(), 1e-3f);
    EXPECT_EQ(entry.T, name.T);
    EXPECT_EQ(entry.B, name.B);
    editor.ui->CancelTextEntry();

    struct Case {
        const char* typed;  // null: Escape
        Calls expected;
    };
    // Spaces and tabs are trimmed from both ends. A name made only of whitespace saves nothing,
    // and neither does Escape.
    for (const Case& c : {Case{"  Warm room  ", {"save Warm room"}}, Case{" \t ", {}}, Case{nullptr, {}},
                          Case{"\tBig hall", {"save Big hall"}}}) {
        shelf.calls.clear();
        click(PresetBarControl::kSaveAs);
        const int namesBefore = shelf.namesRead;
        if (c.typed)
            editor.ui->CommitTextEntry(c.typed);
        else
            editor.ui->CancelTextEntry();
        EXPECT_EQ(shelf.calls, c.expected) << (c.typed ? c.typed : "(Escape)");
        // The name list is read again only when a save actually happened.
        EXPECT_EQ(shelf.namesRead > namesBefore, !c.expected.empty()) << "names read again after a save";
    }
}

TEST_F(PresetBar, SaveAndDeleteActOnlyOnAUserPreset) {
    struct Case {
        const char* what;
        std::string current;
        bool factory;
        bool acts;
    };
    // Save and a confirmed Delete call their hooks only for a user preset; a factory preset or an
    // empty name gets neither call.
    for (const Case& c : {Case{"user", "Mine", false, true}, Case{"factory", "Theirs", true, false},
                          Case{"none", "", false, false}}) {
        shelf.current = c.current;
        shelf.currentFactory = c.factory;
        shelf.calls.clear();
        click(PresetBarControl::kSave);
        // Delete is clicked twice because the first click only asks.
        click(PresetBarControl::kDelete);
        click(PresetBarControl::kDelete);
        EXPECT_EQ(shelf.calls, (c.acts ? Calls{"save Mine", "remove Mine"} : Calls{})) << c.what;
        const auto calls = drawn();
        const std::optional<DrawCall> save = textIn(calls, region(PresetBarControl::kSave));
        ASSERT_TRUE(save.has_value());
        // Save is drawn dimmed whenever a click on it would do nothing.
        EXPECT_EQ(save->colour, c.acts ? kText : kDim) << c.what;
        const std::optional<DrawCall> saveAs = textIn(calls, region(PresetBarControl::kSaveAs));
        ASSERT_TRUE(saveAs.has_value());
        EXPECT_EQ(saveAs->colour, kText) << c.what << ": Save as always works";
    }
}

TEST_F(PresetBar, DeleteAsksOnceAndAMoveAwayCancels) {
    shelf.user = {"Mine"};
    shelf.current = "Mine";
    auto deleteText = [&] {
        const std::optional<DrawCall> t = textIn(drawn(), region(PresetBarControl::kDelete));
        return t ? std::make_pair(t->text, t->colour) : std::make_pair(std::string(), IColor());
    };
    hover(PresetBarControl::kDelete);
    // The first click on Delete calls no hook and turns its text into the warning.
    click(PresetBarControl::kDelete);
    EXPECT_TRUE(shelf.calls.empty());
    EXPECT_EQ(deleteText(), std::make_pair(std::string("Sure?"), kWarn));
    // The pointer leaves the bar between rounds, so each round starts from outside.
    editor.ui->OnMouseOut();

    using Cancel = std::function<void()>;
    // Each way of cancelling must drop the question. The Save as click opens a text entry, which
    // is cancelled so that no entry stays open, and y 300 lies below the 32-high bar.
    const std::pair<const char*, Cancel> cancels[] = {
        {"the pointer moves to Save as and back",
         [&] {
             hover(PresetBarControl::kSaveAs);
             hover(PresetBarControl::kDelete);
         }},
        {"a click elsewhere in the bar",
         [&] { click(PresetBarControl::kSaveAs), editor.ui->CancelTextEntry(); }},
        {"the pointer leaves the bar", [&] { editor.ui->OnMouseOver(300, 300, IMouseMod()); }},
    };
    for (const auto& [what, cancel] : cancels) {
        hover(PresetBarControl::kDelete);
        click(PresetBarControl::kDelete);
        ASSERT_EQ(deleteText().first, "Sure?") << what;
        cancel();
        EXPECT_EQ(deleteText(), std::make_pair(std::string("Delete"), kText)) << what;
        click(PresetBarControl::kDelete);
        // A cancelled question is forgotten, so the next click asks again rather than deleting.
        EXPECT_TRUE(shelf.calls.empty()) << what << ": the click after a cancel only asks again";
        editor.ui->OnMouseOut();
    }

    // Two clicks with nothing between them confirm and remove the preset.
    click(PresetBarControl::kDelete);
    click(PresetBarControl::kDelete);
    EXPECT_EQ(shelf.calls, Calls{"remove Mine"});
    EXPECT_EQ(deleteText().first, "Delete");
}

// A delete that fails says so in a message box, and the host may close the editor while it shows: the bar is
// gone when the hook returns, and nothing of it is touched.
TEST_F(PresetBar, ADeleteDuringWhichTheEditorClosesLeavesTheBarAlone) {
    shelf.user = {"Mine"};
    shelf.current = "Mine";
    PresetHooks hooks = shelf.hooks();
    hooks.remove = [this](const std::string& name) {
        shelf.calls.push_back("remove " + name);
        // The hook tears down the editor, and the bar with it, before it returns.
        editor.ui.reset();
    };
    editor.ui->RemoveAllControls();
    bar = editor.attach(new PresetBarControl(IRECT(0, 0, 542, 32), editorStyle(), hooks, nullptr));
    click(PresetBarControl::kDelete);
    // The rectangle is read before the press because the bar no longer exists afterwards. The
    // press alone completes the delete, so no release is sent.
    const IRECT sure = region(PresetBarControl::kDelete);
    editor.ui->OnMouseDown(sure.MW(), sure.MH(), IMouseMod(true));
    EXPECT_EQ(shelf.calls, Calls{"remove Mine"});
    EXPECT_EQ(editor.ui, nullptr);
}

TEST_F(PresetBar, TheNameFieldShowsNoPresetTheNameAndTheModifiedMark) {
    auto nameText = [&] { return textIn(drawn(), region(PresetBarControl::kName)); };
    const std::optional<DrawCall> none = nameText();
    ASSERT_TRUE(none.has_value());
    // With no current name the field shows "no preset" in the dimmed colour.
    EXPECT_EQ(none->text, "no preset");
    EXPECT_EQ(none->colour, kDim);

    shelf.current = "Warm room";
    EXPECT_EQ(nameText()->text, "Warm room");
    EXPECT_EQ(nameText()->colour, kText);
    shelf.modified = true;
    // A modified preset gets a "*" after its name.
    EXPECT_EQ(nameText()->text, "Warm room*");
}

TEST_F(PresetBar, TheNamesAreReadAgainWhenThePointerComesFromOutside) {
    drawn();
    const int first = shelf.namesRead;
    EXPECT_EQ(first, 1) << "read once before the first drawing";
    hover(PresetBarControl::kSave);
    EXPECT_EQ(shelf.namesRead, first + 1);
    hover(PresetBarControl::kSaveAs);
    EXPECT_EQ(shelf.namesRead, first + 1) << "moving between regions reads nothing";
    // y 300 is outside the bar, so the next hover arrives from outside and reads the names again.
    editor.ui->OnMouseOver(300, 300, IMouseMod());
    hover(PresetBarControl::kSave);
    EXPECT_EQ(shelf.namesRead, first + 2);
}

// Width of a text in the bar's style, as the editor measures it.
float widthOf(iplug::igraphics::IGraphics& g, const std::string& s) {
    IRECT box;
    return g.MeasureText(editorStyle().text, s.c_str(), box);
}

// Longest prefix of whole UTF-8 characters.
std::vector<std::string> characterPrefixes(const std::string& s) {
    // Returns every prefix that ends on a character boundary, from the first character up to the
    // whole string. Position i is a boundary when its byte is not a continuation byte (10xxxxxx)
    // or when i is the end of the string. For a two-byte character at the start, i = 1 is skipped,
    // so the first prefix holds both bytes. The empty prefix is never included.
    std::vector<std::string> prefixes;
    for (std::size_t i = 1; i <= s.size(); ++i)
        if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            prefixes.push_back(s.substr(0, i));
    return prefixes;
}

TEST_F(PresetBar, ALongNameIsCutOnAWholeCharacterBeforeTheEllipsis) {
    auto& g = *editor.ui;
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string names[] = {
        "A very long preset name that will never fit in this field at all",
        "Gro\xC3\x9F"
        "e Halle \xE2\x80\x94 d\xC3\xBC"
        "nn und \xF0\x9F\x8E\xB9 hell und weit",
        "\xE6\xB7\xB1\xE3\x81\x84\xE6\xAE\x8B\xE9\x9F\xBF\xE3\x81\xAE\xE9\x83\xA8\xE5\xB1\x8B"};
    // For each name and width: a name that fits comes back unchanged. Otherwise the result is a
    // whole-character prefix plus the ellipsis, no wider than the room, and one more character
    // would not fit.
    for (const std::string& name : names) {
        for (const float room : {40.f, 80.f, 120.f}) {
            const std::string got = bar->fitted(g, editorStyle().text, name, room);
            if (widthOf(g, name) <= room) {
                EXPECT_EQ(got, name);
                continue;
            }
            ASSERT_GE(got.size(), ellipsis.size());
            ASSERT_EQ(got.substr(got.size() - ellipsis.size()), ellipsis) << name << " in " << room;
            const std::string kept = got.substr(0, got.size() - ellipsis.size());
            const auto prefixes = characterPrefixes(name);
            const auto at = std::find(prefixes.begin(), prefixes.end(), kept);
            ASSERT_NE(at, prefixes.end()) << "cut on a whole character: " << kept;
            EXPECT_LE(widthOf(g, got), room);
            if (at + 1 != prefixes.end()) {
                EXPECT_GT(widthOf(g, *(at + 1) + ellipsis), room) << "the longest that fits";
            }
        }
    }
    EXPECT_EQ(bar->fitted(g, editorStyle().text, "Short", 200.f), "Short");
    // Even when the ellipsis alone is wider than the room, it is returned rather than an empty
    // string.
    EXPECT_EQ(bar->fitted(g, editorStyle().text, "Wide name", 2.f), ellipsis) << "not one character fits";
    // A string made only of continuation bytes has no boundary after its start, so none of it is
    // kept.
    EXPECT_EQ(bar->fitted(g, editorStyle().text, std::string("\x80\x80\x80\x80\x80\x80\x80\x80"), 2.f),
              ellipsis)
        << "stray continuation bytes end at the start";
    // The cache answers for the same name and nearly the same width, and only then.
    EXPECT_EQ(bar->fitted(g, editorStyle().text, names[0], 120.f),
              bar->fitted(g, editorStyle().text, names[0], 120.4f));
    EXPECT_NE(bar->fitted(g, editorStyle().text, names[0], 120.f),
              bar->fitted(g, editorStyle().text, names[0], 200.f));

    // Drawn with the mark, the name gives up room for it.
    shelf.current = names[0];
    shelf.modified = true;
    const std::optional<DrawCall> t = textIn(drawn(), region(PresetBarControl::kName));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->text.substr(t->text.size() - ellipsis.size() - 1), ellipsis + "*");
    // The same 0.18 × 32 = 5.76 inset that sets the regions' top and bottom is kept on each side
    // of the name text.
    const float inset = 0.18f * 32.f;
    EXPECT_LE(widthOf(g, t->text), region(PresetBarControl::kName).W() - 2 * inset + 0.01f);
}

TEST_F(PresetBar, TheMenuButtonOpensTheSettingsMenuAtItsRectangle) {
    // The menu region hands its own rectangle to the opener instead of opening a popup itself.
    click(PresetBarControl::kMenu);
    ASSERT_EQ(menusOpened.size(), 1u);
    EXPECT_EQ(menusOpened[0], region(PresetBarControl::kMenu));
}

}  // namespace
