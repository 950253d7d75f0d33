/*
 * Runs the host's editor command: it opens a plug-in, parses options and starting settings, then
 * either draws the editor into a PNG file or shows it in a live window. For a picture, an optional
 * input is rendered offline with the editor opened for only its loudest stretch, so the analyser
 * holds that audio when the editor is drawn. For a window, the input, or the dry phrase when none
 * is given, loops through the unit on a clock-paced thread. Meanwhile a GLib main loop gives the
 * plug-in's timers their turn and watches for the editor closing or for SIGINT and SIGTERM.
 */
#include "host/editor_command.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "host/audio_file.hpp"
#include "host/audio_unit_instance.hpp"
#include "host/dry_phrase.hpp"
#include "host/parameter_settings.hpp"
#include "host/plugin_library.hpp"
#include "host/render.hpp"

// GTK and the libraries under it keep caches for the life of the process; the leak checker is told so.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // Each line names a library whose leaks the leak checker ignores.
    return "leak:libfontconfig\nleak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\n"
           "leak:libpango\nleak:libharfbuzz\nleak:libcairo\nleak:libX11\nleak:libgio-2.0\nleak:libatk\n"
           "leak:libdbus\nleak:libepoxy\nleak:libxkbcommon\n";
}

namespace ombrithal::host {

namespace {

constexpr uint32_t kEditorBlock = 512;  // frames per render call on the playing thread
constexpr guint kIdleIntervalMs = 20;   // the plug-in's main-thread timers get their turn this often
constexpr double kDefaultSampleRate = 48000.0;
// Frames of the input's end the editor's analyser gets before a picture: what its ring holds while nobody
// reads it.
constexpr size_t kAnalysedFrames = 16384;

// Filled by parseOptions; a non-empty png chooses the snapshot path over the window.
struct EditorOptions {
    std::string png;
    float scale = 1.f;
    std::string input;
    bool inputLikeSetting = false;  // given before --, with an = in it
    StartingArguments start;
};

// Starting arguments are tried first at each position, so settings and state options are taken
// before the editor's own ones. Before "--" an input must not begin with '-'; after "--" the first
// argument is the input whatever it looks like, and any further one is an error. --png and --scale
// without a following value fall through to the unknown-argument error.
bool parseOptions(const std::vector<std::string>& args,
                  const std::vector<AudioUnitInstance::Parameter>& parameters, EditorOptions& options,
                  std::string& error) {
    bool scaleGiven = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && takeStartingArgument(args, i, parameters, options.start)) continue;
        if (optionsEnded && options.input.empty()) {
            options.input = a;
        } else if (optionsEnded) {
            error = "unknown argument '" + a + "'";
            return false;
        } else if (a == "--png" && i + 1 < args.size()) {
            options.png = args[++i];
        } else if (a == "--scale" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            char* end = nullptr;
            double s = std::strtod(text.c_str(), &end);
            // The whole text must be read as a number: "1.5x" stops at 'x' and is refused, as are
            // "inf", "nan", 0 and negatives.
            if (end == text.c_str() || *end != '\0' || !std::isfinite(s) || !(s > 0.0)) {
                error = "the scale must be a number above 0: " + text;
                return false;
            }
            options.scale = static_cast<float>(s);
            scaleGiven = true;
        } else if (!a.empty() && a[0] != '-' && options.input.empty()) {
            options.input = a;
            options.inputLikeSetting = a.find('=') != std::string::npos;
        } else {
            error = "unknown argument '" + a + "'";
            return false;
        }
    }
    // A scale only changes how the picture is drawn, so it is refused without --png.
    if (options.png.empty() && scaleGiven) {
        error = "--scale goes with --png";
        return false;
    }
    return true;
}

// Plays the input in a loop through the unit on its own thread, paced by the clock as a sound device would
// pace it; the output goes nowhere. The render call allocates nothing once the unit is prepared.
class LoopPlayer {
  public:
    // The input is held by reference and must outlive the player.
    LoopPlayer(AudioUnitInstance& unit, const AudioData& input) : mUnit(unit), mInput(input) {}
    ~LoopPlayer() { stop(); }

