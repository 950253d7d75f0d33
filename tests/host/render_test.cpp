#include "host/render.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "host/audio_file.hpp"
#include "host/dry_phrase.hpp"
#include "host/editor_command.hpp"
#include "host/plugin_library.hpp"
#include "platform/audiounit/class_info.hpp"
#include "support/test_environment.hpp"

namespace {

using namespace ombrithal::host;

// One library for the whole program; instances come and go.
PluginLibrary& library() {
    static std::unique_ptr<PluginLibrary> loaded = [] {
        std::string error;
        auto l = PluginLibrary::load(OMBRITHAL_PLUGIN_PATH, error);
        if (!l) ADD_FAILURE() << error;
        return l;
    }();
    return *loaded;
}

std::unique_ptr<AudioUnitInstance> openUnit() {
    OSStatus status = noErr;
    auto unit = AudioUnitInstance::open(library().factory("Ombrithal"), status);
    EXPECT_TRUE(unit) << status;
    return unit;
}

// A click at frame 10; at very low rates the input is longer than `seconds` so the click fits.
AudioData impulse(double rate, double seconds, int channels = 1) {
    AudioData a;
    a.sampleRate = rate;
    const auto frames = std::max<std::size_t>(static_cast<std::size_t>(rate * seconds), 64);
    a.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames, 0.0f));
    for (auto& c : a.channels) c[10] = 0.9f;
    return a;
}

std::vector<ParameterSetting> settingsOf(AudioUnitInstance& unit, const std::vector<std::string>& texts) {
    std::vector<ParameterSetting> settings;
    std::string error;
    EXPECT_TRUE(parseParameterSettings(texts, unit, settings, error)) << error;
    return settings;
}

AudioData render(const AudioData& input, const std::vector<std::string>& texts, int block = 512,
                 std::optional<std::vector<uint8_t>> state = std::nullopt, std::size_t* tail = nullptr) {
    auto unit = openUnit();
    RenderSettings settings;
    settings.block = block;
    settings.settings = settingsOf(*unit, texts);
    settings.state = std::move(state);
    AudioData out;
    std::string error;
    EXPECT_TRUE(renderThrough(*unit, input, settings, out, error)) << error;
    if (tail) *tail = unit->tailSamples().value_or(0);
    return out;
}

// Every rate the plug-in is run at, with host blocks from one frame to more than the host's maximum: the
// output is finite and never subnormal, and the impulse's tail is over before the reported tail ends. The
// lowest rates give chunks longer than the engine's whole input history.
TEST(Render, RatesAndBlocksGiveCleanOutputWithinTheReportedTail) {
    for (const double rate : {1.0, 20.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        for (const int block : {1, 17, 64, 512, 4096, 10000}) {
            if (block == 1 && rate > 48000.0) continue;  // a frame at a time is covered at the lower rates
            std::size_t tail = 0;
            const AudioData in = impulse(rate, 0.05);
            const AudioData out =
                render(in, {"Model=Room", "Decay=0.04", "Pre-delay=5"}, block, std::nullopt, &tail);
            ASSERT_EQ(out.channelCount(), 2);
            ASSERT_GT(tail, static_cast<std::size_t>(rate));
            EXPECT_LT(out.frames(), in.frames() + tail) << rate << " Hz, block " << block;
            double energy = 0.0;
            for (const auto& c : out.channels)
                for (const float x : c) {
                    ASSERT_TRUE(std::isfinite(x)) << rate << " " << block;
                    ASSERT_NE(std::fpclassify(x), FP_SUBNORMAL) << rate << " " << block;
                    energy += static_cast<double>(x) * x;
                }
            // At 1 Hz the room's impulse is one sample, before its first echo: silence is right there.
            if (rate > 1.0) {
                EXPECT_GT(energy, 1e-4) << rate << " Hz, block " << block;
            }
        }
    }
}

TEST(Render, TheLongestTailEndsWithinTheReportedTail) {
    std::size_t tail = 0;
    const AudioData in = impulse(22050.0, 0.05);
    const AudioData out =
        render(in, {"Model=Hall", "Variant=3", "Decay=25", "Mix=100"}, 4096, std::nullopt, &tail);
    EXPECT_GT(out.frames(), in.frames() + 22050 * 4);  // a long tail was rendered...
    EXPECT_LT(out.frames(), in.frames() + tail);       // ...and had fallen below the floor in time
}

TEST(Render, AClickAtTheEndStillGetsItsReverbAfterTheLongestPreDelay) {
    AudioData in = impulse(48000.0, 1.0);
    in.channels[0][10] = 0.0f;
    in.channels[0].back() = 0.9f;
    const AudioData out = render(in, {"Pre-delay=250", "Mix=100", "Model=Room"});
    EXPECT_GT(out.frames(), in.frames() + 12000 + 4800);  // 250 ms of pre-delay, then the room's tail
}

TEST(Render, BlockSizesDoNotChangeTheOutput) {
    const AudioData in = dryPhrase(48000.0);
    const AudioData a = render(in, {"Model=Plate", "Mix=50"}, 512);
    const AudioData b = render(in, {"Model=Plate", "Mix=50"}, 10000);
    ASSERT_EQ(a.frames(), b.frames());
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < a.frames(); ++i)
            ASSERT_NEAR(a.channels[c][i], b.channels[c][i], 1e-6) << i;
}

TEST(Render, ASecondInstanceRestoredFromTheFirstsStateRendersTheSame) {
    auto first = openUnit();
    for (const auto& s : settingsOf(*first, {"Model=Hall", "Decay=1.5", "Mix=35", "Pre-delay=20", "Width=40",
                                             "Duck=3", "High gain=-4"}))
        ASSERT_EQ(first->setParameter(s.id, s.value), noErr);
    const auto info = first->classInfo();
    ASSERT_TRUE(info);
    const auto decoded = audiounit::ClassInfo::decode(info->data(), info->size());
    ASSERT_TRUE(decoded && decoded->data("data"));
    const std::vector<uint8_t> state = *decoded->data("data");
    ASSERT_EQ(std::string(state.begin(), state.begin() + 4), "1SMO");

    const AudioData in = dryPhrase(44100.0);
    AudioData a;
    std::string error;
    ASSERT_TRUE(renderThrough(*first, in, RenderSettings{}, a, error)) << error;
    const AudioData b = render(in, {}, 512, state);
    ASSERT_EQ(a.frames(), b.frames());
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < a.frames(); ++i) ASSERT_EQ(a.channels[c][i], b.channels[c][i]) << i;
}

