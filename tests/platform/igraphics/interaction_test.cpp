/*
 * Tests how the headless graphics route input and drawing to controls: hit testing and capture,
 * hover tracking, double-clicks and the wheel, gestures reported to the host, the redraw loop,
 * popup menus, text entries, message boxes, address opening and cursors, then the vector knob and
 * the caption. Every test builds a HostLog and a 542 by 606 editor through MouseTest and attaches
 * ProbeControls, whose text logs and counters are compared with the expected event sequences. A
 * control attached later lies on top of earlier ones, so the last one added wins where bounds
 * overlap.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "graphics_fixtures.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/iparam.hpp"
#include "platform/iplug/timer.hpp"

namespace {

using namespace igraphics_test;
using Log = std::vector<std::string>;

struct MouseTest : ::testing::Test {
    HostLog host;
    // Declared after host, which the editor refers to, so it is destroyed first.
    std::unique_ptr<IGraphicsHeadless> ui = MakeEditor(host);

    ProbeControl* Add(const IRECT& r, int param = kNoParameter) {
        return static_cast<ProbeControl*>(ui->AttachControl(new ProbeControl(r, param)));
    }
};

// ---- Hit testing ----

TEST_F(MouseTest, TopmostVisibleControlThatTakesTheMouseWins) {
    struct Case {
        const char* name;
        bool hideTop;
        bool ignoreTop;
        bool hideMiddle;
        int expected;  // 0 bottom, 1 middle, 2 top, -1 none
    };
    // Three equal controls stacked in attach order: the topmost shown control that takes the mouse
    // gets both press and release, and hidden ones or ones ignoring the mouse are passed over.
    const Case cases[] = {
        {"all take the mouse", false, false, false, 2},
        {"top hidden", true, false, false, 1},
        {"top ignores the mouse", false, true, false, 1},
        {"top ignores, middle hidden", false, true, true, 0},
    };
    for (const Case& c : cases) {
        // Clears the previous case's layers so indices 0..2 again run bottom to top.
        ui->RemoveAllControls();
        ProbeControl* layers[] = {Add(IRECT(0, 0, 100, 100)), Add(IRECT(0, 0, 100, 100)),
                                  Add(IRECT(0, 0, 100, 100))};
        layers[2]->Hide(c.hideTop);
        layers[2]->SetIgnoreMouse(c.ignoreTop);
        layers[1]->Hide(c.hideMiddle);
        ui->OnMouseDown(50, 50, IMouseMod(true));
        ui->OnMouseUp(50, 50, IMouseMod(true));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(layers[i]->log->size(), i == c.expected ? 2u : 0u) << c.name << ", layer " << i;
    }
}

TEST_F(MouseTest, HitRuleTakesLeftAndTopEdgesOnly) {
    ProbeControl* c = Add(IRECT(10, 10, 20, 20));
    Add(IRECT(0, 0, 0, 0));  // empty: never hit
    struct Point {
        float x, y;
        bool hit;
    };
    // Bounds include their left and top edges and exclude the right and bottom: 10 and 19.9 hit,
    // 20 and 9.9 miss.
    for (Point p : {Point{10, 10, true}, Point{19.9f, 19.9f, true}, Point{20, 15, false},
                    Point{15, 20, false}, Point{9.9f, 15, false}, Point{0, 0, false}}) {
        EXPECT_EQ(ui->GetMouseControl(p.x, p.y) == c, p.hit) << p.x << ", " << p.y;
    }
    // The empty rectangle at the origin is not hit either, so nothing is found there.
    EXPECT_EQ(ui->GetMouseControl(0, 0), nullptr);
}

TEST_F(MouseTest, PressCapturesDragAndReleaseEvenOutside) {
    ProbeControl* a = Add(IRECT(0, 0, 50, 50));
    ProbeControl* b = Add(IRECT(50, 0, 100, 50));
    // The press captures a, so the drag over b and the release far outside the editor both reach
    // a.
    ui->OnMouseDown(10, 10, IMouseMod(true));
    ui->OnMouseDrag(70, 10, 60, 0, IMouseMod(true));
    ui->OnMouseUp(300, 300, IMouseMod(true));
    EXPECT_EQ(*a->log, (Log{"down 10.0 10.0", "drag 70.0 10.0", "up 300.0 300.0"}));
    EXPECT_TRUE(b->log->empty());
    EXPECT_EQ(ui->GetCapturedControl(), nullptr);
    // After the release there is no capture; a drag with no press reaches nothing.
    ui->OnMouseDrag(10, 10, 0, 0, IMouseMod(true));
    EXPECT_EQ(a->log->size(), 3u) << "no capture after the release";
}

TEST_F(MouseTest, OverRepeatsWithPositionsAndOutFiresOnLeaving) {
    ui->EnableMouseOver(true);
    ProbeControl* a = Add(IRECT(0, 0, 50, 50));
    ProbeControl* b = Add(IRECT(50, 0, 100, 50));
    // a gets an over for each move inside it and an out when the pointer moves to b; b gets an out
    // on reaching empty space, a new over on returning, and a last out when the pointer leaves the
    // editor.
    ui->OnMouseOver(10, 10, IMouseMod());
    ui->OnMouseOver(20, 10, IMouseMod());
    EXPECT_TRUE(a->GetMouseIsOver());
    ui->OnMouseOver(60, 10, IMouseMod());
    ui->OnMouseOver(300, 300, IMouseMod());
    ui->OnMouseOver(70, 10, IMouseMod());
    ui->OnMouseOut();
    EXPECT_EQ(*a->log, (Log{"over 10.0 10.0", "over 20.0 10.0", "out"}));
    EXPECT_EQ(*b->log, (Log{"over 60.0 10.0", "out", "over 70.0 10.0", "out"}));
    EXPECT_FALSE(a->GetMouseIsOver());
    EXPECT_FALSE(b->GetMouseIsOver());
}

TEST_F(MouseTest, NoOverOrOutWithoutTracking) {
    ProbeControl* a = Add(IRECT(0, 0, 50, 50));
    // EnableMouseOver is never called, so hover events reach no control.
    ui->OnMouseOver(10, 10, IMouseMod());
    ui->OnMouseOut();
    EXPECT_TRUE(a->log->empty());
}

TEST_F(MouseTest, HidingTheHoveredControlSendsOutAtTheNextMove) {
    ui->EnableMouseOver(true);
    ProbeControl* under = Add(IRECT(0, 0, 50, 50));
    ProbeControl* top = Add(IRECT(0, 0, 50, 50));
    ui->OnMouseOver(10, 10, IMouseMod());
    // Hiding sends nothing by itself; the next move sends out to the hidden control and over to
    // the one now under the pointer.
    top->Hide(true);
    ui->OnMouseOver(11, 10, IMouseMod());
    EXPECT_EQ(*top->log, (Log{"over 10.0 10.0", "out"}));
    EXPECT_EQ(*under->log, (Log{"over 11.0 10.0"}));
}

TEST_F(MouseTest, DoubleClickReplacesTheSecondPressAndTheReleaseFollows) {
    ProbeControl* a = Add(IRECT(0, 0, 50, 50));
    ui->OnMouseDown(10, 10, IMouseMod(true));
    ui->OnMouseUp(10, 10, IMouseMod(true));
    // The second press of a double-click arrives as OnMouseDblClick alone, with no down, and the
    // release still follows.
    ui->OnMouseDblClick(10, 10, IMouseMod(true));
    ui->OnMouseUp(10, 10, IMouseMod(true));
    EXPECT_EQ(*a->log, (Log{"down 10.0 10.0", "up 10.0 10.0", "dblclick 10.0 10.0", "up 10.0 10.0"}));
    a->log->clear();
    // The base handler turns the double-click into a press.
    a->dblClickCallsBase = true;
    ui->OnMouseDblClick(10, 10, IMouseMod(true));
    EXPECT_EQ(*a->log, (Log{"down 10.0 10.0"})) << "the base double-click is a press";
}

TEST_F(MouseTest, WheelGoesToTheControlUnderThePointer) {
    ProbeControl* a = Add(IRECT(0, 0, 50, 50));
    ProbeControl* b = Add(IRECT(50, 0, 100, 50));
    // Wheel events go to whatever lies under the pointer, here b.
    ui->OnMouseWheel(60, 10, IMouseMod(), 1.f);
    EXPECT_TRUE(a->log->empty());
    EXPECT_EQ(*b->log, (Log{"wheel 60.0 10.0"}));
}

TEST_F(MouseTest, ValuesSentDuringAPressAreOneGesture) {
    Add(IRECT(0, 0, 50, 50), 3);
    ui->OnMouseDown(10, 10, IMouseMod(true));
    // Each SetValue followed by SetDirty(true) during the press is sent as a value, the first one
    // opening the gesture; the release ends it.
    ui->GetControl(0)->SetValue(0.25);
    ui->GetControl(0)->SetDirty(true);
    ui->GetControl(0)->SetValue(0.5);
    ui->GetControl(0)->SetDirty(true);
    ui->OnMouseUp(10, 10, IMouseMod(true));
    EXPECT_EQ(host.events, (Log{"begin 3", "value 3", "value 3", "end 3"}));
    EXPECT_DOUBLE_EQ(host.GetParam(3)->Value(), 0.5);
    host.events.clear();
    // No value is sent, so no begin either: begin waits for the first value.
    ui->OnMouseDown(10, 10, IMouseMod(true));
    ui->OnMouseUp(10, 10, IMouseMod(true));
    EXPECT_TRUE(host.events.empty()) << "a press that changes nothing tells the host nothing";
}

// ---- Redraw loop ----

TEST_F(MouseTest, RedrawPollsEveryControlAndDrawsOnlyWhenDirty) {
    ProbeControl* shown = Add(IRECT(0, 0, 10, 10));
    ProbeControl* hidden = Add(IRECT(0, 0, 10, 10));
    hidden->Hide(true);
    // The first tick draws each shown control once and polls hidden ones without drawing them.
    ui->Tick();
    EXPECT_EQ(shown->draws, 1);
    EXPECT_EQ(hidden->draws, 0) << "hidden controls are not drawn";
    EXPECT_GE(hidden->dirtyPolls, 1) << "but they are asked";
    int polls = shown->dirtyPolls;
    ui->Tick();
    ui->Tick();
    EXPECT_EQ(shown->draws, 1) << "nothing dirty, nothing drawn";
    // Each later tick polls every control once, and nothing is drawn while no control is dirty.
    EXPECT_EQ(shown->dirtyPolls, polls + 2);
    EXPECT_EQ(hidden->dirtyPolls, polls + 2);
    // SetDirty(false) marks the control for redraw without sending a value; the next tick draws it
    // and clears the flag.
    shown->SetDirty(false);
    ui->Tick();
    EXPECT_EQ(shown->draws, 2);
    EXPECT_FALSE(shown->IsDirty());
}

// ---- Popup menus ----

struct MenuTest : MouseTest {
    IPopupMenu menu;
    IPopupMenu* sub = new IPopupMenu();
    ProbeControl* owner = Add(IRECT(0, 0, 50, 50));

    // Items are 0 First, 1 Off (disabled), 2 a separator and 3 More, heading a submenu whose items
    // are 0 Deep A and 1 Deep B (checked).
    MenuTest() {
        menu.AddItem("First");
        menu.AddItem("Off", -1, IPopupMenu::Item::kDisabled);
        menu.AddSeparator();
        sub->AddItem("Deep A");
        sub->AddItem("Deep B", -1, IPopupMenu::Item::kChecked);
        menu.AddItem("More", sub);
    }
};

TEST_F(MenuTest, ChoiceCallsBackWithTheMenuHoldingTheItem) {
    // The last argument, 7, comes back unchanged as the callback's index.
    ui->CreatePopupMenu(*owner, menu, IRECT(0, 50, 50, 60), 7);
    EXPECT_TRUE(ui->IsPopupMenuOpen());
    EXPECT_EQ(ui->GetOpenPopupMenu(), &menu);
    ASSERT_TRUE(ui->ChoosePopupItem(0));
    // A choice closes the menu, so it is opened again before the second choice.
    ui->CreatePopupMenu(*owner, menu, IRECT(0, 50, 50, 60), 0);
    // Path {3, 1} is item 1 of item 3's submenu; the callback gets the submenu, so it reads Deep
    // B.
    ASSERT_TRUE(ui->ChoosePopupItem({3, 1}));
    EXPECT_EQ(*owner->log, (Log{"menu 0 First 7", "menu 1 Deep B 0"}));
    EXPECT_EQ(sub->GetChosenItemIdx(), 1);
    EXPECT_FALSE(ui->IsPopupMenuOpen());
}

TEST_F(MenuTest, DisabledItemsSeparatorsAndSubmenuHeadsCannotBeChosen) {
    ui->CreatePopupMenu(*owner, menu, IRECT(), 0);
    // Index 9 lies past the four items; each refused choice leaves the menu open and calls nothing
    // back.
    EXPECT_FALSE(ui->ChoosePopupItem(1));
    EXPECT_FALSE(ui->ChoosePopupItem(2));
    EXPECT_FALSE(ui->ChoosePopupItem(3));
    EXPECT_FALSE(ui->ChoosePopupItem(9));
    EXPECT_TRUE(owner->log->empty());
    EXPECT_TRUE(ui->IsPopupMenuOpen());
}

TEST_F(MenuTest, DismissalCallsBackWithNull) {
    ui->CreatePopupMenu(*owner, menu, IRECT(), 2);
    ui->DismissPopupMenu();
    EXPECT_EQ(*owner->log, (Log{"menu none 2"}));
    // The second dismissal finds no open menu and does nothing.
    ui->DismissPopupMenu();
    EXPECT_EQ(owner->log->size(), 1u) << "once only";
}

TEST_F(MenuTest, RemovingControlsDismissesWithoutCallingBack) {
    // Copied first because removing controls destroys owner.
    auto log = owner->log;
    ui->CreatePopupMenu(*owner, menu, IRECT(), 0);
    ui->RemoveAllControls();
    EXPECT_FALSE(ui->IsPopupMenuOpen());
    EXPECT_FALSE(ui->ChoosePopupItem(0));
    EXPECT_TRUE(log->empty());
}

// ---- Text entries ----

TEST_F(MouseTest, TextEntryCommitsCutToItsLengthAndEscapeGivesNull) {
    ProbeControl* c = Add(IRECT(0, 0, 50, 50));
    c->SetTextEntryLength(4);
    // A length of 4 cuts the initial text as well as the committed one: "2.35 s" shows as "2.35".
    ui->CreateTextEntry(*c, IText(12), IRECT(0, 0, 50, 18), "2.35 s", -1);
    EXPECT_TRUE(ui->IsTextEntryOpen());
    EXPECT_EQ(ui->GetTextEntryText(), "2.35");
    EXPECT_EQ(ui->GetTextEntryBounds(), IRECT(0, 0, 50, 18));
    ui->CommitTextEntry("−3,5 dB");  // the minus sign counts as one character
    ui->CreateTextEntry(*c, IText(12), IRECT(), "x", 0);
    // Cancelling calls back with a null string and closes the entry.
    ui->CancelTextEntry();
    EXPECT_EQ(*c->log, (Log{"text [−3,5] -1", "text null 0"}));
    EXPECT_FALSE(ui->IsTextEntryOpen());
}

TEST_F(MouseTest, SecondEntryEndsTheFirstAsCancelled) {
    ProbeControl* a = Add(IRECT(0, 0, 50, 50));
    ProbeControl* b = Add(IRECT(50, 0, 100, 50));
    ui->CreateTextEntry(*a, IText(12), IRECT(), "a", 0);
    // Opening b's entry cancels a's, so a gets null and only b gets the commit.
    ui->CreateTextEntry(*b, IText(12), IRECT(), "b", 0);
    ui->CommitTextEntry("1");
    EXPECT_EQ(*a->log, (Log{"text null 0"}));
    EXPECT_EQ(*b->log, (Log{"text [1] 0"}));
}

// A press outside an open entry ends it as Return does and still reaches the control under it, which cannot
// open an entry of its own with that press; a press on the entry itself is the entry's.
TEST_F(MouseTest, APressOutsideAnOpenEntryEndsItAndOpensNoOther) {
    struct Opener : ProbeControl {
        using ProbeControl::ProbeControl;
        void OnMouseDown(float x, float y, const IMouseMod& mod) override {
            ProbeControl::OnMouseDown(x, y, mod);
            GetUI()->CreateTextEntry(*this, IText(12), mRECT, "12 ms", 0);
        }
    };
    auto* a = static_cast<Opener*>(ui->AttachControl(new Opener(IRECT(0, 0, 50, 20))));
    auto* b = static_cast<Opener*>(ui->AttachControl(new Opener(IRECT(100, 0, 150, 20))));
    // The first press opens a's entry over a's own bounds.
    ui->OnMouseDown(10, 10, IMouseMod(true));
    ui->OnMouseUp(10, 10, IMouseMod(true));
    ASSERT_EQ(ui->GetTextEntryControl(), a);
    // 20,10 lies inside the entry, so the press is the entry's; a logs nothing more and the entry
    // stays open.
    ui->OnMouseDown(20, 10, IMouseMod(true));
    ui->OnMouseUp(20, 10, IMouseMod(true));
    EXPECT_EQ(ui->GetTextEntryControl(), a);
    EXPECT_EQ(*a->log, (Log{"down 10.0 10.0", "up 10.0 10.0"}));

    // A press on b commits a's entry with its text and then reaches b, whose own CreateTextEntry
    // opens nothing.
    ui->OnMouseDown(110, 10, IMouseMod(true));
    ui->OnMouseUp(110, 10, IMouseMod(true));
    EXPECT_FALSE(ui->IsTextEntryOpen());
    EXPECT_EQ(*a->log, (Log{"down 10.0 10.0", "up 10.0 10.0", "text [12 ms] 0"}));
    EXPECT_EQ(*b->log, (Log{"down 110.0 10.0", "up 110.0 10.0"}));

    b->dblClickCallsBase = true;
    // With the base handler the double-click acts as a press, and with no entry open b's press
    // opens one.
    ui->OnMouseDblClick(110, 10, IMouseMod(true));
    EXPECT_EQ(ui->GetTextEntryControl(), b) << "with no entry open, a press opens one";
}

// ---- Message boxes and addresses ----

TEST_F(MouseTest, MessageBoxIsSynchronousAndModal) {
    // A queued answer is returned for the next box in place of the handler's answer.
    ui->QueueMessageBoxResult(kYES);
    bool modalInside = false;
    ui->mMessageBoxHandler = [&](const IGraphicsHeadless::MessageBoxShown&) {
        // Records whether the modal flag is set while a box is shown; it is expected clear again
        // afterwards.
        modalInside = IGraphics::ModalIsShowing();
        return kNO;
    };
    EXPECT_EQ(ui->ShowMessageBox("Replace it?", "Save preset", kMB_YESNO), kYES);
    EMsgBoxResult handed = kNoResult;
    // The completion handler gets the same answer the call returns.
    EXPECT_EQ(ui->ShowMessageBox("Again?", "Save preset", kMB_YESNO, [&](EMsgBoxResult r) { handed = r; }),
              kNO);
    EXPECT_EQ(handed, kNO);
    EXPECT_TRUE(modalInside);
    EXPECT_FALSE(IGraphics::ModalIsShowing());
    // Every box shown is recorded with its text, caption and type, whether its answer was queued
    // or not.
    ASSERT_EQ(ui->GetMessageBoxes().size(), 2u);
    EXPECT_EQ(ui->GetMessageBoxes()[0].text, "Replace it?");
    EXPECT_EQ(ui->GetMessageBoxes()[0].caption, "Save preset");
    EXPECT_EQ(ui->GetMessageBoxes()[0].type, kMB_YESNO);
}

TEST_F(MouseTest, NoRedrawTickOrTimerWhileABoxShows) {
    ProbeControl* c = Add(IRECT(0, 0, 10, 10));
    int fired = 0;
    auto timer = iplug::Timer::Create([&](iplug::Timer&) { ++fired; }, 20);
    auto later = iplug::Timer::Clock::now() + std::chrono::seconds(1);
    // Inside the box a tick polls no control and due timers do not run.
    ui->mMessageBoxHandler = [&](const IGraphicsHeadless::MessageBoxShown&) {
        int polls = c->dirtyPolls;
        ui->Tick();
        iplug::Timer::RunDue(later);
        EXPECT_EQ(c->dirtyPolls, polls);
        EXPECT_EQ(fired, 0);
        return kOK;
    };
    ui->ShowMessageBox("x", "y", kMB_OK);
    // Once the box is answered both run again, and the test expects exactly one firing.
    ui->Tick();
    iplug::Timer::RunDue(later);
    EXPECT_GT(c->dirtyPolls, 0);
    EXPECT_EQ(fired, 1) << "timers run again once the box is answered";
}

TEST_F(MouseTest, OnlyHttpsAddressesAreOpened) {
    // Only a well-formed https address is accepted and recorded; other schemes, a missing or
    // spaced host, empty or null text and an upper-case scheme are refused.
    EXPECT_TRUE(ui->OpenURL("https://www.corvandell.example/ombrithal"));
    for (const char* bad : {"http://www.corvandell.example/", "file:///etc/passwd", "javascript:alert(1)",
                            "https://", "https://a b", "", "HTTPS:x"})
        EXPECT_FALSE(ui->OpenURL(bad)) << bad;
    EXPECT_FALSE(ui->OpenURL(nullptr));
    EXPECT_EQ(ui->GetOpenedURLs(), (Log{"https://www.corvandell.example/ombrithal"}));
}

TEST_F(MouseTest, CursorCallReturnsTheOneItReplaced) {
    // Each call returns the cursor it replaced, starting from ARROW.
    EXPECT_EQ(ui->SetMouseCursor(ECursor::SIZENWSE), ECursor::ARROW);
    EXPECT_EQ(ui->SetMouseCursor(ECursor::HAND), ECursor::SIZENWSE);
    EXPECT_EQ(static_cast<int>(ECursor::SIZENWSE), 5);
    EXPECT_EQ(static_cast<int>(ECursor::HAND), 11);
}

// ---- The knob ----

struct KnobTest : MouseTest {
    // Bound to Gain and sweeping -135 to 135 degrees; the drag tests rely on its gearing of 4.
    IVKnobControl* knob = static_cast<IVKnobControl*>(
        ui->AttachControl(new IVKnobControl(IRECT(100, 100, 150, 150), 0, "", DEFAULT_STYLE, false, false,
                                            -135.f, 135.f, 0.f, EDirection::Vertical, 4.0, 2.f)));

    // Starts the knob at Gain's default, 0 dB, normalised 0.5.
    KnobTest() { knob->SetValueFromDelegate(host.GetParam(0)->GetNormalized()); }
};

TEST_F(KnobTest, DragReachesTheHostAsOneBeginValuesOneEnd) {
    ui->OnMouseDown(125, 125, IMouseMod(true));
    // Five drags of 5 points up: 25 points, five values between one begin and one end, seven
    // events.
    for (int i = 0; i < 5; ++i) ui->OnMouseDrag(125, 120.f - 5.f * i, 0, -5, IMouseMod(true));
    ui->OnMouseUp(125, 100, IMouseMod(true));
    ASSERT_GE(host.events.size(), 3u);
    EXPECT_EQ(host.events.front(), "begin 0");
    EXPECT_EQ(host.events.back(), "end 0");
    for (size_t i = 1; i + 1 < host.events.size(); ++i) EXPECT_EQ(host.events[i], "value 0");
    EXPECT_EQ(host.events.size(), 7u);
    // Up is more; 25 points on a 50-point knob at gearing 4 is an eighth of the range.
    for (size_t i = 1; i < host.values.size(); ++i) EXPECT_GT(host.values[i], host.values[i - 1]);
    EXPECT_NEAR(knob->GetValue(), 0.5 + 25.0 / (50.0 * 4.0), 1e-9);
    // 0.5 + 25/200 = 0.625 of -12..12 is 3 dB; the tolerance allows for Gain's 0.1 dB step.
    EXPECT_NEAR(host.GetParam(0)->Value(), 3.0, 0.05 + 1e-9);
}

TEST_F(KnobTest, FineDragMovesTenTimesLess) {
    ui->OnMouseDown(125, 125, IMouseMod(true));
    // The third modifier flag selects the fine drag: 20 points at ten times the gearing, 20/(50 ×
    // 40) = 0.01, give 0.51.
    ui->OnMouseDrag(125, 105, 0, -20, IMouseMod(true, false, true));
    ui->OnMouseUp(125, 105, IMouseMod(true));
    EXPECT_NEAR(knob->GetValue(), 0.5 + 20.0 / (50.0 * 40.0), 1e-9);
}

TEST_F(KnobTest, DragStopsAtTheEnds) {
    ui->OnMouseDown(125, 125, IMouseMod(true));
    // The first drag pins the value at 1 and sends it; the second moves nothing, so no second
    // value is sent.
    ui->OnMouseDrag(125, -1000, 0, -2000, IMouseMod(true));
    ui->OnMouseDrag(125, -2000, 0, -1000, IMouseMod(true));
    ui->OnMouseUp(125, -2000, IMouseMod(true));
    EXPECT_DOUBLE_EQ(knob->GetValue(), 1.0);
    EXPECT_EQ(host.events, (Log{"begin 0", "value 0", "end 0"})) << "no value sent when nothing moves";
}

TEST_F(KnobTest, DoubleClickResetsAndWheelIsAGestureOfItsOwn) {
    // 6 dB puts the knob at 0.75 before the reset.
    host.GetParam(0)->Set(6.0);
    knob->SetValueFromDelegate(host.GetParam(0)->GetNormalized());
    // Double-click and release form one gesture that returns Gain to its default, 0 dB, normalised
    // 0.5.
    ui->OnMouseDblClick(125, 125, IMouseMod(true));
    ui->OnMouseUp(125, 125, IMouseMod(true));
    EXPECT_DOUBLE_EQ(host.GetParam(0)->Value(), 0.0);
    // One wheel step is a gesture of its own and moves 0.5 to 0.51.
    ui->OnMouseWheel(125, 125, IMouseMod(), 1.f);
    EXPECT_EQ(host.events, (Log{"begin 0", "value 0", "end 0", "begin 0", "value 0", "end 0"}));
    EXPECT_NEAR(knob->GetValue(), 0.51, 1e-9);
}

TEST_F(KnobTest, RemovingAKnobMidDragEndsItsGesture) {
    ui->OnMouseDown(125, 125, IMouseMod(true));
    ui->OnMouseDrag(125, 120, 0, -5, IMouseMod(true));
    // Removing the captured knob ends its gesture; the release afterwards adds nothing.
    ui->RemoveAllControls();
    ui->OnMouseUp(125, 120, IMouseMod(true));
    EXPECT_EQ(host.events, (Log{"begin 0", "value 0", "end 0"}));
}

TEST_F(KnobTest, ValueTrackRunsFromTheAnchor) {
    std::vector<DrawCall> calls;
    ui->SetDrawRecorder(&calls);
    knob->SetValueFromDelegate(0.25);
    // One DrawArc call is expected for the value track.
    ui->Render();
    int arcs = 0;
    for (const DrawCall& c : calls)
        if (c.op == "DrawArc") ++arcs;
    EXPECT_EQ(arcs, 1);
    // Angles map linearly over the sweep: -135 + 0.25 × 270 = -67.5.
    EXPECT_FLOAT_EQ(knob->AngleForValue(0.25), -67.5f);
    EXPECT_FLOAT_EQ(knob->AngleForValue(1.0), 135.f);
}

TEST_F(KnobTest, SendingFromTheDelegateUpdatesBoundControlsOnly) {
    ProbeControl* other = Add(IRECT(0, 0, 10, 10), 3);
    // Sets every control bound to parameter 0; the probe on parameter 3 keeps its starting 0, and
    // no begin, value or end reaches the host.
    ui->SetControlValueFromDelegate(0, 0.75);
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.75);
    EXPECT_DOUBLE_EQ(other->GetValue(), 0.0);
    EXPECT_TRUE(host.events.empty()) << "values from the plug-in are not sent back";
    int bound = 0;
    ui->ForControlWithParam(0, [&](IControl&) { ++bound; });
    EXPECT_EQ(bound, 1);
}

// ---- Caption ----

TEST_F(MouseTest, EnumCaptionOffersItsNamesAsOneGesture) {
    auto* caption = ui->AttachControl(new ICaptionControl(IRECT(0, 0, 80, 20), 2, IText(12)));
    // Starts the caption on Shape's default, index 0 (Round).
    caption->SetValueFromDelegate(host.GetParam(2)->GetNormalized());
    ui->OnMouseDown(5, 5, IMouseMod(true));
    ui->OnMouseUp(5, 5, IMouseMod(true));
    // A click opens a menu of the three names with the current one, item 0, checked.
    ASSERT_TRUE(ui->IsPopupMenuOpen());
    const IPopupMenu* menu = ui->GetOpenPopupMenu();
    ASSERT_EQ(menu->NItems(), 3);
    EXPECT_STREQ(menu->GetItemText(2), "Saw");
    EXPECT_TRUE(menu->GetItem(0)->GetChecked());
    host.events.clear();
    // Choosing Saw sends one whole gesture and sets the parameter's index to 2.
    ASSERT_TRUE(ui->ChoosePopupItem(2));
    EXPECT_EQ(host.events, (Log{"begin 2", "value 2", "end 2"}));
    EXPECT_EQ(host.GetParam(2)->Int(), 2);
}

}  // namespace

namespace {

// Reaches back into the graphics from its destructor, as a control restoring the cursor does.
class Restorer : public ProbeControl {
  public:
    using ProbeControl::ProbeControl;
    // Runs while RemoveAllControls is destroying controls, so the graphics has to accept these
    // calls while its list is being emptied; each Restorer sets the cursor back to ARROW.
    ~Restorer() override {
        if (GetUI()) {
            GetUI()->SetMouseCursor(ECursor::ARROW);
            GetUI()->SetAllControlsDirty();
            GetUI()->ForControlWithParam(3, [](IControl& c) { c.SetDirty(false); });
        }
    }
};

TEST_F(MouseTest, ControlsMayReachTheGraphicsWhileTheyAreRemoved) {
    for (int i = 0; i < 4; ++i) ui->AttachControl(new Restorer(IRECT(0, 0, 10, 10), 3));
    // A cursor other than ARROW, so the check below shows the destructors reached the graphics.
    ui->SetMouseCursor(ECursor::SIZENWSE);
    ui->RemoveAllControls();
    EXPECT_EQ(ui->NControls(), 0);
    EXPECT_EQ(ui->GetMouseCursor(), ECursor::ARROW);
    ui->AttachControl(new Restorer(IRECT(0, 0, 10, 10), 3));  // and again when the editor goes
}

}  // namespace

namespace {

TEST_F(MouseTest, CountersSeeOnlyExplicitRedrawRequestsAndTextSets) {
    ProbeControl* c = Add(IRECT(0, 0, 10, 10));
    auto* text = static_cast<ITextControl*>(ui->AttachControl(new ITextControl(IRECT(0, 20, 50, 40), "a")));
    c->Hide(true);
    // Hiding and resizing mark controls for redraw by their own paths; only an explicit
    // SetAllControlsDirty call is counted.
    ui->Resize(542, 606, 2.f, true);
    EXPECT_EQ(ui->SetAllControlsDirtyCalls(), 0) << "hiding and resizing redraw without being counted";
    ui->SetAllControlsDirty();
    EXPECT_EQ(ui->SetAllControlsDirtyCalls(), 1);
    // Setting the same text still counts: each SetStr call is counted whether or not the text
    // changes.
    text->SetStr("a");
    text->SetStr("b");
    EXPECT_EQ(text->SetStrCalls(), 2);
    ui->Tick();
    // The tick draws at the resized scale, 542 × 2 = 1084 pixels wide.
    EXPECT_EQ(ui->ImageWidth(), 1084);
}

}  // namespace