    // Buffers are sized before the thread starts, so the thread sees them ready and the loop
    // allocates nothing.
    void start() {
        mLeft.assign(kEditorBlock, 0.f);
        mRight.assign(kEditorBlock, 0.f);
        mBlockIn.assign(static_cast<size_t>(mInput.channelCount()), std::vector<float>(kEditorBlock, 0.f));
        mThread = std::thread([this] { run(); });
    }

    // Safe to call more than once, and before start, since only a joinable thread is joined.
    void stop() {
        mRunning.store(false, std::memory_order_relaxed);  // a lone flag; the join orders the rest
        if (mThread.joinable()) mThread.join();
    }

  private:
    void run() {
        // Input and output pointers are fixed once; each block refills the same buffers.
        const size_t frames = mInput.frames();
        std::vector<const float*> inputs;
        for (auto& channel : mBlockIn) inputs.push_back(channel.data());
        const std::vector<float*> outputs{mLeft.data(), mRight.data()};
        const auto blockTime = std::chrono::duration<double>(kEditorBlock / mInput.sampleRate);
        auto next = std::chrono::steady_clock::now();
        size_t position = 0;
        while (mRunning.load(std::memory_order_relaxed)) {
            // Reads wrap around the input's end so it loops seamlessly; an empty input feeds
            // silence.
            for (size_t c = 0; c < mBlockIn.size(); ++c)
                for (size_t i = 0; i < kEditorBlock; ++i)
                    mBlockIn[c][i] = frames ? mInput.channels[c][(position + i) % frames] : 0.f;
            position = frames ? (position + kEditorBlock) % frames : 0;
            mUnit.render(inputs, outputs, kEditorBlock);
            // Deadlines advance from the previous deadline rather than from now, so a late block
            // does not shift the rest. At 48000 Hz each block of 512 is about 10.7 ms.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime);
            std::this_thread::sleep_until(next);
        }
    }

    AudioUnitInstance& mUnit;
    const AudioData& mInput;
    std::vector<std::vector<float>> mBlockIn;
    std::vector<float> mLeft;
    std::vector<float> mRight;
    std::atomic<bool> mRunning{true};
    std::thread mThread;
};

// Asks the plug-in itself, so a window closed by the user is seen here.
bool editorIsOpen(AudioUnitInstance& unit) {
    AUEditorWindow window{};
    return unit.get(kAudioUnitProperty_EditorWindow, window) == noErr && window.open != 0;
}

bool readInput(const std::string& path, AudioData& input, std::ostream& err) {
    std::string error;
    if (!readAudioFile(path, input, error)) {
        err << "ombrithal-host: " << error << "\n";
        return false;
    }
    // Only mono or stereo inputs match the stream formats set later.
    if (input.channelCount() < 1 || input.channelCount() > 2) {
        err << "ombrithal-host: the input must be mono or stereo\n";
        return false;
    }
    return true;
}

// The end of the input's loudest stretch of kAnalysedFrames (the whole input when shorter).
size_t loudestStretchEnd(const AudioData& input) {
    // Slides a window of kAnalysedFrames over per-frame energy summed across channels. The window
    // starts on frames 0 to 16383; each later frame adds its energy and drops the one leaving. The
    // end returned is one past the window's last frame. Strict > keeps the earliest of equally
    // loud stretches.
    const size_t frames = input.frames();
    if (frames <= kAnalysedFrames) return frames;
    auto energyAt = [&](size_t i) {
        double e = 0.0;
        for (const auto& channel : input.channels) e += double(channel[i]) * double(channel[i]);
        return e;
    };
    double window = 0.0;
    for (size_t i = 0; i < kAnalysedFrames; ++i) window += energyAt(i);
    double loudest = window;
    size_t end = kAnalysedFrames;
    for (size_t i = kAnalysedFrames; i < frames; ++i) {
        window += energyAt(i) - energyAt(i - kAnalysedFrames);
        if (window > loudest) {
            loudest = window;
            end = i + 1;
        }
    }
    return end;
}