TEST(Render, AnAutomatedDecayChangesTheSoundFromItsTimeOn) {
    const AudioData in = dryPhrase(48000.0);
    const AudioData plain = render(in, {"Decay=0.3"});
    const AudioData automated = render(in, {"Decay=0.3", "Decay=3@1.0"});
    const std::size_t at = 48000;
    for (std::size_t i = 0; i < at; ++i) ASSERT_EQ(plain.channels[0][i], automated.channels[0][i]) << i;
    EXPECT_GT(automated.frames(), plain.frames() + 48000);  // the longer decay rings on
    double after = 0.0;
    for (std::size_t i = at + 48000; i < std::min(plain.frames(), automated.frames()); ++i)
        after += std::fabs(automated.channels[0][i] - plain.channels[0][i]);
    EXPECT_GT(after, 1.0);
}

// Offline, an automated render does not depend on how fast the machine builds the reverb's voices: the same
// render gives the same samples, to the bit, every time.
TEST(Render, AnAutomatedRenderIsTheSameEveryTime) {
    AudioData in = dryPhrase(48000.0);
    in.channels[0].insert(in.channels[0].end(), in.channels[0].begin(), in.channels[0].end());
    const std::vector<std::string> automation = {"Model=Hall",    "Variant=2",      "Decay=0.5",
                                                 "Decay=8@1.0",   "Variant=1@2.0",  "Decay=3@3.0",
                                                 "Decay=3.5@3.0", "Model=Room@4.5", "Decay=1@5.0"};
    const AudioData first = render(in, automation);
    for (int again = 0; again < 2; ++again) {
        const AudioData next = render(in, automation);
        ASSERT_EQ(first.channels, next.channels) << "render " << again + 2;
    }
    // The points did change the sound, from the first one on.
    const AudioData plain = render(in, {automation.begin(), automation.begin() + 3});
    const std::size_t firstPoint = 48000;
    ASSERT_GT(plain.frames(), firstPoint + 48000);
    for (std::size_t i = 0; i < firstPoint; ++i) ASSERT_EQ(plain.channels[0][i], first.channels[0][i]) << i;
    EXPECT_NE(plain.channels[0][firstPoint + 24000], first.channels[0][firstPoint + 24000]);
}

// A render, or a host's playback, starts with the pre-delay and the width of its settings however they came:
// an impulse reaches the reverb 100 ms later and no sooner, and a mono width is mono from the first sample.
TEST(Render, StartsWithThePreDelayAndWidthOfItsSettings) {
    constexpr double kRate = 48000.0;
    constexpr uint32_t kBlock = 512;
    const AudioData in = impulse(kRate, 0.5, 2);
    const std::vector<std::string> texts = {"Pre-delay=100", "Width=-100"};
    auto source = openUnit();
    for (const auto& s : settingsOf(*source, texts)) ASSERT_EQ(source->setParameter(s.id, s.value), noErr);
    const auto classInfo = source->classInfo();
    ASSERT_TRUE(classInfo);
    const auto decoded = audiounit::ClassInfo::decode(classInfo->data(), classInfo->size());
    ASSERT_TRUE(decoded && decoded->data("data"));

    // A DAW opening a project: the unit is initialised, the project's state restored into it, and playback
    // starts, with or without a reset.
    auto restoredIntoAPreparedUnit = [&](bool reset) {
        auto unit = openUnit();
        EXPECT_EQ(unit->setStreamFormat(2, 2, kRate), noErr);
        EXPECT_EQ(unit->setMaximumFrames(kBlock), noErr);
        EXPECT_EQ(unit->set(kAudioUnitProperty_OfflineRender, uint32_t{1}), noErr);
        EXPECT_EQ(unit->initialize(), noErr);
        EXPECT_EQ(unit->setClassInfo(*classInfo), noErr);
        if (reset) {
            EXPECT_EQ(unit->reset(), noErr);
        }
        AudioData out;
        out.sampleRate = kRate;
        out.channels.assign(2, std::vector<float>(in.frames()));
        for (std::size_t pos = 0; pos < in.frames(); pos += kBlock) {
            const auto n = static_cast<uint32_t>(std::min<std::size_t>(kBlock, in.frames() - pos));
            EXPECT_EQ(unit->render({in.channels[0].data() + pos, in.channels[1].data() + pos},
                                   {out.channels[0].data() + pos, out.channels[1].data() + pos}, n),
                      noErr);
        }
        return out;
    };
    struct Case {
        const char* what;
        AudioData out;
    };
    const Case cases[] = {
        {"settings", render(in, texts)},
        {"--state", render(in, {}, 512, *decoded->data("data"))},
        {"restored into a prepared unit, then reset", restoredIntoAPreparedUnit(true)},
        {"restored into a prepared unit", restoredIntoAPreparedUnit(false)},
    };
    auto firstSound = [&](const AudioData& out) {
        for (std::size_t i = 0; i < in.frames(); ++i)
            if (out.channels[0][i] != 0.0f || out.channels[1][i] != 0.0f) return i;
        return in.frames();
    };
    const std::size_t undelayed = firstSound(render(in, {"Width=-100"}));
    ASSERT_LT(undelayed, 1000u);
    for (const Case& c : cases) {
        EXPECT_EQ(firstSound(c.out), undelayed + 4800) << c.what;
        float peak = 0.0f;
        for (std::size_t i = 0; i < in.frames(); ++i) peak = std::max(peak, std::fabs(c.out.channels[0][i]));
        ASSERT_GT(peak, 0.001f) << c.what;
        for (std::size_t i = 0; i < in.frames(); ++i)
            ASSERT_NEAR(c.out.channels[0][i], c.out.channels[1][i], peak * 1e-6f) << c.what << " i " << i;
    }
}

