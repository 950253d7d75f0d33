/*
 * Tests a reverb display control in a headless editor. The control draws decay curves, an
 * equaliser curve with three draggable nodes, and an analysed spectrum. The fixture gives the
 * control a snapshot it reads through a lambda, a hand-driven clock, actions that write every call
 * to a log, and an analyser feed that serves queued sample batches. Tests edit the snapshot or
 * advance the clock between calls, so the control sees each change at its next query. Gestures are
 * checked through the log, the analyser through its ring and counters, and drawing through
 * recorded calls.
 */
#include "editor/controls/reverb_display_control.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"
#include "reverb/variant_table.hpp"
#include "support/allocation_watch.hpp"

namespace {

using namespace iplug::igraphics;
using ombrithal::dsp::SpectrumAnalyser;
using Now = ReverbDisplayControl::Now;
using Points = std::vector<std::pair<float, float>>;
using namespace std::chrono_literals;

// The layout's rectangle: the plot is x 64..500 (436 wide), y 132..224 (92 high).
const IRECT kBounds(30, 112, 512, 242);
constexpr float kX0 = 64.f;
constexpr float kW = 436.f;
constexpr float kY0 = 132.f;
constexpr float kH = 92.f;
// Compared against fills drawn in the accent, even though make() passes the style's accent with
// alpha 90.
const IColor kAccent(255, 21, 232, 121);
const IColor kText(255, 230, 230, 230);
const IColor kDim(255, 120, 120, 120);

struct Delegate : IGEditorDelegate {
    // An editor delegate with no parameters whose host notifications do nothing.
    Delegate() : IGEditorDelegate(0) {}
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
};

// Maps 20 Hz to kX0 and 20 kHz, a thousand times higher, to kX0 + kW on a log scale. For example,
// 1 kHz lands at 64 + 436 × log(50)/log(1000) ≈ 310.9.
float xOf(double hz) { return kX0 + kW * static_cast<float>(std::log(hz / 20.0) / std::log(1000.0)); }
// +15 dB maps to the top, kY0, and −15 dB to the bottom. 0 dB is the middle row, y 178, where the
// nodes sit by default.
float yOf(double dB) { return kY0 + kH * static_cast<float>(1.0 - (dB + 15.0) / 30.0); }

// A display in a headless editor with a hand-driven clock, a snapshot the test sets, every action written to
// a log and an analyser feed that hands out queued batches.
struct Display : ::testing::Test {
    Delegate delegate;
    IGraphicsHeadless ui{delegate, 542, 606};
    // The snapshot the control reads through make()'s lambda each time it needs one.
    Now now;
    std::vector<std::string> log;
    // Starts at 100 s and moves only through tick().
    ReverbDisplayControl::TimePoint clock{std::chrono::seconds(100)};
    std::deque<std::vector<float>> batches;
    // Counts every call of the pull function, including those that find nothing.
    int pulls = 0;
    double rate = 48000.0;
    // Each of these flags, when false, leaves the source or an action empty in the next make().
    bool withSource = true;
    bool withSetNode = true;
    bool withSetMidQ = true;
    ReverbDisplayControl* display = nullptr;

    void SetUp() override { ui.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"); }

    ReverbDisplayControl::Actions actions() {
        ReverbDisplayControl::Actions a;
        a.select = [this](int k) { log.push_back("select " + std::to_string(k)); };
        a.beginEdit = [this](int k) { log.push_back("begin " + std::to_string(k)); };
        a.endEdit = [this](int k) { log.push_back("end " + std::to_string(k)); };
        if (withSetNode)
            a.setNode = [this](int k, double hz, double dB) {
                char text[80];
                std::snprintf(text, sizeof text, "set %d %.6g %.6g", k, hz, dB);
                log.push_back(text);
            };
        if (withSetMidQ)
            a.setMidQ = [this](double q) {
                char text[40];
                std::snprintf(text, sizeof text, "q %.6g", q);
                log.push_back(text);
            };
        return a;
    }

    ReverbDisplayControl::Source source() {
        if (!withSource) return {};
        return {[this](float* dst, int max) {
                    ++pulls;
                    // Returning 0 is what ends a drain of the feed.
                    if (batches.empty()) return 0;
                    std::vector<float> batch = std::move(batches.front());
                    batches.pop_front();
                    const int n = std::min<int>(max, static_cast<int>(batch.size()));
                    std::copy(batch.begin(), batch.begin() + n, dst);
                    return static_cast<int>(batch.size());  // may claim more than it copied
                },
                [this] { return rate; }};
    }

    ReverbDisplayControl& make() {
        ReverbDisplayControl::Style style{kAccent,
                                          kText,
                                          kDim,
                                          IText(11.f, kText, "Roboto-Regular"),
                                          IText(10.f, kDim, "Roboto-Regular"),
                                          IText(10.f, kText, "Roboto-Regular")};
        style.accent.A = 90;  // the control makes it opaque
        // Each make() attaches a new control, so tests that remake remove the old one first.
        display = new ReverbDisplayControl(
            kBounds, style, [this] { return now; }, actions(), source());
        display->setClock([this] { return clock; });
        ui.AttachControl(display);
        return *display;
    }

    void tick(std::chrono::nanoseconds step) { clock += step; }

    // A sine of the given amplitude for `seconds` at the feed's rate.
    void queueSine(double amplitude, double seconds, double hz = 1000.0) {
        // A rate that is not finite falls back to 48 kHz so the batch still has a finite size;
        // 1/60 s at 48 kHz is 800 samples.
        const double at = std::isfinite(rate) ? rate : 48000.0;
        std::vector<float> batch(static_cast<std::size_t>(seconds * at));
        for (std::size_t i = 0; i < batch.size(); ++i)
            batch[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / at));
        batches.push_back(std::move(batch));
    }