// Plays the input through the unit offline up to the end of its loudest stretch, with the editor open
// (windowless) for that stretch only, so the analyser is left holding it for the display to take when the
// editor is drawn.
bool playIntoAnalyser(AudioUnitInstance& unit, const AudioData& input, std::ostream& err) {
    // Offline rendering is asked for before initialize, along with the formats and block size, so
    // the unit is prepared for it from the start.
    if (unit.setStreamFormat(input.channelCount(), 2, input.sampleRate) != noErr ||
        unit.setMaximumFrames(kEditorBlock) != noErr ||
        unit.set(kAudioUnitProperty_OfflineRender, uint32_t{1}) != noErr || unit.initialize() != noErr) {
        err << "ombrithal-host: the plug-in could not be prepared\n";
        return false;
    }
    unit.setMusicalTime(kDefaultTempo, kDefaultMeterNumerator, kDefaultMeterDenominator);
    std::vector<float> left(kEditorBlock), right(kEditorBlock);
    const std::vector<float*> outputs{left.data(), right.data()};
    const size_t end = loudestStretchEnd(input);
    // Frames before this render with the editor closed; an input no longer than kAnalysedFrames
    // starts at 0 and opens the editor at once.
    const size_t analysedFrom = end > kAnalysedFrames ? end - kAnalysedFrames : 0;
    bool opened = false;
    for (size_t at = 0; at < end;) {
        if (!opened && at >= analysedFrom) {
            AUEditorWindow open{nullptr, 1};
            if (unit.set(kAudioUnitProperty_EditorWindow, open) != noErr) break;
            opened = true;
        }
        // Until the editor opens, blocks stop exactly at analysedFrom. With analysedFrom 3616 and
        // blocks of 512, seven full blocks reach 3584, then one of 32 lands on it.
        const size_t limit = opened ? end : analysedFrom;
        const auto n = static_cast<uint32_t>(std::min<size_t>(kEditorBlock, limit - at));
        std::vector<const float*> inputs;
        // The unit pulls n frames from these offsets, one pointer per input channel, as set in the
        // stream format.
        for (const auto& channel : input.channels) inputs.push_back(channel.data() + at);
        if (unit.render(inputs, outputs, n) != noErr) {
            err << "ombrithal-host: the plug-in could not render the input\n";
            return false;
        }
        at += n;
    }
    // The editor is closed whatever happened above, so its analyser keeps only what it was given.
    AUEditorWindow close{nullptr, 0};
    unit.set(kAudioUnitProperty_EditorWindow, close);
    return true;
}

int snapshot(AudioUnitInstance& unit, const EditorOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.input.empty()) {
        AudioData input;
        if (!readInput(options.input, input, err) || !playIntoAnalyser(unit, input, err)) return 1;
    }
    float drawnScale = options.scale;
    // drawnScale starts at the requested scale and receives the scale the plug-in actually drew
    // at.
    AUEditorSnapshot request{options.png.c_str(), options.scale, &drawnScale};
    OSStatus status = unit.set(kAudioUnitProperty_EditorSnapshot, request);
    if (status != noErr) {
        err << "ombrithal-host: the editor could not be drawn into " << options.png << " (status " << status
            << ")\n";
        return 1;
    }
    constexpr float kScaleTolerance = 0.001f;
    // The tolerance is relative: a scale of 2 allows a difference of 0.002 before warning. The
    // picture is still written, so the command succeeds.
    if (std::fabs(drawnScale - options.scale) > kScaleTolerance * options.scale)
        err << "ombrithal-host editor: scale " << options.scale << " is beyond the editor's limits; drawn at "
            << drawnScale << "\n";
    // On success the path of the written picture is the only standard output.
    out << options.png << "\n";
    return 0;
}