// Stages that keep ringing after the reverb's tail has ended (an equaliser gain, a width, a tiny mix) fade
// through values too small for a float: the host receives zeros instead, never a subnormal.
TEST(Render, FadingStagesNeverHandTheHostASubnormal) {
    constexpr uint32_t kBlock = 512;
    constexpr double kRate = 48000.0;
    const std::vector<std::vector<std::string>> cases = {{"Low gain=6"},
                                                         {"High gain=-9", "Mid gain=4"},
                                                         {"Width=60"},
                                                         {"Mix=0.1"},
                                                         {"Mix=0.1", "Low gain=12"}};
    for (const auto& texts : cases) {
        std::vector<std::string> all = {"Model=Room", "Decay=0.04"};
        all.insert(all.end(), texts.begin(), texts.end());
        auto unit = openUnit();
        for (const auto& s : settingsOf(*unit, all)) ASSERT_EQ(unit->setParameter(s.id, s.value), noErr);
        ASSERT_EQ(unit->setStreamFormat(2, 2, kRate), noErr);
        ASSERT_EQ(unit->setMaximumFrames(kBlock), noErr);
        ASSERT_EQ(unit->set(kAudioUnitProperty_OfflineRender, uint32_t{1}), noErr);
        ASSERT_EQ(unit->initialize(), noErr);
        std::vector<float> in(kBlock, 0.f), l(kBlock), r(kBlock);
        for (std::size_t i = 0; i < kBlock; i += 7) in[i] = (i % 2 ? 0.8f : -0.6f);
        int subnormal = 0;
        double energy = 0.0;
        for (int block = 0; block < static_cast<int>(4 * kRate / kBlock); ++block) {
            ASSERT_EQ(unit->render({in.data(), in.data()}, {l.data(), r.data()}, kBlock), noErr);
            std::fill(in.begin(), in.end(), 0.f);
            for (std::size_t i = 0; i < kBlock; ++i) {
                subnormal +=
                    (std::fpclassify(l[i]) == FP_SUBNORMAL) + (std::fpclassify(r[i]) == FP_SUBNORMAL);
                energy += static_cast<double>(l[i]) * l[i];
            }
        }
        EXPECT_EQ(subnormal, 0) << all.back();
        EXPECT_GT(energy, 0.0) << all.back();
    }
}

// ---- the commands
// ----------------------------------------------------------------------------------------------

int run(int (*command)(const std::string&, const std::vector<std::string>&, std::ostream&, std::ostream&),
        const std::vector<std::string>& args, std::string* err = nullptr) {
    std::ostringstream o, e;
    const int status = command(OMBRITHAL_PLUGIN_PATH, args, o, e);
    if (err) *err = e.str();
    return status;
}

TEST(RenderCommand, BadSettingsGiveAClearErrorAndNoFile) {
    const auto folder = ombrithal::testing::freshFolder("render");
    const std::string in = (folder / "in.wav").string();
    std::ostringstream o, e;
    ASSERT_EQ(phraseCommand({in}, o, e), 0);
    struct Case {
        std::string setting;
        std::string says;
    };
    const Case cases[] = {
        {"Colour=3", "no parameter is called \"Colour\""},
        {"Mix=150", "Mix takes 0 to 100"},
        {"Mix=lots", "is not a value of Mix"},
        {"Model=Spring", "is not a value of Model"},
        {"Decay=2@-1", "the time after @"},
        {"Decay=2@60", "the input lasts"},
        {"Decay", "usage: ombrithal-host render"},
    };
    for (const Case& c : cases) {
        const std::string out = (folder / "out.wav").string();
        std::string err;
        EXPECT_NE(run(renderCommand, {in, out, c.setting}, &err), 0) << c.setting;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.setting << ": " << err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.setting;
    }
    std::string err;
    EXPECT_EQ(run(renderCommand, {(folder / "missing.wav").string(), (folder / "out.wav").string()}, &err),
              1);
    EXPECT_NE(err.find("cannot read"), std::string::npos) << err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);  // only the input
}

TEST(RenderCommand, NamesAndTextsMatchWhateverTheirCase) {
    auto unit = openUnit();
    const auto s = settingsOf(*unit, {"model=hall", "SYNC=On", "pre-delay note=1/16", "Low freq=20"});
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].value, 1.0f);
    EXPECT_EQ(s[1].value, 1.0f);
    EXPECT_EQ(s[2].value, 5.0f);
    EXPECT_EQ(s[3].value, 20.0f);
}

TEST(RenderCommand, StateSaveWritesTheChunkThatRenderRestores) {
    const auto folder = ombrithal::testing::freshFolder("state");
    const std::string state = (folder / "hall.state").string();
    ASSERT_EQ(run(stateCommand, {"save", state, "Model=Hall", "Mix=35"}), 0);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(readBytes(state, bytes, error)) << error;
    ASSERT_EQ(bytes.size(), 200u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "1SMO");
    double mix = 0.0;
    std::memcpy(&mix, bytes.data() + 36 + 3 * 8, 8);
    EXPECT_EQ(mix, 35.0);

    std::string err;
    EXPECT_EQ(run(stateCommand, {"save", state, "Mix=35@1"}, &err), 1);
    EXPECT_NE(err.find("no times"), std::string::npos);

    const std::string in = (folder / "in.wav").string(), a = (folder / "a.wav").string(),
                      b = (folder / "b.wav").string();
    std::ostringstream o, e;
    ASSERT_EQ(phraseCommand({in}, o, e), 0);
    ASSERT_EQ(run(renderCommand, {in, a, "--state", state}), 0);
    ASSERT_EQ(run(renderCommand, {in, b, "Model=Hall", "Mix=35", "--block", "333"}), 0);
    AudioData x, y;
    ASSERT_TRUE(readAudioFile(a, x, error));
    ASSERT_TRUE(readAudioFile(b, y, error));
    ASSERT_EQ(x.frames(), y.frames());
    for (std::size_t i = 0; i < x.frames(); ++i) ASSERT_NEAR(x.channels[1][i], y.channels[1][i], 1e-6) << i;
}

// The editor starts from the same state and settings as render: the picture drawn from a saved state equals
// the one drawn from the settings that made it, and settings given after a state win over it.
TEST(EditorCommand, StartsFromTheStateAndSettingsRenderTakes) {
    const auto folder = ombrithal::testing::freshFolder("editor");
    const std::string state = (folder / "hall.state").string();
    ASSERT_EQ(run(stateCommand, {"save", state, "Model=Hall", "Mix=35", "Width=-40"}), 0);
    auto picture = [&](const std::string& name, std::vector<std::string> args) {
        const std::string png = (folder / name).string();
        args.insert(args.begin(), {"--png", png});
        std::string err;
        EXPECT_EQ(run(editorCommand, args, &err), 0) << name << ": " << err;
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(readBytes(png, bytes, error)) << error;
        return bytes;
    };
    const auto fromSettings = picture("settings.png", {"Model=Hall", "Mix=35", "Width=-40"});
    EXPECT_EQ(picture("state.png", {"--state", state}), fromSettings);
    EXPECT_NE(picture("default.png", {}), fromSettings);
    EXPECT_EQ(picture("state-then-mix.png", {"Mix=80", "--state", state}),
              picture("mix.png", {"Model=Hall", "Mix=80", "Width=-40"}));

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"Mix=35@1"}, "the editor has no times"},
        {{"Colour=3"}, "no parameter is called \"Colour\""},
        {{"--state", (folder / "missing.state").string()}, "cannot read"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--png", (folder / "bad.png").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(run(editorCommand, args, &err), 1) << c.args[0];
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args[0] << ": " << err;
        EXPECT_FALSE(std::filesystem::exists(folder / "bad.png")) << c.args[0];
    }
}