    std::vector<DrawCall> record() {
        std::vector<DrawCall> calls;
        ui.SetDrawRecorder(&calls);
        ui.Render();
        ui.SetDrawRecorder(nullptr);
        return calls;
    }
};

// ---------------------------------------------------------------------------------------------------------------
// Picking and editing

TEST_F(Display, APressPicksTheNodeWithinTwelvePoints) {
    make();
    struct Case {
        float dy;
        int expected;
    };
    // The mid node sits at (xOf(1000), 178); the others are far away.
    for (const Case c : {Case{0.f, 1}, Case{12.f, 1}, Case{-12.f, 1}, Case{12.5f, -1}, Case{-12.5f, -1}}) {
        SCOPED_TRACE(c.dy);
        // Within ±12 points of its row the mid node is picked; at ±12.5 it is missed.
        EXPECT_EQ(display->nodeAt(xOf(1000), 178.f + c.dy), c.expected);
    }
}

TEST_F(Display, OfNodesAtOnePlaceTheLaterWins) {
    now.freq[0] = now.freq[1] = now.freq[2] = 700.0;
    make();
    // When all three nodes share a spot the highest index wins; moving node 2 away hands the spot
    // to node 1.
    EXPECT_EQ(display->nodeAt(xOf(700), 178.f), 2);
    now.freq[2] = 5000.0;
    EXPECT_EQ(display->nodeAt(xOf(700), 178.f), 1);
}

TEST_F(Display, APressThatMovesUnderThreePointsEditsNothing) {
    make();
    ui.OnMouseDown(xOf(1000), 178.f, IMouseMod(true));
    // A move of 2.9 stays under the 3-point threshold, so the press only selects.
    ui.OnMouseDrag(xOf(1000) + 2.9f, 178.f, 2.9f, 0.f, IMouseMod(true));
    ui.OnMouseUp(xOf(1000) + 2.9f, 178.f, IMouseMod(true));
    EXPECT_EQ(log, (std::vector<std::string>{"select 1"}));
}

TEST_F(Display, ADragIsOneGestureOfValuesInRange) {
    make();
    ui.OnMouseDown(xOf(200), 178.f, IMouseMod(true));
    // A move of 3 starts the gesture. y 181 maps to about −0.98 dB, which is kept in tenths as −1.
    ui.OnMouseDrag(xOf(200), 181.f, 0.f, 3.f, IMouseMod(true));
    ui.OnMouseDrag(600.f, 10.f, 0.f, 0.f, IMouseMod(true));   // far right, above the plot
    ui.OnMouseDrag(-50.f, 400.f, 0.f, 0.f, IMouseMod(true));  // far left, below it
    ui.OnMouseUp(-50.f, 400.f, IMouseMod(true));
    ui.OnMouseUp(-50.f, 400.f, IMouseMod(true));  // a second release closes nothing more
    // The far right clamps the low node to 1 kHz and the gain to +12; the far left clamps them to
    // 20 Hz and −12.
    EXPECT_EQ(log, (std::vector<std::string>{"select 0", "begin 0", "set 0 200 -1", "set 0 1000 12",
                                             "set 0 20 -12", "end 0"}));
}

TEST_F(Display, APointerMapsToAFrequencyInTheNodesRangeAndAGainInTenths) {
    struct Case {
        int node;
        float x;
        float y;
        double hz;
        double dB;
    };
    const Case cases[] = {
        {0, 900.f, yOf(0), 1000.0, 0.0},                // the low node stops at 1 kHz
        {2, 0.f, yOf(0), 1000.0, 0.0},                  // the high node stops at 1 kHz from above
        {1, kX0 + kW / 2, kY0 + kH / 2, 632.456, 0.0},  // the middle of the plot: sqrt(20 * 20000), 0 dB
        {1, xOf(1000), kY0 + 0.3f * kH, 1000.0, 6.0},
        {1, xOf(1000), kY0 + 0.3913333f * kH, 1000.0, 3.3},   // 3.26 dB
        {1, xOf(1000), kY0 + 0.6086667f * kH, 1000.0, -3.3},  // -3.26 dB
        {1, xOf(1000), kY0 + 0.09f * kH, 1000.0, 12.0},       // 12.3 dB
        {1, xOf(1000), kY0 + 0.91f * kH, 1000.0, -12.0},      // -12.3 dB
        {2, 2000.f, -100.f, 20000.0, 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << " at " << c.x << ", " << c.y);
        // Resetting to the defaults makes each case start from the same node positions.
        now = Now();
        ui.RemoveAllControls();
        double hz = 0.0;
        double dB = 99.0;
        make();
        const float nodeX = xOf(now.freq[c.node]);
        // Pressing on the node selects it. The log is then cleared, so only the drag's begin and
        // set remain.
        ui.OnMouseDown(nodeX, yOf(0), IMouseMod(true));
        log.clear();
        ui.OnMouseDrag(c.x, c.y, 0.f, 0.f, IMouseMod(true));
        ASSERT_EQ(log.size(), 2u);
        ASSERT_EQ(std::sscanf(log[1].c_str(), "set %*d %lf %lf", &hz, &dB), 2) << log[1];
        EXPECT_NEAR(hz, c.hz, c.hz * 1e-5);
        EXPECT_NEAR(dB, c.dB, 1e-9);
        // The release closes the gesture before the control is removed for the next case.
        ui.OnMouseUp(c.x, c.y, IMouseMod(true));
    }
}

TEST_F(Display, ADoubleClickResetsTheGainInOneGesture) {
    now.freq[2] = 7000.0;
    now.gain[2] = 5.5;
    make();
    // A double click on a node sets its gain to 0 at its current frequency, inside its own begin
    // and end.
    ui.OnMouseDblClick(xOf(7000), yOf(5.5), IMouseMod(true));
    EXPECT_EQ(log, (std::vector<std::string>{"begin 2", "set 2 7000 0", "end 2"}));
    log.clear();
    ui.OnMouseDblClick(xOf(7000), yOf(-10), IMouseMod(true));  // away from every node
    EXPECT_TRUE(log.empty());
}

TEST_F(Display, ADoubleClickWithoutSetNodeDoesNothing) {
    withSetNode = false;
    make();
    // Without setNode the double click logs not even a begin.
    ui.OnMouseDblClick(xOf(1000), yOf(0), IMouseMod(true));
    EXPECT_TRUE(log.empty());
}

TEST_F(Display, TheWheelStepsTheMidQWithinItsLimits) {
    struct Case {
        double q;
        int node;  // under the pointer
        float delta;
        const char* expected;  // "" for nothing
    };
    // The wheel acts only over the mid node and moves Q one step per event whatever the delta's
    // size: up by × 1.1 and down by ÷ 1.1, so −3 gives 1/1.1 ≈ 0.909091. Results are held within
    // 0.3 to 6: 5.9 × 1.1 = 6.49 becomes 6, and 0.32 / 1.1 ≈ 0.29 becomes 0.3. A zero delta does
    // nothing.
    const Case cases[] = {
        {1.0, 1, 1.f, "q 1.1"}, {1.0, 1, -3.f, "q 0.909091"},
        {5.9, 1, 1.f, "q 6"},   {0.32, 1, -1.f, "q 0.3"},
        {1.0, 1, 0.f, ""},      {1.0, 0, 1.f, ""},
        {1.0, 2, -1.f, ""},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.q << " node " << c.node << " delta " << c.delta);
        now.midQ = c.q;
        log.clear();
        ui.OnMouseWheel(xOf(now.freq[c.node]), yOf(0), IMouseMod(), c.delta);
        EXPECT_EQ(log, *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
    }
}

TEST_F(Display, TheWheelWithoutSetMidQDoesNothing) {
    withSetMidQ = false;
    make();
    // Rendering first leaves the control clean, so any dirty flag afterwards could only come from
    // the wheel.
    ui.Render();
    ui.OnMouseWheel(xOf(1000), yOf(0), IMouseMod(), 1.f);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(display->IsDirty());
}

TEST_F(Display, ARightPressSelectsNothingAndClosesAnOpenDrag) {
    make();
    // A right press on its own selects nothing.
    ui.OnMouseDown(xOf(1000), yOf(0), IMouseMod(false, true));
    EXPECT_TRUE(log.empty());
    ui.OnMouseDown(xOf(1000), yOf(0), IMouseMod(true));
    ui.OnMouseDrag(xOf(1000), yOf(6), 0.f, 0.f, IMouseMod(true));
    // These calls go straight to the control. A right press during a drag ends the gesture, so the
    // left release that follows adds no second end.
    display->OnMouseDown(xOf(1000), yOf(6), IMouseMod(false, true));  // the right button joins in
    display->OnMouseUp(xOf(1000), yOf(6), IMouseMod(true));
    EXPECT_EQ(log, (std::vector<std::string>{"select 1", "begin 1", "set 1 1000 6", "end 1"}));
}

TEST_F(Display, EveryBeginHasItsEndWhateverTheEvents) {
    // A fixed seed makes the 200 random scripts the same on every run.
    std::mt19937 random(11);
    for (int script = 0; script < 200; ++script) {
        log.clear();
        make();
        std::uniform_int_distribution<int> event(0, 5);
        std::uniform_real_distribution<float> dx(-30.f, 30.f);
        for (int step = 0; step < 12; ++step) {
            // Events land within 30 points of a node on each axis, cycling over the three nodes.
            const float x = xOf(now.freq[step % 3]) + dx(random);
            const float y = yOf(0) + dx(random);
            switch (event(random)) {
                case 0:
                    display->OnMouseDown(x, y, IMouseMod(true));
                    break;
                case 1:
                    display->OnMouseDown(x, y, IMouseMod(false, true));
                    break;
                case 2:
                case 3:
                    display->OnMouseDrag(x, y, 0.f, 0.f, IMouseMod(true));
                    break;
                case 4:
                    display->OnMouseUp(x, y, IMouseMod(true));
                    break;
                case 5:
                    display->OnMouseDblClick(x, y, IMouseMod(true));
                    break;
            }
        }
        ui.RemoveAllControls();  // the editor closes, perhaps mid-drag
        // Counting from zero after the removal means that removing the control must also end any
        // gesture still open.
        int open = 0;
        for (const std::string& call : log) {
            if (call.rfind("begin", 0) == 0) {
                ASSERT_EQ(open++, 0) << "a second begin inside a gesture";
            } else if (call.rfind("end", 0) == 0) {
                ASSERT_EQ(--open, 0) << "an end without its begin";
            } else if (call.rfind("set", 0) == 0) {
                ASSERT_EQ(open, 1) << "a value outside a gesture";
            }
        }
        EXPECT_EQ(open, 0);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The analyser feed

TEST_F(Display, WithoutASourceThereIsNoSpectrum) {
    withSource = false;
    make();
    tick(1s);
    // Without a source an update reports nothing, no rate is recorded and the analyser is never
    // prepared.
    EXPECT_FALSE(display->updateSpectrum());
    EXPECT_EQ(display->getAnalysedRate(), 0.0);
    EXPECT_FALSE(display->getAnalyser().prepared());
}

TEST_F(Display, UpdatesAreAtLeastAHundredAndTwentiethOfASecondApart) {
    make();
    display->updateSpectrum();
    const int before = pulls;
    // 1/120 s is 8333333.3 ns, so 8333333 ns is still too soon and one more nanosecond is enough.
    tick(8333333ns);
    display->updateSpectrum();
    EXPECT_EQ(pulls, before);  // too soon: the time since the last update keeps counting
    tick(1ns);
    display->updateSpectrum();
    EXPECT_EQ(pulls, before + 1);
}

TEST_F(Display, APollWithNoSamplesWritesSilenceForTheTimeThatPassed) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        int zeros;
    };
    // When no samples arrive, zeros are written for the elapsed time at 48 kHz, truncated.
    // 16666667 ns gives 800.00002, so 800, and 16666666 ns gives 799.99997, so 799. 100 ms gives
    // 4800, while 300 ms, which would be 14400, is held to 8192.
    const Case cases[] = {{16666667ns, 800}, {16666666ns, 799}, {100ms, 4800}, {300ms, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zeros);
        ui.RemoveAllControls();
        make();
        // The first update starts the clock. The next one, 20 ms later, writes the full batch of
        // ones, so the ring holds no zeros before the measured poll.
        display->updateSpectrum();
        batches.push_back(std::vector<float>(SpectrumAnalyser::kSize, 1.f));
        tick(20ms);
        display->updateSpectrum();
        tick(c.elapsed);
        display->updateSpectrum();
        const std::vector<float>& ring = display->getAnalyser().ring;
        EXPECT_EQ(std::count(ring.begin(), ring.end(), 0.f), c.zeros);
    }
}

TEST_F(Display, SamplesThatArriveAreWrittenAsTheyAre) {
    make();
    display->updateSpectrum();
    const std::uint64_t start = display->getAnalyser().writeIndex;
    batches.push_back(std::vector<float>(16384, 0.5f));
    batches.push_back(std::vector<float>(5000, 0.25f));
    batches.push_back(std::vector<float>(100, 0.125f));
    pulls = 0;
    tick(20ms);
    display->updateSpectrum();
    EXPECT_EQ(pulls, 4);  // drained until a pull found nothing
    const SpectrumAnalyser& a = display->getAnalyser();
    EXPECT_EQ(a.writeIndex, (start + 16384 + 5000 + 100) % SpectrumAnalyser::kSize);
    // The slot just before writeIndex holds the last sample written, which came from the
    // 100-sample batch.
    EXPECT_EQ(a.ring[(a.writeIndex + SpectrumAnalyser::kSize - 1) % SpectrumAnalyser::kSize], 0.125f);
    EXPECT_EQ(std::count(a.ring.begin(), a.ring.end(), 0.f), 0);
}

TEST_F(Display, APullClaimingMoreThanItsRoomIsHeldToIt) {
    make();
    display->updateSpectrum();
    const std::uint64_t start = display->getAnalyser().writeIndex;
    std::vector<float> overlong(20000, 0.5f);
    batches.push_back(overlong);
    tick(20ms);
    display->updateSpectrum();
    // The pull claims 20000 samples, but the index moves only by 16384, the room the control
    // offered.
    EXPECT_EQ(display->getAnalyser().writeIndex, (start + 16384) % SpectrumAnalyser::kSize);
}

TEST_F(Display, APauseOverHalfASecondRestartsThePicture) {
    // Forty frames of a sine at 60 Hz make the analyser sound above −30 dB. A 400 ms pause keeps
    // it sounding and a 600 ms pause clears it.
    for (auto pause : {400ms, 600ms}) {
        SCOPED_TRACE(pause.count());
        ui.RemoveAllControls();
        make();
        for (int i = 0; i < 40; ++i) {
            queueSine(0.5, 1.0 / 60.0);
            tick(16666667ns);
            display->updateSpectrum();
        }
        ASSERT_TRUE(display->getAnalyser().sounding(-30.f));
        tick(pause);
        const bool stillSounding = display->updateSpectrum();
        EXPECT_EQ(stillSounding, pause < 500ms);
    }
}

TEST_F(Display, ANewSampleRatePreparesTheAnalyserAgain) {
    make();
    tick(1s);
    display->updateSpectrum();
    // The first update prepares the analyser at the feed's rate.
    EXPECT_EQ(display->getAnalyser().sampleRate, 48000.0);
    rate = 96000.0;
    tick(20ms);
    display->updateSpectrum();
    EXPECT_EQ(display->getAnalyser().sampleRate, 96000.0);
    EXPECT_EQ(display->getAnalysedRate(), 96000.0);
    rate = std::numeric_limits<double>::quiet_NaN();
    tick(20ms);
    display->updateSpectrum();
    // At a rate that is not a number the analyser is prepared at 48 kHz, while the recorded rate
    // keeps the NaN.
    EXPECT_EQ(display->getAnalyser().sampleRate, 48000.0);
    EXPECT_TRUE(std::isnan(display->getAnalysedRate()));
}

TEST_F(Display, AnUpdateAllocatesNothing) {
    make();
    tick(1s);
    display->updateSpectrum();
    // The batches are built before the watch starts. The later updates run out of batches and
    // write silence, and that must not allocate either.
    for (int i = 0; i < 10; ++i) queueSine(0.5, 1.0 / 60.0);
    ombrithal::testing::AllocationWatch watch;
    for (int i = 0; i < 20; ++i) {
        tick(16666667ns);
        display->updateSpectrum();
    }
    EXPECT_EQ(watch.allocations(), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// Dirtiness

TEST_F(Display, ADifferentSnapshotMakesItDirty) {
    struct Case {
        const char* field;
        std::function<void(Now&)> change;
    };
    // Each case changes one field of the snapshot and must leave the control dirty; "nothing" must
    // leave it clean. A NaN gain counts as a change too.
    const Case cases[] = {
        {"variant", [](Now& n) { n.variant = 3; }},
        {"decay scale", [](Now& n) { n.decayScale = 1.5; }},
        {"pre-delay", [](Now& n) { n.preDelayMs = 20.0; }},
        {"low frequency", [](Now& n) { n.freq[0] = 210.0; }},
        {"high gain", [](Now& n) { n.gain[2] = -0.1; }},
        {"mid Q", [](Now& n) { n.midQ = 2.0; }},
        {"selected node", [](Now& n) { n.selectedNode = 0; }},
        {"a value that is not a number",
         [](Now& n) { n.gain[1] = std::numeric_limits<double>::quiet_NaN(); }},
        {"nothing", [](Now&) {}},
    };
    withSource = false;
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        now = Now();
        ui.Render();
        ASSERT_FALSE(display->IsDirty());
        c.change(now);
        EXPECT_EQ(display->IsDirty(), std::string(c.field) != "nothing");
    }
    now = Now();
    ui.Render();
    // Even SetDirty(false) leaves the control dirty.
    display->SetDirty(false);
    EXPECT_TRUE(display->IsDirty());
}

TEST_F(Display, ItRedrawsWhileTheSpectrumSoundsAndOnceAfterItLeavesThePicture) {
    make();
    for (int i = 0; i < 30; ++i) {
        queueSine(0.5, 1.0 / 60.0);
        tick(16666667ns);
        // While the sine plays, every frame is dirty.
        ASSERT_TRUE(display->IsDirty());
        ui.Render();
    }
    // Silence: the picture fades, then stops redrawing; the last redraw shows no spectrum.
    int redraws = 0;
    bool shownAtLastRedraw = true;
    for (int i = 0; i < 600; ++i) {
        tick(16666667ns);
        if (!display->IsDirty()) break;
        // Drawn outside a frame: recorded only, then cleaned as a frame would.
        std::vector<DrawCall> calls;
        ui.SetDrawRecorder(&calls);
        // The control is drawn directly and cleaned by hand, so each pass counts as one redraw.
        display->Draw(ui);
        display->SetClean();
        ui.SetDrawRecorder(nullptr);
        // This colour belongs only to the current spectrum line, which the last redraw must lack.
        shownAtLastRedraw = std::any_of(calls.begin(), calls.end(), [](const DrawCall& c) {
            return c.op == "PathStroke" && c.colour == IColor(148, 250, 250, 250);
        });
        ++redraws;
    }
    // The fade takes more than 30 frames and ends before 600.
    EXPECT_GT(redraws, 30);
    EXPECT_LT(redraws, 600);
    EXPECT_FALSE(shownAtLastRedraw);
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing

std::vector<std::string> texts(const std::vector<DrawCall>& calls) {
    std::vector<std::string> out;
    for (const DrawCall& c : calls)
        if (c.op == "DrawText") out.push_back(c.text);
    return out;
}

TEST_F(Display, TheFrameAndGridCarryTheirLabels) {
    withSource = false;
    make();
    const std::vector<DrawCall> calls = record();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "FillRoundRect");
    EXPECT_EQ(calls[0].colour, IColor(255, 15, 15, 15));
    EXPECT_EQ(calls[1].op, "DrawRoundRect");
    // The outline sits half a point inside the bounds.
    EXPECT_EQ(calls[1].bounds, IRECT(30.5f, 112.5f, 511.5f, 241.5f));
    std::vector<std::string> shown = texts(calls);
    shown.resize(10);
    // After the two headings come the gain labels in 6 dB steps, with negatives written using the
    // sign U+2212, and then the frequency labels.
    EXPECT_EQ(shown, (std::vector<std::string>{"TAIL", "EQ", "+12", "+6", "0", "\u22126", "\u221212", "100",
                                               "1k", "10k"}));
}

bool isDashOf(const DrawCall& c, int alpha, const IColor& rgb) {
    return c.colour == IColor(alpha, rgb.R, rgb.G, rgb.B);
}

// Where each of the three decay curves ends on the x axis: the 250 Hz and 8 kHz curves are dashed lines, the
// 1 kHz curve one path.
struct TailEnds {
    float band250 = 0.f;
    float band1k = 0.f;
    float band8k = 0.f;
};

TailEnds tailEnds(const std::vector<DrawCall>& calls) {
    // The curves' colour: the accent's RGB times 0.55, truncated to 11, 127, 66.
    const IColor dimmed(255, static_cast<int>(21 * 0.55f), static_cast<int>(232 * 0.55f),
                        static_cast<int>(121 * 0.55f));
    TailEnds ends;
    for (const DrawCall& c : calls) {
        // Alpha 159 marks the 250 Hz dashes and 191 the 8 kHz ones; the furthest right end of a
        // dash is taken as the curve's end. Alpha 239 marks the single 1 kHz path.
        if (c.op == "DrawLine" && isDashOf(c, 159, dimmed)) ends.band250 = std::max(ends.band250, c.bounds.R);
        if (c.op == "DrawLine" && isDashOf(c, 191, dimmed)) ends.band8k = std::max(ends.band8k, c.bounds.R);
        if (c.op == "PathStroke" && isDashOf(c, 239, dimmed)) ends.band1k = c.bounds.R;
    }
    return ends;
}

TEST_F(Display, TheDecayCurvesFollowTheVariantsDecayTimes) {
    withSource = false;
    make();
    const auto& hall = ombrithal::dsp::kReverbVariants[3].params;   // highs die well before the mids
    const auto& plate = ombrithal::dsp::kReverbVariants[0].params;  // highs outlast the mids
    ASSERT_LT(hall.decay[7], 0.8 * hall.decay[4]);
    ASSERT_GT(plate.decay[7], 1.1 * plate.decay[4]);

    now.variant = 3;
    const TailEnds hallEnds = tailEnds(record());
    now.variant = 0;
    const TailEnds plateEnds = tailEnds(record());
    for (const TailEnds& e : {hallEnds, plateEnds}) {
        EXPECT_GT(e.band250, kX0);
        EXPECT_GT(e.band1k, kX0);
        EXPECT_GT(e.band8k, kX0);
    }
    // The hall's highs end more than 20 points before its mids, while the plate's highs outlast
    // its mids.
    EXPECT_LT(hallEnds.band8k, hallEnds.band1k - 20.f);
    EXPECT_GT(plateEnds.band8k, plateEnds.band1k);

    // A longer decay scale draws every curve further out on the same axis.
    now.decayScale = 1.5;
    const TailEnds longer = tailEnds(record());
    EXPECT_GT(longer.band1k, plateEnds.band1k + 10.f);
    EXPECT_GT(longer.band250, plateEnds.band250 + 10.f);
}

TEST_F(Display, ACurveThatWouldStartPastThePlotDrawsNothing) {
    withSource = false;
    now.preDelayMs = 1e6;  // the first sound lies far right of the variant's time axis
    make();
    const TailEnds ends = tailEnds(record());
    // With the start past the plot, every end keeps its initial value of 0.
    EXPECT_EQ(ends.band250, 0.f);
    EXPECT_EQ(ends.band1k, 0.f);
    EXPECT_EQ(ends.band8k, 0.f);
}

TEST_F(Display, TheCurvesAreDrawnInTheDimmedAccent) {
    withSource = false;
    make();
    const std::vector<DrawCall> calls = record();
    const IColor dimmed(255, 11, 127, 66);  // 21, 232, 121 times 0.55, truncated
    const auto count = [&](const char* op, int alpha, float thickness) {
        return std::count_if(calls.begin(), calls.end(), [&](const DrawCall& c) {
            return c.op == op && isDashOf(c, alpha, dimmed) && c.thickness == thickness;
        });
    };
    EXPECT_EQ(count("DrawLine", 178, 1.5f), 1);    // time zero
    EXPECT_GT(count("DrawLine", 159, 1.5f), 3);    // 250 Hz, dashed
    EXPECT_EQ(count("PathStroke", 239, 1.5f), 1);  // 1 kHz, solid
    EXPECT_GT(count("DrawLine", 191, 1.5f), 3);    // 8 kHz, dotted
}

TEST_F(Display, TheEqualiserCurvePeaksAtTheMidNode) {
    withSource = false;
    now.freq[1] = 2500.0;
    now.gain[1] = 9.0;
    now.midQ = 2.0;
    make();
    const std::vector<DrawCall> calls = record();
    const auto curve = std::find_if(calls.begin(), calls.end(), [](const DrawCall& c) {
        // The equaliser curve is the only path stroked in the opaque accent at thickness 2.
        return c.op == "PathStroke" && c.colour == kAccent && c.thickness == 2.f;
    });
    ASSERT_NE(curve, calls.end());
    // The peak is the point with the smallest y, which is the highest on screen.
    const auto peak = std::min_element(curve->points.begin(), curve->points.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_NEAR(peak->first, xOf(2500), 1.01f);
    EXPECT_NEAR(peak->second, yOf(9.0), 0.5f);
    // The fill between the curve and 0 dB comes first, in the accent at alpha 36.
    const auto fill =
        std::find_if(calls.begin(), curve, [](const DrawCall& c) { return c.op == "PathFill"; });
    ASSERT_NE(fill, curve);
    EXPECT_EQ(fill->colour, IColor(36, kAccent.R, kAccent.G, kAccent.B));
    // The fill closes on the 0 dB row, y 178, at both ends.
    EXPECT_EQ(fill->points.front().second, kY0 + kH / 2);
    EXPECT_EQ(fill->points.back().second, kY0 + kH / 2);
}

TEST_F(Display, TheSelectedNodeIsFilledWithTheAccent) {
    withSource = false;
    make();
    for (int selected = 0; selected < 3; ++selected) {
        SCOPED_TRACE(selected);
        now.selectedNode = selected;
        const std::vector<DrawCall> calls = record();
        std::vector<IColor> fills;
        std::vector<IColor> letters;
        for (const DrawCall& c : calls) {
            if (c.op == "FillCircle") fills.push_back(c.colour);
            if (c.op == "DrawText" && (c.text == "L" || c.text == "M" || c.text == "H"))
                letters.push_back(c.colour);
        }
        ASSERT_EQ(fills.size(), 3u);
        ASSERT_EQ(letters.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // Only the selected node is filled in the opaque accent, though the style's accent had
            // alpha 90, and only its letter turns dark.
            EXPECT_EQ(fills[k], k == selected ? kAccent : IColor(255, 19, 19, 19)) << k;
            EXPECT_EQ(letters[k], k == selected ? IColor(255, 10, 10, 10) : kText) << k;
        }
        // And on screen: the node's ring and fill in the opaque accent.
        const IColor pixel = ui.PixelAtPoint(xOf(now.freq[selected]) + 5.f, yOf(0) + 5.f);
        EXPECT_NEAR(pixel.G, kAccent.G, 3);
        EXPECT_NEAR(pixel.R, kAccent.R, 3);
    }
}

TEST_F(Display, TheSpectrumDrawsItsHistoryOldestFirstThenTheCurrentLevels) {
    make();
    std::vector<DrawCall> calls = record();
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(),
                      [](const DrawCall& c) { return c.colour.R == 250 && c.op.rfind("Path", 0) == 0; }),
        0);  // nothing analysed yet

    for (int i = 0; i < 90; ++i) {
        queueSine(0.5, 1.0 / 60.0, 3000.0);
        tick(16666667ns);
        // IsDirty polls the feed here, so calling it alone advances the analyser.
        display->IsDirty();
    }
    ASSERT_EQ(display->getAnalyser().historyCount, 14);
    calls = record();
    std::vector<const DrawCall*> spectrum;
    for (const DrawCall& c : calls)
        if (c.op.rfind("Path", 0) == 0 && c.colour.R == 250) spectrum.push_back(&c);
    // One fill, two strokes for each of the 14 history frames, and the current line.
    ASSERT_EQ(spectrum.size(), 1u + 28u + 1u);
    EXPECT_EQ(spectrum[0]->op, "PathFill");
    EXPECT_EQ(spectrum[0]->colour, IColor(11, 250, 250, 250));
    // The fill holds a stroke's 240 points plus two at the plot's bottom, kBounds.B − 18 = 224.
    EXPECT_EQ(spectrum[0]->points.size(), 242u);
    EXPECT_EQ(spectrum[0]->points.front().second, kBounds.B - 18);
    for (int i = 1; i <= 28; ++i) {
        // Each history frame is a wide stroke at 4 followed by a thin one at 1.8.
        EXPECT_EQ(spectrum[i]->thickness, i % 2 ? 4.f : 1.8f);
        EXPECT_EQ(spectrum[i]->points.size(), 240u);
    }
    EXPECT_EQ(spectrum[27]->colour.A, 26);  // the newest frame
    EXPECT_EQ(spectrum[28]->colour.A, 57);
    EXPECT_EQ(spectrum[1]->colour.A, 0);  // the oldest of 14 has faded out
    EXPECT_EQ(spectrum[29]->colour, IColor(148, 250, 250, 250));
    EXPECT_EQ(spectrum[29]->thickness, 1.f);
    // Every point stays inside the plot: below -84 dB on its bottom, above -18 dB on its top.
    for (const auto& [x, y] : spectrum[29]->points) {
        EXPECT_GE(y, kY0);
        EXPECT_LE(y, kY0 + kH);
    }
    const auto top = std::min_element(spectrum[29]->points.begin(), spectrum[29]->points.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; });
    // With the sine at 3 kHz, the highest point lies within 4 points of that frequency's x.
    EXPECT_NEAR(top->first, xOf(3000), 4.f);
}