// The input is read before GTK starts, so a bad file is reported even where there is no display.
int window(AudioUnitInstance& unit, const EditorOptions& options, std::ostream& err) {
    AudioData input;
    if (!options.input.empty()) {
        if (!readInput(options.input, input, err)) return 1;
    } else {
        input = dryPhrase(kDefaultSampleRate);
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        err << "ombrithal-host: no display to open the editor on (use --png to draw it into a file)\n";
        return 1;
    }
    if (unit.setStreamFormat(input.channelCount(), 2, input.sampleRate) != noErr ||
        unit.setMaximumFrames(kEditorBlock) != noErr || unit.initialize() != noErr) {
        err << "ombrithal-host: the plug-in could not be prepared\n";
        return 1;
    }
    unit.setMusicalTime(kDefaultTempo, kDefaultMeterNumerator, kDefaultMeterDenominator);
    AUEditorWindow open{nullptr, 1};
    // Both the set and a read-back must show the editor open; a plug-in that accepts the set but
    // stays closed counts as having none.
    if (unit.set(kAudioUnitProperty_EditorWindow, open) != noErr || !editorIsOpen(unit)) {
        err << "ombrithal-host: the plug-in has no editor\n";
        return 1;
    }

    // Rendering starts only once the editor is open, and runs on its own thread while this thread
    // runs the main loop.
    LoopPlayer player(unit, input);
    player.start();
    // Lives on this stack frame; every source that points at it is removed before the function
    // returns.
    struct Loop {
        AudioUnitInstance& unit;
        GMainLoop* loop;
    } loop{unit, g_main_loop_new(nullptr, FALSE)};
    // The plug-in's timers run from the main loop; the editor closing ends the loop.
    guint idle = g_timeout_add(
        kIdleIntervalMs,
        [](gpointer data) -> gboolean {
            // Timers get their turn before the check, so a close the plug-in makes during idle
            // ends the loop on this tick.
            auto* l = static_cast<Loop*>(data);
            l->unit.idle();
            if (!editorIsOpen(l->unit)) {
                g_main_loop_quit(l->loop);
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        &loop);
    // Interrupting the host closes the editor as the window's close button would.
    auto quit = [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        // The handler stays installed until it is removed explicitly after the loop.
        return G_SOURCE_CONTINUE;
    };
    guint onInterrupt = g_unix_signal_add(SIGINT, quit, loop.loop);
    guint onTerminate = g_unix_signal_add(SIGTERM, quit, loop.loop);
    g_main_loop_run(loop.loop);
    g_source_remove(onInterrupt);
    g_source_remove(onTerminate);
    // When the editor closed, the timeout already removed itself by returning G_SOURCE_REMOVE.
    // Only a loop ended by a signal leaves it to remove here.
    if (editorIsOpen(unit)) g_source_remove(idle);
    g_main_loop_unref(loop.loop);
    // Rendering stops before the editor closes and the unit is uninitialized, so no render
    // overlaps them.
    player.stop();
    AUEditorWindow close{nullptr, 0};
    unit.set(kAudioUnitProperty_EditorWindow, close);
    unit.uninitialize();
    return 0;
}

}  // namespace

// Exit status 2 is for unusable arguments, 1 for every other failure, otherwise the chosen path's
// result.
int editorCommand(const std::string& pluginPath, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err) {
    std::string error;
    OpenPlugin plugin;
    if (!openPlugin(pluginPath, plugin, error)) {
        err << "ombrithal-host: " << error << "\n";
        return 1;
    }
    auto& unit = plugin.unit;
    EditorOptions options;
    if (!parseOptions(args, unit->parameters(), options, error)) {
        err << "ombrithal-host editor: " << error << "\n";
        // Each early return releases the instance first, as the last one does, so it closes while
        // the library is still loaded.
        unit.reset();
        return 2;
    }
    // An input that contains '=' and names no file was most likely a mistyped setting, so the
    // message explains the setting.
    if (options.inputLikeSetting && !std::filesystem::exists(options.input)) {
        err << "ombrithal-host editor: " << misspeltSettingText(options.input, unit->parameters()) << "\n";
        unit.reset();
        return 1;
    }
    std::vector<ParameterSetting> settings;
    std::vector<uint8_t> state;
    const std::optional<std::filesystem::path>& statePath = options.start.statePath;
    // Steps run in order and stop at the first failure, which leaves its reason in error. The
    // starting point is applied only after the settings, the state file and the time check have
    // all passed.
    if (!parseParameterSettings(options.start.settingTexts, *unit, settings, error) ||
        (statePath && !readStateFile(*statePath, state, error)) ||
        !refuseTimes(settings, "the editor", error) ||
        !applyStartingPoint(*unit, statePath ? &state : nullptr, settings, error)) {
        err << "ombrithal-host editor: " << error << "\n";
        unit.reset();
        return 1;
    }
    // A --png path draws a picture; without one the editor opens in a window.
    int result = options.png.empty() ? window(*unit, options, err) : snapshot(*unit, options, out, err);
    unit.reset();  // close before the library goes
    return result;
}

}  // namespace ombrithal::host