namespace fs = std::filesystem;

std::vector<uint8_t> bytesOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void putBytes(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// ---- the command line
// ------------------------------------------------------------------------------------------

using Command = int (*)(const std::string&, const std::vector<std::string>&, std::ostream&, std::ostream&);

// A float WAV file whose first frames hold one NaN and two infinities.
void writeDamagedInput(const fs::path& path) {
    AudioData audio = dryPhrase(48000.0);
    audio.channels[0][100] = std::nanf("");
    audio.channels[0][2000] = INFINITY;
    audio.channels[0][2999] = -INFINITY;
    std::string error;
    ASSERT_TRUE(writeAudioFile(path, audio, SF_FORMAT_WAV | SF_FORMAT_FLOAT, error)) << error;
}

// Each case runs in a folder holding in.wav, "take=1.wav" (the same phrase), bad.wav (with samples that are
// not numbers), hall.state and notes.txt; `{}` in an argument stands for the folder. After each case the
// folder holds exactly those files and `creates`.
TEST(CommandLine, ArgumentsAreTakenAsAUserMeansThem) {
    struct Case {
        Command command;
        std::vector<std::string> args;
        int status;
        std::string says;  // in what the command printed, out and err together; empty: nothing on err
        std::string creates;
        std::string plugin = OMBRITHAL_PLUGIN_PATH;
    };
    const std::string plugin = OMBRITHAL_PLUGIN_PATH;
    const Case cases[] = {
        // A setting is a parameter's name before the =; anything else is a file, and -- ends the settings.
        {renderCommand, {"{}/take=1.wav", "{}/out.wav", "Mix=35"}, 0, "", "out.wav"},
        {renderCommand, {"{}/in.wav", "{}/vox_mix=35.wav", "Mix=35"}, 0, "", "vox_mix=35.wav"},
        {renderCommand, {"Mix=35", "--", "{}/in.wav", "{}/Mix=35.wav"}, 0, "", "Mix=35.wav"},
        {renderCommand, {"{}/in.wav", "{}/out.wav", "Colr=3"}, 2, "no parameter is called \"Colr\"", ""},
        {renderCommand, {"Colr=3", "{}/in.wav"}, 2, "no parameter is called \"Colr\"", ""},
        {renderCommand, {"{}/in.wav", "{}/out.wav", "foo"}, 2, "unknown argument 'foo'", ""},
        {renderCommand, {"{}/in.wav", "{}/out.wav", "--foo"}, 2, "unknown option '--foo'", ""},
        {renderCommand, {"--help"}, 0, "--tempo BPM         the tempo Sync follows (default 120)", ""},
        // The output's extension names a format that can be written, or the render is refused at once.
        {renderCommand, {"{}/in.wav", "{}/out.xyz"}, 2, "the extensions that work are wav, ", ""},
        {renderCommand, {"{}/in.wav", "{}/out"}, 2, "the name has no extension", ""},
        {renderCommand, {"{}/in.wav", "{}/out.flac"}, 0, "", "out.flac"},
        // A list or a whole-number parameter takes one of its values.
        {renderCommand,
         {"{}/in.wav", "{}/out.wav", "Model=1.5"},
         1,
         "Model takes one of 0, 1, 2, 3, or Plate",
         ""},
        {renderCommand, {"{}/in.wav", "{}/out.wav", "Variant=2.5"}, 1, "Variant takes one of 1, 2, 3", ""},
        {renderCommand, {"{}/in.wav", "{}/out.wav", "Decay=100s"}, 1, "shown as 0.10 s to 16.00 s", ""},
        {renderCommand, {"{}/in.wav", "{}/out.wav", "Output=-3 apples"}, 1, "is not a value of Output", ""},
        // Only a state the plug-in wrote is taken.
        {renderCommand,
         {"{}/in.wav", "{}/out.wav", "--state", "{}/in.wav"},
         1,
         "is not an Ombrithal state",
         ""},
        {renderCommand,
         {"{}/in.wav", "{}/out.wav", "--state", "{}/no.state"},
         1,
         "the file does not exist",
         ""},
        {renderCommand, {"{}/in.wav", "{}/out.wav", "--state", "{}/hall.state"}, 0, "", "out.wav"},
        // The transport Sync follows.
        {renderCommand, {"{}/in.wav", "{}/out.wav", "--tempo", "0"}, 2, "--tempo takes beats per minute", ""},
        {renderCommand, {"{}/in.wav", "{}/out.wav", "--meter", "3"}, 2, "--meter takes a time signature", ""},
        {renderCommand,
         {"{}/in.wav", "{}/out.wav", "Sync=on", "--tempo", "90", "--meter", "6/8"},
         0,
         "",
         "out.wav"},
        // Samples that are not numbers are counted once.
        {renderCommand,
         {"{}/bad.wav", "{}/out.wav", "Mix=0"},
         0,
         "3 input samples are not a finite number",
         "out.wav"},
        // A plug-in file that is not one, or none at all.
        {renderCommand,
         {"{}/in.wav", "{}/out.wav"},
         1,
         "is not a plug-in this host can load",
         "",
         "{}/notes.txt"},
        {renderCommand, {"{}/in.wav", "{}/out.wav"}, 1, "the file does not exist", "", "{}/missing.so"},
        // The editor says when it draws at another scale than asked.
        {editorCommand,
         {"--png", "{}/big.png", "--scale", "100"},
         0,
         "scale 100 is beyond the editor's limits; drawn at 2",
         "big.png"},
        {editorCommand, {"--png", "{}/one.png", "--scale", "1.5"}, 0, "", "one.png"},
        {editorCommand, {"--png", "{}/x.png", "foo", "bar"}, 2, "unknown argument 'bar'", ""},
    };
    for (const Case& c : cases) {
        const fs::path folder = ombrithal::testing::freshFolder("cli");
        auto expand = [&](std::string text) {
            if (const auto at = text.find("{}"); at != std::string::npos)
                text.replace(at, 2, folder.string());
            return text;
        };
        std::ostringstream o, e;
        ASSERT_EQ(phraseCommand({(folder / "in.wav").string()}, o, e), 0);
        fs::copy_file(folder / "in.wav", folder / "take=1.wav");
        writeDamagedInput(folder / "bad.wav");
        ASSERT_EQ(run(stateCommand, {"save", (folder / "hall.state").string(), "Model=Hall"}), 0);
        putBytes(folder / "notes.txt", "not a plug-in");

        std::vector<std::string> args;
        std::string shown;
        for (const std::string& a : c.args) {
            args.push_back(expand(a));
            shown += " " + a;
        }
        SCOPED_TRACE(shown);
        std::ostringstream out, err;
        EXPECT_EQ(c.command(expand(c.plugin), args, out, err), c.status) << err.str();
        if (c.says.empty())
            EXPECT_EQ(err.str(), "");
        else
            EXPECT_NE((out.str() + err.str()).find(c.says), std::string::npos) << out.str() << err.str();
        std::set<std::string> expected{"in.wav", "take=1.wav", "bad.wav", "hall.state", "notes.txt"};
        if (!c.creates.empty()) expected.insert(c.creates);
        EXPECT_EQ(namesIn(folder), expected);
    }
}

// A value with its unit is read by the plug-in as the editor reads a typed one; Decay in seconds is read for
// the model and variant the settings end with, whatever their order.
TEST(CommandLine, ValuesWithUnitsSetWhatTheEditorShows) {
    struct Case {
        std::vector<std::string> settings;
        AudioUnitParameterID shownId;
        std::string shows;
    };
    const Case cases[] = {
        {{"Decay=2s"}, 4, "2.00 s"},
        {{"Decay=2s", "Model=Hall", "Variant=3"}, 4, "2.00 s"},
        {{"Model=Room", "Decay=750ms"}, 4, "0.75 s"},
        {{"Decay=2s", "Decay=3"}, 4, "5.20 s"},  // the last setting wins: a bare 3 is the scale
        {{"Output=-3dB"}, 19, "-3.0 dB"},
        {{"Output=+4.5 dB"}, 19, "+4.5 dB"},
        {{"Pre-delay=20ms"}, 5, "20.0"},
        {{"Mix=35%"}, 3, "35.0"},
        {{"Low freq=0.5kHz"}, 8, "500"},
        {{"Duck release=250 ms"}, 17, "250"},
    };
    for (const Case& c : cases) {
        auto unit = openUnit();
        std::vector<ParameterSetting> settings;
        std::string error;
        ASSERT_TRUE(parseParameterSettings(c.settings, *unit, settings, error)) << error;
        ASSERT_TRUE(applyStartingPoint(*unit, nullptr, settings, error)) << c.settings[0] << ": " << error;
        EXPECT_EQ(unit->displayText(c.shownId), c.shows) << c.settings[0];
    }
}

// ---- output paths
// -------------------------------------------------------------------------------------------------

struct stat statOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Reads a FIFO while a command writes into it. It holds both ends, so neither side waits for the other to
// open, and whatever reached the FIFO is taken once the command has returned.
class FifoReader {
  public:
    explicit FifoReader(const fs::path& fifo)
        : fd(open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)), reader([this] { run(); }) {}
    ~FifoReader() {
        if (reader.joinable()) finish();
    }
    std::vector<uint8_t> finish() {
        done.store(true);
        reader.join();
        close(fd);
        return bytes;
    }

  private:
    void drain() {
        uint8_t buffer[1 << 16];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
    }
    void run() {
        while (!done.load()) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 20) > 0) drain();
        }
        drain();
    }
    int fd;
    std::vector<uint8_t> bytes;
    std::atomic<bool> done{false};
    std::thread reader;
};