// What a frame draws again, by the kind of call.
struct Redrawn {
    int frame = 0;    // the control's rounded rectangle
    int eq = 0;       // the equaliser curve
    int history = 0;  // history strokes
    int current = 0;  // the current spectrum line
};

Redrawn redrawn(const std::vector<DrawCall>& calls) {
    Redrawn r;
    for (const DrawCall& c : calls) {
        r.frame += c.op == "FillRoundRect";
        r.eq += c.op == "PathStroke" && c.colour == kAccent && c.thickness == 2.f;
        r.history += c.op == "PathStroke" && c.colour.R == 250 && (c.thickness == 4.f || c.thickness == 1.8f);
        r.current += c.op == "PathStroke" && c.colour == IColor(148, 250, 250, 250);
    }
    return r;
}

TEST_F(Display, WhatChangesSeldomIsDrawnAgainOnlyWhenItChanges) {
    make();
    for (int i = 0; i < 90; ++i) {
        queueSine(0.5, 1.0 / 60.0, 3000.0);
        tick(16666667ns);
        display->IsDirty();
    }
    Redrawn first = redrawn(record());
    EXPECT_EQ(first.frame, 1);
    EXPECT_EQ(first.eq, 1);
    EXPECT_EQ(first.history, 28);
    EXPECT_EQ(first.current, 1);

    // While only the spectrum moves, the history is stroked again only when the analyser takes a frame.
    int taken = 0;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        queueSine(0.5, 1.0 / 60.0, 3000.0);
        tick(16666667ns);
        // historyChanges grows each time the analyser takes a frame into its history.
        const std::uint64_t before = display->getAnalyser().historyChanges;
        ASSERT_TRUE(display->IsDirty());
        const bool frameTaken = display->getAnalyser().historyChanges != before;
        taken += frameTaken;
        const Redrawn r = redrawn(record());
        EXPECT_EQ(r.frame, 0);
        EXPECT_EQ(r.eq, 0);
        EXPECT_EQ(r.history, frameTaken ? 28 : 0);
        EXPECT_EQ(r.current, 1);
    }
    EXPECT_EQ(taken, 2);  // every fifth update at 60 Hz

    // A new value draws the frame, curves and nodes again, not the history.
    now.gain[1] = 3.0;
    Redrawn edited = redrawn(record());
    EXPECT_EQ(edited.frame, 1);
    EXPECT_EQ(edited.eq, 1);
    EXPECT_EQ(edited.history, 0);

    // Another scale or a disabled (dimmed) display: everything again.
    ui.Resize(542, 606, 2.f, true);
    // A new scale redraws the history once, and the frame after it does not.
    EXPECT_EQ(redrawn(record()).history, 28);
    EXPECT_EQ(redrawn(record()).history, 0);
    // A blend redraws everything, the history included.
    display->SetBlend(IBlend(EBlend::Default, 0.5f));
    Redrawn dimmed = redrawn(record());
    EXPECT_EQ(dimmed.frame, 1);
    EXPECT_EQ(dimmed.history, 28);
}

