/*
 * Checks the plug-in's saved state chunk and its preset tracking against chunks built by hand.
 * ChunkBuilder lays out the expected format field by field: the tag, a version word, the accent
 * row, the editor width and height, a name length and the name, the modified and factory words, a
 * value count, the doubles and a closing zero word. Tests compare SerializeState's bytes with that
 * layout, feed UnserializeState altered or damaged copies, and check what the plug-in holds
 * afterwards. Later groups drive the preset snapshot step and the accent row from one or two
 * threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "audio_fixture.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"

namespace {

using ombrithal::testing::AudioPlug;

// The value of each parameter on a fresh plug-in, by parameter index, which is also the order in
// which the chunk stores the values.
constexpr double kDefaults[20] = {0, 0, 1, 100, 1, 0, 0, 0, 200, 0, 1000, 0, 1, 5000, 0, 0, 0, 400, 7, 0};

// A chunk written field by field, to compare bytes with and to damage on purpose.
struct ChunkBuilder {
    // Bytes so far. put and text only append, so fields land in call order with no padding between
    // them.
    std::vector<std::uint8_t> bytes;
    template <class T>
    ChunkBuilder& put(T value) {
        // put copies the value's object bytes in the host's byte order, so a uint32 adds four
        // bytes and a double adds eight.
        const std::size_t at = bytes.size();
        bytes.resize(at + sizeof value);
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return *this;
    }
    ChunkBuilder& text(const std::string& s) {
        // Characters only, with no length or terminator; the caller puts the length in front as a
        // separate field.
        for (const char c : s) bytes.push_back(static_cast<std::uint8_t>(c));
        return *this;
    }
    iplug::IByteChunk chunk() const {
        return iplug::IByteChunk(bytes.data(), static_cast<int>(bytes.size()));
    }
};

// Our chunk with the given fields and values.
ChunkBuilder stateBytes(std::uint32_t accent, std::int32_t w, std::int32_t h, const std::string& name,
                        bool modified, bool factory, const std::vector<double>& values) {
    ChunkBuilder b;
    // The header is 24 bytes: the tag at 0, version 1 at 4, the accent at 8, the width at 12, the
    // height at 16 and the name length at 20. The damage test and the size checks read or
    // overwrite these same offsets.
    b.text("1SMO").put<std::uint32_t>(1).put(accent).put(w).put(h).put<std::int32_t>(
        static_cast<std::int32_t>(name.size()));
    // Each flag takes a full four-byte word, not a single byte.
    b.text(name).put<std::uint32_t>(modified).put<std::uint32_t>(factory);
    b.put<std::int32_t>(static_cast<std::int32_t>(values.size()));
    for (double v : values) b.put(v);
    // The closing zero word. With no name and twenty values the chunk is 24 + 12 + 160 + 4 = 200
    // bytes.
    b.put<std::uint32_t>(0);
    return b;
}

std::vector<double> defaults() { return std::vector<double>(std::begin(kDefaults), std::end(kDefaults)); }

// The EXPECT inside only records a failure, and the bytes are returned either way.
std::vector<std::uint8_t> serialized(const Ombrithal& plug) {
    iplug::IByteChunk chunk;
    EXPECT_TRUE(plug.SerializeState(chunk));
    return std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

TEST(StateChunk, AFreshPlugInWritesTheDefaultChunkByteForByte) {
    AudioPlug plug;
    // A fresh plug-in writes accent 5, no editor size and no name.
    EXPECT_EQ(serialized(plug), stateBytes(5, 0, 0, "", false, false, defaults()).bytes);
    EXPECT_EQ(serialized(plug).size(), 200u);
}

TEST(StateChunk, RoundTripsParametersAccentNameAndFlags) {
    AudioPlug a;
    const double values[] = {0,    2,   3,   35,   1.5, 20, 0, 5,   120, -3,
                             2500, 4.5, 2.5, 8000, -6,  40, 9, 700, 10,  -2.5};
    for (int i = 0; i < 20; ++i) a.GetParam(i)->Set(values[i]);
    a.setAccentIndex(2);
    a.currentPresetName = "Long hall";
    a.currentPresetFactory = true;
    // With true, the snapshot is marked modified, and the chunk then carries that in its modified
    // word.
    a.retakePresetSnapshot(true);
    iplug::IByteChunk chunk;
    a.SerializeState(chunk);
    EXPECT_EQ(chunk.Size(), 209);

    AudioPlug b;
    // The result stops four bytes short of the 209-byte chunk: 196 + 9 for the nine-character
    // name. The closing word is not counted.
    EXPECT_EQ(b.UnserializeState(chunk, 0), 196 + 9);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(b.GetParam(i)->Value(), values[i]) << i;
    EXPECT_EQ(b.accentIndex.load(), 2);
    // Restoring accent 2 over the default row is a change, so the editor is flagged for a rebuild.
    EXPECT_TRUE(b.rebuildEditor.load());
    EXPECT_EQ(b.presetName(), "Long hall");
    EXPECT_TRUE(b.presetIsFactory());
    EXPECT_TRUE(b.presetModified());
    // A byte-equal rewrite shows that nothing was lost or altered on the way through.
    EXPECT_EQ(serialized(b), serialized(a));
    // The engine follows the restored Model and Variant (every parameter is notified).
    EXPECT_EQ(b.engine.request.load() >> 32, 8u);  // Room 3
}

TEST(StateChunk, EditorSizeIsRememberedInDevicePixelsWhileClosed) {
    struct Case {
        std::int32_t w, h;
        float p;
        int rememberedW, rememberedH, pending;
    };
    // Reading the rows: 600x600 is not kept and 542x606 is remembered instead, while 813x909 is
    // kept. At platform scale 2 the points 542x606 become 1084x1212 device pixels, while the
    // pending width stays 542. A 0x0 size stays zero. A negative width leaves the size at zero but
    // is still passed on as the pending width.
    const Case cases[] = {
        {600, 600, 1.0f, 542, 606, 542}, {813, 909, 1.0f, 813, 909, 813}, {542, 606, 2.0f, 1084, 1212, 542},
        {0, 0, 1.0f, 0, 0, 0},           {-4, 606, 1.0f, 0, 0, -4},
    };
    for (const Case& c : cases) {
        AudioPlug plug;
        plug.lastPlatformScale.store(c.p);
        auto chunk = stateBytes(0, c.w, c.h, "", false, false, defaults()).chunk();
        // An ASSERT inside the loop ends the whole test at the first chunk that is refused.
        ASSERT_GT(plug.UnserializeState(chunk, 0), 0);
        EXPECT_EQ(plug.GetEditorWidth(), c.rememberedW) << c.w << "x" << c.h;
        EXPECT_EQ(plug.GetEditorHeight(), c.rememberedH) << c.w << "x" << c.h;
        EXPECT_EQ(plug.pendingEditorWidth, c.pending) << c.w << "x" << c.h;
    }
    // Written back in points.
    AudioPlug plug;
    plug.lastPlatformScale.store(2.0f);
    // At scale 2, the 1084x1212 device pixels are divided back to 542x606 points when written.
    plug.SetEditorSize(1084, 1212);
    const auto bytes = serialized(plug);
    std::int32_t w = 0, h = 0;
    // Offsets 12 and 16 hold the width and height words of the header.
    std::memcpy(&w, bytes.data() + 12, 4);
    std::memcpy(&h, bytes.data() + 16, 4);
    EXPECT_EQ(w, 542);
    EXPECT_EQ(h, 606);
}

TEST(StateChunk, AnOpenEditorIsWrittenAtItsDrawScale) {
    AudioPlug plug;
    plug.SetEditorSize(1084, 1212);  // remembered from before: the open editor's size wins
    // The geometry is 542x606 at draw scale 1.5, so the written size is 542 x 1.5 = 813 by 606 x
    // 1.5 = 909.
    plug.PublishEditorGeometry({542, 606, 1.5f});
    const auto bytes = serialized(plug);
    std::int32_t w = 0, h = 0;
    std::memcpy(&w, bytes.data() + 12, 4);
    std::memcpy(&h, bytes.data() + 16, 4);
    EXPECT_EQ(w, 813);
    EXPECT_EQ(h, 909);
}

TEST(StateChunk, EdgeCaseTable) {
    // The defaults with one value replaced, so that only that parameter is out of line.
    auto withValue = [](int index, double value) {
        auto v = defaults();
        v[static_cast<std::size_t>(index)] = value;
        return v;
    };
    std::vector<double> nineteen = defaults();
    nineteen.pop_back();
    std::vector<double> twentyFive = defaults();
    // Five extra values of 99 follow the twenty the plug-in has.
    twentyFive.resize(25, 99.0);

    struct Case {
        const char* what;
        ChunkBuilder chunk;
        int result;
        int index;
        double value;
    };
    // A clean chunk reads 196. One value fewer reads 8 bytes less, 188. Five extra values are read
    // over, 236, without touching any parameter. Model 2.6 comes back as 3 and Mix is held at 100.
    // The non-finite values fall back to the default rather than keeping the 12 set below.
    const Case cases[] = {
        {"Model 2.6 becomes 3", stateBytes(5, 0, 0, "", false, false, withValue(kModel, 2.6)), 196, kModel,
         3.0},
        {"Mix 150 becomes 100", stateBytes(5, 0, 0, "", false, false, withValue(kMix, 150.0)), 196, kMix,
         100.0},
        {"a value that is not a number takes the default",
         stateBytes(5, 0, 0, "", false, false, withValue(kMix, std::nan(""))), 196, kMix, 100.0},
        {"an infinite value takes the default",
         stateBytes(5, 0, 0, "", false, false, withValue(kOutput, INFINITY)), 196, kOutput, 0.0},
        {"19 values leave Output at its default", stateBytes(5, 0, 0, "", false, false, nineteen), 196 - 8,
         kOutput, 0.0},
        {"25 values: five are read and ignored", stateBytes(5, 0, 0, "", false, false, twentyFive), 196 + 40,
         kMix, 100.0},
    };
    for (const Case& c : cases) {
        AudioPlug plug;
        // Output starts at 12, so a case that expects its default of 0 shows that the chunk set
        // it, even when the value is missing as in the nineteen-value case.
        plug.GetParam(kOutput)->Set(12.0);
        auto chunk = c.chunk.chunk();
        EXPECT_EQ(plug.UnserializeState(chunk, 0), c.result) << c.what;
        EXPECT_EQ(plug.GetParam(c.index)->Value(), c.value) << c.what;
    }
}

TEST(StateChunk, AccentSevenSelectsRowZeroAndRebuildsOnlyOnAChange) {
    // From row 0, the clamped row is no change; from row 3 it is, so only then is a rebuild
    // flagged.
    for (const int before : {0, 3}) {
        AudioPlug plug;
        plug.accentIndex.store(before);
        auto chunk = stateBytes(7, 0, 0, "", false, false, defaults()).chunk();
        plug.UnserializeState(chunk, 0);
        EXPECT_EQ(plug.accentIndex.load(), 0);
        EXPECT_EQ(plug.rebuildEditor.load(), before != 0) << before;
    }
}

TEST(StateChunk, AFactoryPresetKeepsTheAccentAndTheEditorWidth) {
    AudioPlug plug;
    plug.pendingEditorWidth = 700;
    auto chunk = stateBytes(1, 813, 909, "Factory", false, true, defaults()).chunk();
    // With the third argument true, the name and values are read, but the chunk's accent 1 and
    // width 813 are ignored. The current row 5 and pending width 700 stay. The result is 196 + 7
    // for the seven-character name.
    EXPECT_EQ(plug.restoreState(chunk, 0, true), 196 + 7);
    EXPECT_EQ(plug.accentIndex.load(), 5);
    EXPECT_EQ(plug.pendingEditorWidth, 700);
    EXPECT_EQ(plug.presetName(), "Factory");
}

// The plug-in's state in a form that shows any change.
struct Observed {
    std::vector<double> values;
    int accent;
    bool rebuild;
    std::string name;
    int rememberedWidth;
    int pending;
    // Includes the engine's request word, so a notification sent to the engine also counts as a
    // change.
    std::uint64_t request;
    bool operator==(const Observed&) const = default;
};

Observed observe(AudioPlug& plug) {
    return {plug.soundSnapshot(),  plug.accentIndex.load(), plug.rebuildEditor.load(), plug.presetName(),
            plug.GetEditorWidth(), plug.pendingEditorWidth, plug.engine.request.load()};
}

// A chunk with the tag is ours, so any fault in it is damage: it is never read as a parameter-only chunk
// (whose reader would take the header and name bytes for values).
TEST(StateChunk, ADamagedChunkChangesNothing) {
    // A valid twenty-value chunk with a seven-character name; each row below damages a copy of it.
    const auto valid = stateBytes(2, 813, 909, "Damaged", true, false, std::vector<double>(20, 0.5));
    // The offset just past the name is the 24-byte header plus 7 characters. The count word sits 8
    // bytes further on, after the two flag words.
    const std::size_t afterName = 24 + 7;
    struct Damage {
        const char* what;
        std::size_t size;
        int nameLength;
        int count;
    };
    // Rows either cut the chunk to the given size or overwrite the name length at offset 20 or the
    // count. A count of 21 asks for 8 bytes more than exist, and a name length of 400 or the
    // largest int32 reaches past the end.
    const Damage damages[] = {
        {"tag only", 4, 7, 20},
        {"header cut short", 23, 7, 20},
        {"name cut short", 24 + 3, 7, 20},
        {"words after the name cut short", afterName + 11, 7, 20},
        {"cut inside the values", 45, 7, 20},
        {"cut inside the values", 100, 7, 20},
        {"cut inside the last value", valid.bytes.size() - 5, 7, 20},
        {"negative name length", valid.bytes.size(), -8, 20},
        {"name past the end", valid.bytes.size(), 400, 20},
        {"largest name length", valid.bytes.size(), std::numeric_limits<std::int32_t>::max(), 20},
        {"negative count", valid.bytes.size(), 7, -1},
        {"count past the end", valid.bytes.size(), 7, 21},
    };
    for (const Damage& d : damages) {
        std::vector<std::uint8_t> bytes = valid.bytes;
        // Both words are written before the cut, so a short size discards them along with the
        // rest.
        std::memcpy(bytes.data() + 20, &d.nameLength, 4);
        std::memcpy(bytes.data() + afterName + 8, &d.count, 4);
        bytes.resize(d.size);
        AudioPlug plug;
        // A non-default Mix and a name, so that a partly applied chunk would show in observe.
        plug.GetParam(kMix)->Set(42.0);
        plug.currentPresetName = "Mine";
        const Observed before = observe(plug);
        iplug::IByteChunk chunk(bytes.data(), static_cast<int>(bytes.size()));
        // Every damage gives -1, and no part of the chunk is applied.
        EXPECT_EQ(plug.UnserializeState(chunk, 0), -1) << d.what;
        EXPECT_EQ(observe(plug), before) << d.what;
    }
}

TEST(StateChunk, ForeignChunksGoToTheParameterOnlyReader) {
    // A parameter-only chunk: the twenty values as doubles, no tag.
    ChunkBuilder params;
    // Twenty bare doubles, 160 bytes, with no tag, header or name.
    for (int i = 0; i < 20; ++i) params.put(kDefaults[i]);
    std::memcpy(params.bytes.data() + 8, &kDefaults[0], 8);  // Model 0 in place of the tag-like bytes
    AudioPlug plug;
    auto chunk = params.chunk();
    // All 160 bytes are read as values.
    EXPECT_EQ(plug.UnserializeState(chunk, 0), 160);

    // Bypass on: the first bytes are the low half of 1.0 as a double, still not the tag.
    params.bytes.resize(0);
    for (int i = 0; i < 20; ++i) params.put(i == kBypass ? 1.0 : kDefaults[i]);
    auto bypassed = params.chunk();
    EXPECT_EQ(plug.UnserializeState(bypassed, 0), 160);
    EXPECT_EQ(plug.GetParam(kBypass)->Value(), 1.0);

    // Three bytes of the tag are too few to be one of ours or to hold a value, so the reader
    // refuses them.
    const std::uint8_t three[] = {'1', 'S', 'M'};
    iplug::IByteChunk tiny(three, 3);
    EXPECT_LT(plug.UnserializeState(tiny, 0), 0);
}

TEST(StateChunk, RandomAndTruncatedChunksAreSafe) {
    // The fixed seed makes a failure repeat from run to run.
    std::mt19937 random(2024);
    AudioPlug source;
    source.currentPresetName = "Fuzz";
    const auto valid = serialized(source);
    AudioPlug plug;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> bytes = valid;
        // Up to seven random bytes are overwritten, then the copy is cut to any length from zero
        // to full.
        const int flips = static_cast<int>(random() % 8);
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        bytes.resize(random() % (bytes.size() + 1));
        iplug::IByteChunk chunk(bytes.data(), static_cast<int>(bytes.size()));
        // Start positions from -1 to 4, including ones that begin inside the tag.
        const int result = plug.UnserializeState(chunk, static_cast<int>(random() % 6) - 1);
        // Whatever happens, the reader never claims more bytes than exist. Every parameter stays
        // finite and inside its range, and the accent row stays inside 0 to 5.
        ASSERT_LE(result, chunk.Size());
        for (int i = 0; i < 20; ++i) {
            const double v = plug.GetParam(i)->Value();
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_GE(v, plug.GetParam(i)->GetMin());
            ASSERT_LE(v, plug.GetParam(i)->GetMax());
        }
        ASSERT_GE(plug.accentIndex.load(), 0);
        ASSERT_LE(plug.accentIndex.load(), 5);
    }
}

// ---- current preset and modified state
// ------------------------------------------------------------------------------

TEST(PresetState, ModifiedOnlyAfterAMoveBeyondTheToleranceUntilTheNextRequest) {
    AudioPlug plug;
    plug.currentPresetName = "Hall";
    // A retake with false only asks for a new snapshot; the next step takes it and returns true.
    plug.retakePresetSnapshot(false);
    EXPECT_TRUE(plug.takePresetSnapshotStep());  // the request is taken
    EXPECT_FALSE(plug.presetModified());

    // 400.0002 - 0.0003 is 399.9999, 0.0001 from the stored value, so the step returns false.
    plug.GetParam(kDuckRelease)->Set(400.0002 - 0.0003);  // 0.0001 off 400: inside the tolerance
    EXPECT_FALSE(plug.takePresetSnapshotStep());
    EXPECT_FALSE(plug.presetModified());

    plug.GetParam(kMix)->Set(99.0);
    // A real move makes the step return true and sets the flag, which then latches.
    EXPECT_TRUE(plug.takePresetSnapshotStep());
    EXPECT_TRUE(plug.presetModified());
    plug.GetParam(kMix)->Set(100.0);  // back to the stored value: still modified
    plug.takePresetSnapshotStep();
    EXPECT_TRUE(plug.presetModified());

    // Only a new retake clears the flag, by taking the current values as the stored ones.
    plug.retakePresetSnapshot(false);
    plug.takePresetSnapshotStep();
    EXPECT_FALSE(plug.presetModified());
}

TEST(PresetState, ARestoredModifiedFlagStaysUntilTheNextRequest) {
    AudioPlug plug;
    // The chunk's modified word is restored as set.
    auto chunk = stateBytes(5, 0, 0, "Stored", true, false, defaults()).chunk();
    plug.UnserializeState(chunk, 0);
    EXPECT_TRUE(plug.presetModified());
    // Neither step clears the restored flag; only a retake does.
    plug.takePresetSnapshotStep();
    EXPECT_TRUE(plug.presetModified());
    plug.takePresetSnapshotStep();
    EXPECT_TRUE(plug.presetModified());
}

TEST(PresetState, WithoutAPresetNameNothingIsEverModified) {
    AudioPlug plug;
    // No currentPresetName is set, so even a large Mix move leaves the flag clear.
    plug.retakePresetSnapshot(false);
    plug.takePresetSnapshotStep();
    plug.GetParam(kMix)->Set(10.0);
    plug.takePresetSnapshotStep();
    EXPECT_FALSE(plug.presetModified());
}

// A host thread saves and restores the state while the main thread runs its idle steps.
TEST(PresetState, StateCallsOnAHostThreadRaceWithNothing) {
    AudioPlug plug;
    plug.currentPresetName = "Shared";
    std::atomic<bool> stop{false};
    // The host thread runs 300 save and restore pairs, and each restore reapplies the name Shared.
    std::thread host([&] {
        for (int i = 0; i < 300; ++i) {
            iplug::IByteChunk chunk;
            plug.SerializeState(chunk);
            plug.UnserializeState(chunk, 0);
        }
        stop.store(true);
    });
    int ticks = 0;
    // The main thread keeps changing Mix, running the idle step and cycling the accent row through
    // 0 to 5 until the host is done.
    while (!stop.load()) {
        plug.GetParam(kMix)->Set(ticks % 2 ? 50.0 : 60.0);
        plug.presetSnapshotStep();
        plug.setAccentIndex(ticks % 6);
        ++ticks;
    }
    host.join();
    EXPECT_EQ(plug.presetName(), "Shared");
}

// The host's thread restores a modified state again and again while the idle step runs on the main thread.
// However a retake and a step interleave, the flag of the last retake must survive the ticks that follow.
TEST(PresetState, ARetakeOnTheHostsThreadIsNeverLostToAConcurrentStep) {
    AudioPlug plug;
    plug.currentPresetName = "Shared";
    constexpr int kRounds = 300;
    // started and finished hand each round between the threads: the host spins until started
    // equals its round, then reports through finished.
    std::atomic<int> started{-1};
    std::atomic<int> finished{-1};
    std::thread host([&] {
        for (int round = 0; round < kRounds; ++round) {
            while (started.load() != round) {
            }
            // Each round makes 100 to 136 retakes with true, so the requests overlap the steps at
            // varying points.
            for (int i = 0; i < 100 + round % 37; ++i) plug.retakePresetSnapshot(true);
            finished.store(round);
        }
    });
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Each round starts from a clear flag, which is checked before the host is let go.
        plug.retakePresetSnapshot(false);
        plug.takePresetSnapshotStep();
        ASSERT_FALSE(plug.presetModified());
        started.store(round);
        while (finished.load() != round) plug.takePresetSnapshotStep();
        plug.takePresetSnapshotStep();
        plug.takePresetSnapshotStep();
        // A round whose last retake's modified flag did not survive counts as lost.
        if (!plug.presetModified()) ++lost;
    }
    host.join();
    EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds";
}

// ---- accents
// -----------------------------------------------------------------------------------------------------

TEST(Accents, RowsOutsideTheTableSelectRowZeroAndOnlyChangesRebuild) {
    AudioPlug plug;
    // 255 is the alpha passed in, and row 0's colour comes back with it.
    const auto colour = plug.resolvedAccent(255);
    EXPECT_EQ(colour.A, 255);
    EXPECT_EQ(colour.R, 21);
    EXPECT_EQ(colour.G, 232);
    EXPECT_EQ(colour.B, 121);
    // Row 6 lies past the table and -1 before it. Both become 0, which differs from the row 4 set
    // before, so a rebuild is flagged.
    for (const int row : {6, -1}) {
        plug.accentIndex.store(4);
        plug.rebuildEditor.store(false);
        plug.setAccentIndex(row);
        EXPECT_EQ(plug.accentIndex.load(), 0) << row;
        EXPECT_TRUE(plug.rebuildEditor.load()) << row;
    }
    plug.setAccentIndex(3);
    plug.rebuildEditor.store(false);
    // Setting the same row again flags nothing.
    plug.setAccentIndex(3);
    EXPECT_FALSE(plug.rebuildEditor.load());
    plug.setAccentIndex(0);
    plug.rebuildEditor.store(false);
    plug.setAccentIndex(5);  // DAW color after Green: the same colour, still a rebuild
    EXPECT_TRUE(plug.rebuildEditor.load());
    // The alpha argument is passed through unchanged.
    EXPECT_EQ(plug.resolvedAccent(128).A, 128);
}

}  // namespace