// The commands that write a file, as a user runs them, each with what it writes to a plain new path.
struct WritingCommand {
    const char* name;
    const char* file;  // a name the command writes
    std::function<int(const fs::path& out, std::string& err)> run;
};

std::vector<WritingCommand> writingCommands() {
    return {
        // AU: no PEAK chunk with the time of writing, so two runs give the same bytes.
        {"phrase", "take.au",
         [](const fs::path& out, std::string& err) {
             std::ostringstream o, e;
             const int status = phraseCommand({out.string()}, o, e);
             err = e.str();
             return status;
         }},
        {"state save", "hall.state",
         [](const fs::path& out, std::string& err) {
             return run(stateCommand, {"save", out.string(), "Model=Hall", "Mix=35"}, &err);
         }},
    };
}

// What a writing command finds at its output path, and what it must leave there and beside it. The new bytes
// are the ones the command writes to a fresh path.
TEST(OutputPath, EachKindOfPathIsWrittenAsAUserExpects) {
    const mode_t mask = umask(0);
    umask(mask);
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& out)> make;
        bool written;  // the command succeeds
        std::function<void(const fs::path& folder, const fs::path& out, const std::vector<uint8_t>& expected,
                           const std::string& err)>
            check;
    };
    const std::string old = "the old file";
    const Case cases[] = {
        {"a new path", [](const fs::path&, const fs::path&) {}, true,
         [&](const fs::path& folder, const fs::path& out, const std::vector<uint8_t>& expected,
             const std::string&) {
             EXPECT_EQ(bytesOf(out), expected);
             EXPECT_EQ(statOf(out).st_mode & 07777, 0666 & ~mask);
             EXPECT_EQ(namesIn(folder), std::set<std::string>{out.filename().string()});
         }},
        {"a regular file keeps its permissions",
         [&](const fs::path&, const fs::path& out) {
             putBytes(out, old);
             chmod(out.c_str(), 0640);
         },
         true,
         [&](const fs::path& folder, const fs::path& out, const std::vector<uint8_t>& expected,
             const std::string&) {
             EXPECT_EQ(bytesOf(out), expected);
             EXPECT_TRUE(S_ISREG(statOf(out).st_mode));
             EXPECT_EQ(statOf(out).st_mode & 07777, 0640u);
             EXPECT_EQ(namesIn(folder), std::set<std::string>{out.filename().string()});
         }},
        {"a symlink is written through to its target",
         [&](const fs::path& folder, const fs::path& out) {
             fs::create_directory(folder / "real");
             putBytes(folder / "real" / "target", old);
             fs::create_symlink("real/target", out);
         },
         true,
         [&](const fs::path& folder, const fs::path& out, const std::vector<uint8_t>& expected,
             const std::string&) {
             ASSERT_TRUE(fs::is_symlink(out));
             EXPECT_EQ(fs::read_symlink(out), "real/target");
             EXPECT_EQ(bytesOf(folder / "real" / "target"), expected);
             EXPECT_EQ(namesIn(folder / "real"), std::set<std::string>{"target"});
         }},
        {"a dangling symlink creates its target",
         [&](const fs::path& folder, const fs::path& out) {
             fs::create_directory(folder / "real");
             fs::create_symlink(folder / "real" / "link", out);
             fs::create_symlink("target", folder / "real" / "link");  // a chain, the last one relative
         },
         true,
         [&](const fs::path& folder, const fs::path& out, const std::vector<uint8_t>& expected,
             const std::string&) {
             EXPECT_TRUE(fs::is_symlink(out));
             EXPECT_TRUE(fs::is_symlink(folder / "real" / "link"));
             EXPECT_EQ(bytesOf(folder / "real" / "target"), expected);
             EXPECT_EQ(statOf(folder / "real" / "target").st_mode & 07777, 0666 & ~mask);
             EXPECT_EQ(namesIn(folder / "real"), (std::set<std::string>{"link", "target"}));
         }},
        {"a character device is written in place",
         [&](const fs::path&, const fs::path& out) {
             if (mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) putBytes(out, "no device");
         },
         true,
         [&](const fs::path& folder, const fs::path& out, const std::vector<uint8_t>&, const std::string&) {
             if (!S_ISCHR(statOf(out).st_mode) &&
                 bytesOf(out) == std::vector<uint8_t>{'n', 'o', ' ', 'd', 'e', 'v', 'i', 'c', 'e'})
                 return;  // no right to make a device here; the FIFO covers writing in place
             EXPECT_TRUE(S_ISCHR(statOf(out).st_mode));
             EXPECT_EQ(statOf(out).st_rdev, makedev(1, 3));
             EXPECT_EQ(namesIn(folder), std::set<std::string>{out.filename().string()});
         }},
        {"a write-protected file is refused and left as it was",
         [&](const fs::path&, const fs::path& out) {
             putBytes(out, old);
             chmod(out.c_str(), 0444);
         },
         false,
         [&](const fs::path& folder, const fs::path& out, const std::vector<uint8_t>&,
             const std::string& err) {
             EXPECT_NE(err.find("write-protected"), std::string::npos) << err;
             EXPECT_EQ(bytesOf(out), std::vector<uint8_t>(old.begin(), old.end()));
             EXPECT_EQ(statOf(out).st_mode & 07777, 0444u);
             EXPECT_EQ(namesIn(folder), std::set<std::string>{out.filename().string()});
         }},
        {"a folder is refused", [&](const fs::path&, const fs::path& out) { fs::create_directory(out); },
         false,
         [&](const fs::path& folder, const fs::path& out, const std::vector<uint8_t>&,
             const std::string& err) {
             EXPECT_NE(err.find("it is a folder"), std::string::npos) << err;
             EXPECT_TRUE(fs::is_directory(out));
             EXPECT_EQ(namesIn(folder), std::set<std::string>{out.filename().string()});
         }},
    };
    for (const WritingCommand& command : writingCommands()) {
        const fs::path reference = ombrithal::testing::freshFolder("reference") / command.file;
        std::string err;
        ASSERT_EQ(command.run(reference, err), 0) << err;
        const std::vector<uint8_t> expected = bytesOf(reference);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command.name) + ": " + c.name);
            const fs::path folder = ombrithal::testing::freshFolder("output");
            const fs::path out = folder / command.file;
            c.make(folder, out);
            EXPECT_EQ(command.run(out, err) == 0, c.written) << err;
            c.check(folder, out, expected, err);
        }

        // A FIFO stays one and gets the whole file.
        SCOPED_TRACE(std::string(command.name) + ": a FIFO is written in place");
        const fs::path folder = ombrithal::testing::freshFolder("fifo");
        const fs::path fifo = folder / command.file;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        FifoReader reader(fifo);
        EXPECT_EQ(command.run(fifo, err), 0) << err;
        EXPECT_EQ(reader.finish(), expected);
        EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
        EXPECT_EQ(namesIn(folder), std::set<std::string>{fifo.filename().string()});
    }
}