TEST_F(Display, NoSpectrumAtARateThatIsNotANumber) {
    rate = std::numeric_limits<double>::quiet_NaN();
    make();
    for (int i = 0; i < 10; ++i) {
        queueSine(0.5, 1.0 / 60.0);
        tick(16666667ns);
        display->IsDirty();
    }
    const std::vector<DrawCall> calls = record();
    // At a NaN rate no spectrum path is drawn at all.
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(),
                      [](const DrawCall& c) { return c.colour.R == 250 && c.op.rfind("Path", 0) == 0; }),
        0);
}

// eqDb is called directly on a snapshot, without any editor.
TEST(ReverbDisplayEq, ResponseOfTheWetEqualiser) {
    struct Case {
        const char* name;
        Now now;
        double hz;
        double dB;
        double tolerance;
    };
    // By default the low node sits at 200 Hz, which is the shelf's corner in the second case.
    Now lowShelf;
    lowShelf.gain[0] = 12.0;
    Now flat;
    Now peak;
    peak.gain[1] = -9.0;
    peak.freq[1] = 3000.0;
    Now highAbove;
    highAbove.gain[2] = 6.0;
    highAbove.freq[2] = 30000.0;
    // A high node above its limit must give the same response as one placed at 23520 Hz.
    Now highAtLimit = highAbove;
    highAtLimit.freq[2] = 23520.0;
    const Case cases[] = {
        {"low shelf at 20 Hz", lowShelf, 20.0, 12.0, 0.05},
        {"low shelf at its corner", lowShelf, 200.0, 6.0, 0.05},
        {"low shelf at 20 kHz", lowShelf, 20000.0, 0.0, 0.05},
        {"flat at 20 Hz", flat, 20.0, 0.0, 0.0},
        {"flat at 1 kHz", flat, 1000.0, 0.0, 0.0},
        {"flat at 20 kHz", flat, 20000.0, 0.0, 0.0},
        {"peak at its centre", peak, 3000.0, -9.0, 1e-9},
        {"high shelf above the limit", highAbove, 15000.0, ReverbDisplayControl::eqDb(highAtLimit, 15000.0),
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(ReverbDisplayControl::eqDb(c.now, c.hz), c.dB, c.tolerance);
    }
}

TEST_F(Display, DashesRunAlongThePolylineAcrossItsCorners) {
    withSource = false;
    make();
    struct Case {
        const char* name;
        Points points;
        float dash;
        float gap;
        std::vector<IRECT> lines;  // expected DrawLine ends; empty with `path` for one stroked path
        bool path;
    };
    // With dash 6 and gap 3 over 20 points, the dashes are 0–6, 9–15 and 18–20, the last cut at
    // the end. Around a corner a dash keeps its length, 4 along the first segment and 2 down the
    // second, then a gap to 5 and a dash to 10. A repeated point adds no length. A zero dash or a
    // negative gap gives one solid path, while a single point or an infinite segment draws
    // nothing.
    const Case cases[] = {
        {"one point", {{0, 0}}, 6, 3, {}, false},
        {"solid", {{0, 0}, {10, 0}, {10, 10}}, 0, 0, {}, true},
        {"a straight run", {{0, 0}, {20, 0}}, 6, 3, {{0, 0, 6, 0}, {9, 0, 15, 0}, {18, 0, 20, 0}}, false},
        {"a dash split by a corner",
         {{0, 0}, {4, 0}, {4, 10}},
         6,
         3,
         {{0, 0, 4, 0}, {4, 0, 4, 2}, {4, 5, 4, 10}},
         false},
        {"a repeated point", {{0, 0}, {0, 0}, {7, 0}}, 6, 3, {{0, 0, 6, 0}}, false},
        {"a negative gap", {{0, 0}, {20, 0}}, 6, -3, {}, true},
        {"a segment of no finite length",
         {{0, 0}, {std::numeric_limits<float>::infinity(), 0}, {5, 0}},
         6,
         3,
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawCall> calls;
        ui.SetDrawRecorder(&calls);
        display->strokeDashed(ui, c.points, kAccent, 1.5f, c.dash, c.gap);
        ui.SetDrawRecorder(nullptr);
        if (c.path) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].op, "PathStroke");
            EXPECT_EQ(calls[0].points, c.points);
            continue;
        }
        ASSERT_EQ(calls.size(), c.lines.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].op, "DrawLine");
            EXPECT_NEAR(calls[i].bounds.L, c.lines[i].L, 1e-5f);
            EXPECT_NEAR(calls[i].bounds.T, c.lines[i].T, 1e-5f);
            EXPECT_NEAR(calls[i].bounds.R, c.lines[i].R, 1e-5f);
            EXPECT_NEAR(calls[i].bounds.B, c.lines[i].B, 1e-5f);
        }
    }
}

TEST_F(Display, AVariantOutsideTheTableDrawsTheNearestRow) {
    withSource = false;
    make();
    // Variant 42 draws the same as variant 9, and −5 still draws a curve.
    now.variant = 9;
    const TailEnds last = tailEnds(record());
    now.variant = 42;
    const TailEnds beyond = tailEnds(record());
    EXPECT_EQ(beyond.band1k, last.band1k);
    now.variant = -5;
    EXPECT_GT(tailEnds(record()).band1k, kX0);
}

}  // namespace
