/*
 * Checks how the plug-in turns its impulse parameters and the host's musical time into one 64-bit
 * request word, signalling the engine's semaphore once per request. A word holds the row in its
 * high 32 bits and the float bits of a scale in its low 32. The scale is the wanted decay in
 * seconds, held to 0.1..16 s, divided by the row's nominal decay. Tests set parameters directly or
 * through setFromHost, drain the semaphore, trigger a request, and compare the stored word and the
 * signal count.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "plugin_fixture.hpp"

namespace {

using ombrithal::testing::makeOmbrithal;

// The word a request carries for a row and a scale.
uint64_t word(uint32_t row, double scale) {
    // The scale is narrowed to float and its bit pattern fills the low half, so word(4, 3.5)
    // compares bit for bit with what the plug-in stores.
    return (uint64_t{row} << 32) | std::bit_cast<uint32_t>(static_cast<float>(scale));
}

// Signals waiting on the engine's semaphore, taken away.
int drainSignals(Ombrithal& plug) {
    // Each zero-timeout wait that succeeds consumes one pending signal, so the count is what was
    // pending and the semaphore is left empty for the next check.
    int n = 0;
    while (dispatch_semaphore_wait(plug.engine.wake, DISPATCH_TIME_NOW) == 0) ++n;
    return n;
}

// Per the table, the row is model times three plus variant minus one, and variants are held to
// 1..3. Model 3, or 2.6 which the stepped parameter treats as 3, gives row 9 whatever the variant.
TEST(VariantIndex, ModelAndVariantChooseTheRow) {
    auto plug = makeOmbrithal();
    const struct {
        double model, variant;
        int row;
    } cases[] = {
        {0, 1, 0}, {0, 2, 1}, {0, 3, 2}, {1, 1, 3}, {1, 2, 4}, {1, 3, 5},   {2, 1, 6},
        {2, 2, 7}, {2, 3, 8}, {3, 1, 9}, {3, 2, 9}, {3, 3, 9}, {2.6, 1, 9},  // stepped: 2.6 is Special
        {0, 7, 2},                                                           // held at the range
        {1, 0, 3},
    };
    for (const auto& c : cases) {
        plug->GetParam(kModel)->Set(c.model);
        plug->GetParam(kVariant)->Set(c.variant);
        EXPECT_EQ(plug->variantIndex(), c.row) << c.model << "/" << c.variant;
    }
}

// One row of the request table: parameter settings, the tempo and time signature passed to
// requestReverb, and the word expected afterwards.
struct RequestCase {
    const char* what;
    int model, variant;
    double decay;
    bool sync;
    int note;
    double tempo;
    int numerator, denominator;
    uint64_t expected;
};

// Nominal (1 kHz) decay times of the rows used below.
constexpr double kPlate1 = 1.7322, kPlate2 = 2.033, kHall2 = 1.7627, kRoom1 = 0.7335, kSpecial = 1.9837;

// clang-format off
const RequestCase kRequests[] = {
    {"defaults", 0, 1, 1.0, false, 7, 120, 4, 4, 0x000000003F800000ull},
    {"special", 3, 1, 1.0, false, 7, 120, 4, 4, 0x000000093F800000ull},
    {"special, any variant", 3, 3, 2.0, false, 7, 120, 4, 4, word(9, 2.0)},
    {"free decay ignores tempo", 1, 2, 3.5, false, 10, 60, 3, 4, word(4, 3.5)},
    {"free decay at the bottom", 0, 1, 0.04, false, 0, 120, 4, 4, word(0, 0.1 / kPlate1)},
    {"free decay at the top", 0, 1, 25, false, 0, 120, 4, 4, word(0, 16 / kPlate1)},
    {"1 bar in 4/4 at 120", 0, 1, 1.0, true, 10, 120, 4, 4, word(0, 2.0 / kPlate1)},
    {"1 bar in 6/8 at 120", 0, 1, 1.0, true, 10, 120, 6, 8, word(0, 1.5 / kPlate1)},
    {"numerator 0 counts 4 beats", 0, 1, 1.0, true, 10, 120, 0, 8, word(0, 2.0 / kPlate1)},
    {"denominator 0 counts 4 beats", 0, 1, 1.0, true, 10, 120, 6, 0, word(0, 2.0 / kPlate1)},
    {"tempo 0 is 120", 0, 1, 1.0, true, 10, 0, 4, 4, word(0, 2.0 / kPlate1)},
    {"tempo 1 is 120", 0, 1, 1.0, true, 10, 1, 4, 4, word(0, 2.0 / kPlate1)},
    {"1/2 at 120", 1, 2, 1.0, true, 7, 120, 4, 4, word(4, 1.0 / kHall2)},
    {"4 bars at 40 is clamped to 16 s", 0, 1, 1.0, true, 13, 40, 4, 4, word(0, 16 / kPlate1)},
    {"1/8T at 300 is held at 0.1 s", 2, 1, 1.0, true, 0, 300, 4, 4, word(6, 0.1 / kRoom1)},
    {"sync with special", 3, 1, 1.0, true, 4, 90, 4, 4, word(9, (60.0 / 90.0) / kSpecial)},
    {"huge tempo", 0, 1, 1.0, true, 4, 1e300, 4, 4, word(0, 0.1 / kPlate1)},
};
// clang-format on

class RequestWord : public ::testing::TestWithParam<RequestCase> {};

// Worked example, "1 bar in 4/4 at 120": four beats of 0.5 s give 2.0 s, and dividing by kPlate1
// gives a scale near 1.155. "4 bars at 40" would be sixteen 1.5 s beats, 24 s, held to 16 s.
TEST_P(RequestWord, IsTheRowAndTheClampedScale) {
    const RequestCase& c = GetParam();
    auto plug = makeOmbrithal();
    plug->GetParam(kModel)->Set(c.model);
    plug->GetParam(kVariant)->Set(c.variant);
    plug->GetParam(kDecay)->Set(c.decay);
    plug->GetParam(kSync)->Set(c.sync ? 1 : 0);
    plug->GetParam(kDecayNote)->Set(c.note);
    // Empties the signals left by the Set calls, so the final check counts only the one from
    // requestReverb.
    drainSignals(*plug);
    plug->requestReverb(c.tempo, c.numerator, c.denominator);
    EXPECT_EQ(plug->engine.request.load(), c.expected) << std::hex << plug->engine.request.load();
    EXPECT_EQ(drainSignals(*plug), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestWord, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Indices -1, 20 and 21 lie outside the twenty parameters; like every non-impulse index they must
// leave the word at zero with no signal.
TEST(RequestWord, OnlyTheFiveImpulseParametersPost) {
    auto plug = makeOmbrithal();
    for (int idx = -1; idx <= 21; ++idx) {
        // Zeroing first works because a posted word carries a nonzero scale, so any nonzero word
        // shows that a post happened.
        plug->engine.request.store(0);
        drainSignals(*plug);
        plug->OnParamChange(idx);
        const bool posts =
            idx == kModel || idx == kVariant || idx == kDecay || idx == kSync || idx == kDecayNote;
        EXPECT_EQ(plug->engine.request.load() != 0, posts) << idx;
        EXPECT_EQ(drainSignals(*plug), posts ? 1 : 0) << idx;
    }
}

TEST(RequestWord, HostChangesPostWithTheFrameworksTempoAndTimeSignature) {
    auto plug = makeOmbrithal();
    // The framework's tempo before any render: 120 in 4/4.
    ombrithal::testing::setFromHost(*plug, kSync, 1);
    ombrithal::testing::setFromHost(*plug, kDecayNote, 10);
    EXPECT_EQ(plug->engine.request.load(), word(0, 2.0 / kPlate1));
    // Model 1 with the default variant 1 is row 3, read from the high half.
    ombrithal::testing::setFromHost(*plug, kModel, 1);
    EXPECT_EQ(plug->engine.request.load() >> 32, 3u);
    ombrithal::testing::setFromHost(*plug, kMix, 20);  // read per block, no request
    EXPECT_EQ(plug->engine.request.load() >> 32, 3u);
}

// The plug-in with the host's musical time set, as the framework sets it before a render call.
struct TimedOmbrithal : Ombrithal {
    TimedOmbrithal() : Ombrithal(iplug::InstanceInfo{"Ombrithal_View"}) {}
    // Stores tempo and signature through SetTimeInfo, which later parameter-change requests read
    // instead of the defaults.
    void hostTime(double tempo, int numerator, int denominator) {
        iplug::ITimeInfo info;
        info.mTempo = tempo;
        info.mNumerator = numerator;
        info.mDenominator = denominator;
        SetTimeInfo(info);
    }
};

TEST(RequestWord, ParameterChangesUseTheTempoAndTimeSignatureTheHostLastReported) {
    auto plug = std::make_unique<TimedOmbrithal>();
    plug->hostTime(150, 3, 4);  // a bar of three quarter notes lasts 1.2 s
    ombrithal::testing::setFromHost(*plug, kSync, 1);
    ombrithal::testing::setFromHost(*plug, kDecayNote, 10);
    EXPECT_EQ(plug->engine.request.load(), word(0, 1.2 / kPlate1)) << std::hex << plug->engine.request.load();
    plug->hostTime(100, 7, 8);  // 3.5 beats at 100 bpm: 2.1 s
    // Variant 2 of model 0 is row 1, so the 2.1 s bar of 7/8 at 100 is divided by kPlate2 rather
    // than kPlate1.
    ombrithal::testing::setFromHost(*plug, kVariant, 2);
    EXPECT_EQ(plug->engine.request.load(), word(1, 2.1 / kPlate2)) << std::hex << plug->engine.request.load();
}

// Three threads make 2000 requests each, 6000 in all, and each request must signal once. The final
// word must equal one of the two whole words written, never a high half from one writer and a low
// half from another.
TEST(RequestWord, ConcurrentRequestsLeaveOneWholeWord) {
    auto plug = makeOmbrithal();
    plug->GetParam(kDecay)->Set(2.0);
    const uint64_t a = word(0, 2.0), b = word(0, 2.0 / kPlate1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (t == 0)
                    plug->requestReverb(120, 4, 4);
                else
                    plug->OnParamChange(kDecay);
            }
        });
    }
    for (auto& th : threads) th.join();
    const uint64_t last = plug->engine.request.load(std::memory_order_acquire);
    EXPECT_TRUE(last == a || last == b) << std::hex << last;
    EXPECT_EQ(drainSignals(*plug), 6000);
}

// Opening the editor must push all twenty parameters in index order as normalized values,
// including those changed while it was closed.
TEST(EditorNotifications, OpeningShowsEveryValueAtOnceAndClosingClearsTheFlag) {
    auto plug = makeOmbrithal();
    plug->GetParam(kDecay)->Set(5.0);  // changed while the editor was closed
    plug->GetParam(kVariant)->Set(3);
    std::vector<std::pair<int, double>> sent;
    iplug::igraphics::IGEditorDelegate::EditorAttachment attachment;
    attachment.ui = reinterpret_cast<iplug::igraphics::IGraphics*>(plug.get());  // a marker, never used
    attachment.sendToControls = [&](int idx, double v, bool normalized) {
        ASSERT_TRUE(normalized);
        sent.emplace_back(idx, v);
    };
    // The final uiOpen check relies on CloseUI reaching this hook, which runs OnUIClose and then
    // DetachUI.
    attachment.close = [&] {
        plug->OnUIClose();
        plug->DetachUI();
    };
    plug->AttachUI(attachment);
    plug->OnUIOpen();
    EXPECT_TRUE(plug->uiOpen.load());
    ASSERT_EQ(sent.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(sent[static_cast<size_t>(i)].first, i);
        EXPECT_EQ(sent[static_cast<size_t>(i)].second, plug->GetParam(i)->GetNormalized());
    }
    // Decay normalizes logarithmically over 0.04..25 s, so 5 s sends ln(125)/ln(625), exactly
    // 0.75.
    EXPECT_NEAR(sent[kDecay].second, std::log(5.0 / 0.04) / std::log(25.0 / 0.04), 1e-12);
    // Variant 3 is the top of its range and mix defaults to its top, so both send 1.0.
    EXPECT_EQ(sent[kVariant].second, 1.0);
    EXPECT_EQ(sent[kMix].second, 1.0);
    plug->CloseUI();
    EXPECT_FALSE(plug->uiOpen.load());
}

}  // namespace