// Root may write a file that belongs to someone else: it is replaced with its owner and permissions kept.
TEST(OutputPath, AnotherUsersFileStaysTheirs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    constexpr uid_t kNobody = 65534;
    const fs::path folder = ombrithal::testing::freshFolder("owner");
    const fs::path out = folder / "hall.state";
    putBytes(out, "theirs");
    ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(out.c_str(), 0664), 0);
    std::string err;
    ASSERT_EQ(writingCommands()[1].run(out, err), 0) << err;
    const struct stat st = statOf(out);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_NE(bytesOf(out), (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
}

// Rendering a file onto itself reads the input whole first; the file becomes the render, and nothing is said
// beyond what any render says.
TEST(OutputPath, RenderOntoItsOwnInput) {
    const fs::path folder = ombrithal::testing::freshFolder("same");
    const fs::path in = folder / "take.wav";
    std::ostringstream o, e;
    ASSERT_EQ(phraseCommand({in.string()}, o, e), 0);
    const std::size_t dryFrames = dryPhrase(48000.0).frames();
    std::string err;
    ASSERT_EQ(run(renderCommand, {in.string(), in.string(), "Model=Room"}, &err), 0) << err;
    EXPECT_EQ(err, "");
    AudioData back;
    std::string error;
    ASSERT_TRUE(readAudioFile(in, back, error)) << error;
    EXPECT_EQ(back.channelCount(), 2);
    EXPECT_GE(back.frames(), dryFrames);
    EXPECT_NE(back.channels[0], dryPhrase(48000.0).channels[0]);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"take.wav"});
}

// ---- standard output and other open descriptors, through the program as a user runs it
// -------------------------------------------------------------------------------------------------

// Reads a pipe until every writer has closed it. A late reader starts after a while and takes little at a
// time.
class PipeReader {
  public:
    explicit PipeReader(int readEnd, bool late = false)
        : fd(readEnd), late(late), reader([this] { run(); }) {}
    ~PipeReader() {
        if (reader.joinable()) reader.join();
        close(fd);
    }
    std::vector<uint8_t> finish() {
        reader.join();
        return bytes;
    }

  private:
    void run() {
        using namespace std::chrono_literals;
        if (late) std::this_thread::sleep_for(500ms);
        uint8_t buffer[1 << 16];
        const std::size_t most = late ? 1024 : sizeof buffer;
        for (;;) {
            const ssize_t n = read(fd, buffer, most);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            bytes.insert(bytes.end(), buffer, buffer + n);
            if (late) std::this_thread::sleep_for(200us);
        }
    }
    int fd;
    bool late;
    std::vector<uint8_t> bytes;
    std::thread reader;
};

// What a descriptor of the program is open on, and what reached it.
enum class Destination { kFifo, kAppendedFile, kPipe, kNonBlockingPipe, kReadOnlyFile, kClosed };
constexpr const char* kDestinationNames[] = {"a FIFO",
                                             "a file opened to append",
                                             "a pipe",
                                             "a non-blocking pipe read late and slowly",
                                             "a file opened to read",
                                             "nothing"};
// The smallest pipe the system makes: the program meets it full many times over.
constexpr int kSmallPipeBytes = 4096;

class OpenDestination {
  public:
    OpenDestination(Destination kind, const fs::path& folder) {
        switch (kind) {
            case Destination::kFifo: {
                const fs::path fifo = folder / "fifo";
                EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
                fifoReader = std::make_unique<FifoReader>(fifo);  // a reader is there: opening does not wait
                writingEnd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                break;
            }
            case Destination::kAppendedFile:
            case Destination::kReadOnlyFile:
                file = folder / "states.log";
                putBytes(file, "an earlier line\n");
                held = bytesOf(file);
                writingEnd =
                    open(file.c_str(),
                         (kind == Destination::kReadOnlyFile ? O_RDONLY : O_WRONLY | O_APPEND) | O_CLOEXEC);
                break;
            case Destination::kPipe:
            case Destination::kNonBlockingPipe: {
                int ends[2];
                EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
                const bool late = kind == Destination::kNonBlockingPipe;
                if (late) {
                    // As an event loop hands a program its pipe: the writing end alone is non-blocking.
                    EXPECT_EQ(fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
                    EXPECT_EQ(fcntl(ends[1], F_SETPIPE_SZ, kSmallPipeBytes), kSmallPipeBytes);
                }
                pipeReader = std::make_unique<PipeReader>(ends[0], late);
                writingEnd = ends[1];
                break;
            }
            case Destination::kClosed:
                break;
        }
        if (kind != Destination::kClosed) {
            EXPECT_GE(writingEnd, 0) << strerror(errno);
        }
    }
    ~OpenDestination() { closeWritingEnd(); }
    int descriptor() const { return writingEnd; }
    // The program has its own copy: a reader sees the end once the program has ended.
    void closeWritingEnd() {
        if (writingEnd >= 0) close(writingEnd);
        writingEnd = -1;
    }
    // Once the program has ended: what the destination held before, and everything it holds now.
    const std::vector<uint8_t>& heldBefore() const { return held; }
    std::vector<uint8_t> received() {
        closeWritingEnd();
        if (fifoReader) return fifoReader->finish();
        if (pipeReader) return pipeReader->finish();
        return file.empty() ? std::vector<uint8_t>{} : bytesOf(file);
    }

  private:
    int writingEnd = -1;
    fs::path file;
    std::vector<uint8_t> held;
    std::unique_ptr<FifoReader> fifoReader;
    std::unique_ptr<PipeReader> pipeReader;
};

struct ProgramRun {
    int status = -1;
    std::string out, err;  // standard output and error, each where the run did not give it a destination
};

// Runs ombrithal-host with `descriptor` open on `given` (left closed for a negative one), standard output and
// error otherwise going to files in `folder`.
ProgramRun runProgram(const std::vector<std::string>& args, int descriptor, int given,
                      const fs::path& folder) {
    std::vector<std::string> argv = {OMBRITHAL_HOST_PROGRAM, "--plugin", OMBRITHAL_PLUGIN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    // The environment of the test process (its private HOME and update folders), as the program's own tests
    // run it: without the leak checker's scan of thread-local storage, which faults in this program, and
    // without its list of the suppressions it used, which would land in an output on standard error.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("LSAN_OPTIONS=", 0) != 0) environment.emplace_back(*e);
    environment.emplace_back("LSAN_OPTIONS=use_tls=0:print_suppressions=0");
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path outFile = folder / "stdout.txt", errFile = folder / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (descriptor != STDOUT_FILENO)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor != STDERR_FILENO)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Through a copy above the numbers given, so the duplication always lands (and drops close-on-exec).
    const int copy = given >= 0 ? fcntl(given, F_DUPFD_CLOEXEC, 10) : -1;
    if (copy >= 0) posix_spawn_file_actions_adddup2(&actions, copy, descriptor);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (copy >= 0) close(copy);
    ProgramRun run;
    EXPECT_EQ(spawned, 0) << strerror(spawned);
    if (spawned != 0) return run;
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto text = [](const fs::path& file) {
        const std::vector<uint8_t> bytes = bytesOf(file);
        return std::string(bytes.begin(), bytes.end());
    };
    if (descriptor != STDOUT_FILENO) run.out = text(outFile);
    if (descriptor != STDERR_FILENO) run.err = text(errFile);
    return run;
}

// The same audio in the same format, however the headers differ (a float WAV's peak chunk records the time
// of writing), to within the rounding of the transforms each process measures its own plans for.
::testing::AssertionResult sameAudio(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected,
                                     const fs::path& folder) {
    constexpr float kRounding = 1e-5f;
    AudioData decoded[2];
    const std::vector<uint8_t>* files[2] = {&got, &expected};
    for (int i = 0; i < 2; ++i) {
        const fs::path file = folder / ("decoded-" + std::to_string(i));
        putBytes(file, std::string(files[i]->begin(), files[i]->end()));
        std::string error;
        if (!readAudioFile(file, decoded[i], error)) return ::testing::AssertionFailure() << error;
    }
    const AudioData &a = decoded[0], &b = decoded[1];
    if (a.format != b.format || a.sampleRate != b.sampleRate || a.channelCount() != b.channelCount() ||
        a.frames() != b.frames())
        return ::testing::AssertionFailure()
               << "format " << a.format << " at " << a.sampleRate << " Hz, " << a.channelCount() << " x "
               << a.frames() << " frames, not " << b.format << " at " << b.sampleRate << " Hz, "
               << b.channelCount() << " x " << b.frames();
    for (std::size_t c = 0; c < a.channels.size(); ++c)
        for (std::size_t i = 0; i < a.frames(); ++i)
            if (std::fabs(a.channels[c][i] - b.channels[c][i]) > kRounding)
                return ::testing::AssertionFailure() << "channel " << c << " frame " << i << ": "
                                                     << a.channels[c][i] << ", not " << b.channels[c][i];
    return ::testing::AssertionSuccess();
}

// Standard output and the program's other open descriptors are written in place, whatever they are open on:
// each gets exactly the bytes a regular file gets (after what it held), and the command's report goes where
// it does not land in them.
TEST(OutputPath, OpenDescriptorsAreWrittenInPlaceAndTheReportGoesBesideThem) {
    const fs::path sources = ombrithal::testing::freshFolder("sources");
    const std::string take = (sources / "take.au").string();
    std::ostringstream o, e;
    ASSERT_EQ(phraseCommand({take}, o, e), 0);
    // What each command writes to a regular file, by the same plug-in.
    struct Command {
        std::vector<std::string> args;  // "OUT" stands for the output path
        std::string reference;          // a regular file the command wrote
        bool audio;                     // compared as decoded audio
    };
    const std::map<std::string, Command> commands = {
        {"state",
         {{"state", "save", "OUT", "Model=Hall", "Mix=35"}, (sources / "ref.state").string(), false}},
        {"phrase", {{"phrase", "OUT"}, (sources / "ref.wav").string(), true}},
        {"render", {{"render", take, "OUT", "Model=Room"}, (sources / "ref.au").string(), true}},
    };
    ASSERT_EQ(run(stateCommand, {"save", commands.at("state").reference, "Model=Hall", "Mix=35"}), 0);
    ASSERT_EQ(phraseCommand({commands.at("phrase").reference}, o, e), 0);
    ASSERT_EQ(run(renderCommand, {take, commands.at("render").reference, "Model=Room"}), 0);

    struct Case {
        const char* command;
        std::string name;  // the output path; "{}" stands for the case's folder
        int descriptor;    // the descriptor the name stands for in the program
        Destination destination;
        std::string refusal;         // empty: written
        const char* link = nullptr;  // the name is a link to this
    };
    const Case cases[] = {
        {"state", "/dev/stdout", 1, Destination::kFifo, ""},
        {"state", "/dev/stdout", 1, Destination::kAppendedFile, ""},
        {"state", "/dev/stdout", 1, Destination::kPipe, ""},
        {"state", "-", 1, Destination::kAppendedFile, ""},
        {"state", "/dev/fd/1", 1, Destination::kPipe, ""},
        {"state", "/proc/self/fd/1", 1, Destination::kAppendedFile, ""},
        {"state", "{}/hall.state", 1, Destination::kAppendedFile, "", "/dev/stdout"},
        {"state", "/dev/stderr", 2, Destination::kPipe, ""},
        {"state", "/dev/fd/3", 3, Destination::kAppendedFile, ""},
        {"state", "/dev/fd/3", 3, Destination::kReadOnlyFile, "descriptor 3 is open for reading only"},
        {"state", "/dev/fd/200", 200, Destination::kClosed, "descriptor 200 is not open"},
        {"phrase", "/dev/stdout", 1, Destination::kPipe, ""},
        {"phrase", "-", 1, Destination::kAppendedFile, ""},
        // No extension on standard output: the input's format.
        {"render", "-", 1, Destination::kPipe, ""},
        // Each time the pipe is full the program waits for its reader, as it would on a blocking one.
        {"render", "-", 1, Destination::kNonBlockingPipe, ""},
    };
    ASSERT_EQ(fcntl(200, F_GETFD), -1) << "descriptor 200 is open in the test";
    for (const Case& c : cases) {
        const Command& command = commands.at(c.command);
        const fs::path folder = ombrithal::testing::freshFolder("descriptor");
        std::string name = c.name;
        if (const auto at = name.find("{}"); at != std::string::npos) name.replace(at, 2, folder.string());
        if (c.link) fs::create_symlink(c.link, name);
        SCOPED_TRACE(std::string(c.command) + " " + name + " on " +
                     kDestinationNames[static_cast<int>(c.destination)]);
        std::vector<std::string> args = command.args;
        std::replace(args.begin(), args.end(), std::string("OUT"), name);

        OpenDestination destination(c.destination, folder);
        const ProgramRun ran = runProgram(args, c.descriptor, destination.descriptor(), folder);
        const std::vector<uint8_t> received = destination.received();
        const std::vector<uint8_t>& held = destination.heldBefore();
        ASSERT_GE(received.size(), held.size());
        EXPECT_TRUE(std::equal(held.begin(), held.end(), received.begin())) << "what it held is kept";
        const std::vector<uint8_t> written(received.begin() + static_cast<std::ptrdiff_t>(held.size()),
                                           received.end());
        if (!c.refusal.empty()) {
            EXPECT_EQ(ran.status, 1);
            EXPECT_NE(ran.err.find("cannot write " + name + ": " + c.refusal), std::string::npos) << ran.err;
            EXPECT_EQ(ran.out, "");
            EXPECT_TRUE(written.empty());
            continue;
        }
        EXPECT_EQ(ran.status, 0) << ran.err;
        const std::vector<uint8_t> expected = bytesOf(command.reference);
        if (c.destination == Destination::kNonBlockingPipe) {
            ASSERT_GT(expected.size(), 16u * kSmallPipeBytes) << "too short to fill the pipe";
        }
        if (command.audio)
            EXPECT_TRUE(sameAudio(written, expected, folder));
        else
            EXPECT_EQ(written, expected);
        const std::string report = c.descriptor == STDOUT_FILENO ? ran.err : ran.out;
        const std::string other = c.descriptor == STDOUT_FILENO ? ran.out : ran.err;
        EXPECT_EQ(report.rfind("wrote " + name, 0), 0u) << report;
        EXPECT_EQ(other, "");
    }
}

// ---- audio files
// -------------------------------------------------------------------------------------------------

TEST(AudioFile, OutputKeepsTheInputsEncodingWhereTheContainerTakesIt) {
    EXPECT_EQ(outputFormatFor("x.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(outputFormatFor("x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2),
              SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(outputFormatFor("x.flac", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2),
              SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(outputFormatFor("x.aiff", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2),
              SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    EXPECT_EQ(outputFormatFor("x.unknown", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2), 0);
    EXPECT_EQ(outputFormatFor("x", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2), 0);
}

TEST(AudioFile, FloatFilesRoundTripExactlyAndReplaceWhole) {
    const auto folder = ombrithal::testing::freshFolder("audio");
    const auto path = folder / "phrase.wav";
    AudioData phrase = dryPhrase(48000.0);
    std::string error;
    ASSERT_TRUE(writeAudioFile(path, phrase, SF_FORMAT_WAV | SF_FORMAT_FLOAT, error)) << error;
    AudioData back;
    ASSERT_TRUE(readAudioFile(path, back, error)) << error;
    EXPECT_EQ(back.sampleRate, 48000.0);
    EXPECT_EQ(back.channels, phrase.channels);
    EXPECT_EQ(back.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    // A write that cannot happen leaves the old file as it was and nothing beside it.
    AudioData empty;
    EXPECT_FALSE(writeAudioFile(path, empty, SF_FORMAT_WAV | SF_FORMAT_FLOAT, error));
    ASSERT_TRUE(readAudioFile(path, back, error));
    EXPECT_EQ(back.channels, phrase.channels);
    EXPECT_FALSE(writeAudioFile(folder / "no" / "such.wav", phrase, SF_FORMAT_WAV | SF_FORMAT_FLOAT, error));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(AudioFile, TheDryPhraseIsTheSameEveryTimeAndNeverClips) {
    const AudioData a = dryPhrase(48000.0), b = dryPhrase(48000.0);
    EXPECT_EQ(a.channels, b.channels);
    ASSERT_EQ(a.channelCount(), 1);
    float peak = 0.0f;
    for (const float x : a.channels[0]) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.3f);
    EXPECT_LT(peak, 1.0f);
}

}  // namespace
