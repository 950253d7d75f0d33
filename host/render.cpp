/*
 * Drives the plug-in from the command line. renderCommand parses the arguments, opens the library
 * and unit through openPlugin, reads the input audio and an optional state, and passes them to
 * renderThrough. renderThrough sets the unit's format, transport and starting values, then pulls
 * audio one host block at a time and cuts the tail once it stays below the floor. Timed settings
 * go through an Automation helper thread while the render thread waits, so each one lands on its
 * exact frame. stateCommand writes the class-info "data" bytes of a freshly set-up unit, and
 * phraseCommand writes the dry phrase.
 */
#include "host/render.hpp"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "host/dry_phrase.hpp"
#include "host/output_file.hpp"
#include "host/plugin_library.hpp"
#include "platform/audiounit/class_info.hpp"

namespace ombrithal::host {

namespace {

// The output must stay quiet for this many seconds past both the input's end and the last loud
// frame before rendering stops; at 48 kHz that is ceil(1.5 × 48000) = 72000 frames.
constexpr double kQuietSecondsToStop = 1.5;  // comfortably longer than the longest pre-delay (1 s)
// 1 << 20 bytes; readBytes refuses anything larger, but only after it has read the whole file.
constexpr std::size_t kLargestStateFile = 1 << 20;
// A progress line also needs stderr to be a terminal; shorter inputs render without one.
constexpr double kProgressAfterSeconds = 10.0;  // of input, before a progress line is worth showing

// sizeof counts the terminating null, so readStateFile compares one byte fewer than sizeof gives.
constexpr char kStateTag[] = "1SMO";  // how every state the plug-in writes begins

// The whole text must parse: "12" gives 12, while "12x", "" and "0" fail. A partial parse has
// already written `value` when false comes back.
bool positiveInt(const std::string& text, int& value) {
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failure == std::errc{} && end == text.data() + text.size() && value > 0;
}

// The same whole-text rule holds for doubles, and non-finite results are also refused: "44100" and
// "1e3" pass, while "inf", "-1" and "0" fail.
bool positiveNumber(const std::string& text, double& value) {
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failure == std::errc{} && end == text.data() + text.size() && std::isfinite(value) && value > 0.0;
}

// The host's automation thread: it sets a parameter when the render reaches the point's time, and the render
// waits until it has, so the point lands exactly there.
class Automation {
  public:
    // `worker` is the last member, so the thread that runs run() starts only after the mutex, the
    // flags and `unit` are built.
    explicit Automation(AudioUnitInstance& unit) : unit(unit), worker([this] { run(); }) {}
    // quit is set under the lock so run() cannot miss the wake-up between its check and its wait.
    // join keeps the members alive until the thread has left run().
    ~Automation() {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        changed.notify_all();
        worker.join();
    }
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    // False with a message when the point's value cannot be read or set.
    bool apply(const ParameterSetting& point, std::string& error) {
        std::unique_lock lock(mutex);
        job = &point;
        done = false;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
        error = failure;
        return failure.empty();
    }

  private:
    // Quit is checked before a job, so a shutdown ends the loop even if a job is pending. The lock
    // is released around the unit calls and taken again to publish the result.
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return quit || job != nullptr; });
            if (quit) return;
            // exchange clears `job`, so the wait predicate does not fire again for the same point.
            const ParameterSetting& point = *std::exchange(job, nullptr);
            lock.unlock();
            // A value with a unit is read now, for the settings in force at the point's time.
            std::string why;
            AudioUnitParameterValue value = 0.0f;
            // setParameter runs only when settingValue succeeds; either way `failure` becomes
            // whatever `why` then holds.
            if (settingValue(unit, point, value, why)) {
                if (const OSStatus status = unit.setParameter(point.id, value); status != noErr)
                    why = "\"" + point.text + "\": " + statusText("setting the parameter", status);
            }
            lock.lock();
            // `why` starts empty for each job, so a failure from an earlier point never carries
            // over to a later one.
            failure = why;
            done = true;
            changed.notify_all();
        }
    }

    AudioUnitInstance& unit;
    std::mutex mutex;
    std::condition_variable changed;
    // The point waiting for the worker; null while none is pending.
    const ParameterSetting* job = nullptr;
    // Cleared by apply, set by the worker once the point has been handled.
    bool done = false;
    bool quit = false;
    std::string failure;
    std::thread worker;  // last: starts once everything above exists
};

// Rewrites one terminal line with \r, only when the whole percentage changes. `shown` tells the
// caller to end that line afterwards.
struct Progress {
    bool shown = false;
    int lastPercent = -1;
    void operator()(std::ostream& err, double fraction) {
        // A fraction of 0.237 gives 23; values outside 0..1 print as 0 or 100.
        const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
        if (percent == lastPercent) return;
        lastPercent = percent;
        shown = true;
        err << "\rrendering " << percent << "%" << std::flush;
    }
};

}  // namespace

// The library is stored first and the unit after it. OpenPlugin declares `unit` after `library`,
// so the unit is destroyed first. On failure `plugin` may already hold the library.
bool openPlugin(const std::string& path, OpenPlugin& plugin, std::string& error) {
    plugin.library = PluginLibrary::load(path, error);
    if (!plugin.library) return false;
    const AudioComponentFactoryFunction factory = plugin.library->factory("Ombrithal");
    if (!factory) {
        error = path + " is not the Ombrithal plug-in (it has no Ombrithal_Factory)";
        return false;
    }
    OSStatus status = noErr;
    plugin.unit = AudioUnitInstance::open(factory, status);
    if (!plugin.unit) {
        error = "the plug-in " + path + " could not be opened (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool renderThrough(AudioUnitInstance& unit, const AudioData& input, const RenderSettings& settings,
                   AudioData& output, std::string& error) {
    const int inChannels = input.channelCount();
    if (inChannels < 1 || inChannels > 2) {
        error = "the input has " + std::to_string(inChannels) + " channels; mono and stereo are rendered";
        return false;
    }
    if (settings.block < 1) {
        error = "the block must be 1 frame or more";
        return false;
    }
    // --rate changes only the rate the unit runs at, and the samples are used as they are. 96000
    // frames at --rate 48000 count as 2 s, whatever rate the file states.
    const double rate = settings.sampleRate.value_or(input.sampleRate);
    const std::size_t frames = input.frames();
    const double seconds = static_cast<double>(frames) / rate;
    for (const ParameterSetting& s : settings.settings) {
        // A point later than the input's end is refused before the unit is touched; a point
        // exactly at the end passes this check.
        if (s.atSeconds && *s.atSeconds > seconds) {
            error = "\"" + s.text + "\": the input lasts " + std::to_string(seconds) + " s";
            return false;
        }
    }

    // The output is stereo for mono and stereo input alike.
    constexpr int kOutChannels = 2;
    if (OSStatus s = unit.setStreamFormat(inChannels, kOutChannels, rate); s != noErr) {
        error = statusText("setting the stream format", s);
        return false;
    }
    if (OSStatus s = unit.set(kAudioUnitProperty_OfflineRender, uint32_t{1}); s != noErr) {
        error = statusText("switching to offline rendering", s);
        return false;
    }
    if (OSStatus s = unit.setMusicalTime(settings.tempo, static_cast<float>(settings.meterNumerator),
                                         static_cast<uint32_t>(settings.meterDenominator));
        s != noErr) {
        error = statusText("stating the tempo", s);
        return false;
    }
    // The state and the settings of the start go in before the unit prepares, so its first impulse is
    // already theirs.
    if (!applyStartingPoint(unit, settings.state ? &*settings.state : nullptr, settings.settings, error))
        return false;
    // These pointers refer into settings.settings, which is const here, so they stay valid for the
    // whole render.
    std::vector<const ParameterSetting*> points;  // automation, in time order
    for (const ParameterSetting& s : settings.settings) {
        if (s.atSeconds) points.push_back(&s);
    }
    // At one time, values with a unit come last, so they are read for the other points made there.
    std::stable_sort(points.begin(), points.end(), [](const ParameterSetting* a, const ParameterSetting* b) {
        return std::pair(*a->atSeconds, !a->valueText.empty()) <
               std::pair(*b->atSeconds, !b->valueText.empty());
    });
    // Rounded to the nearest frame: 0.5 s at 44100 Hz gives frame 22050, and 1/3 s gives 14700.
    auto frameOf = [&](const ParameterSetting* s) {
        return static_cast<std::size_t>(std::llround(*s->atSeconds * rate));
    };

    // Maximum frames, initialize and reset come in this order, after every property and starting
    // value above has been set.
    if (OSStatus s = unit.setMaximumFrames(kRenderMaximumFrames); s != noErr) {
        error = statusText("setting the maximum frames", s);
        return false;
    }
    if (OSStatus s = unit.initialize(); s != noErr) {
        error = statusText("initialising the plug-in", s);
        return false;
    }
    if (OSStatus s = unit.reset(); s != noErr) {
        error = statusText("preparing the plug-in", s);
        return false;
    }
    // Built only after the unit is ready. Its destructor joins the thread on every return below,
    // including the error returns.
    Automation automation(unit);
    std::size_t nextPoint = 0;
    // A unit that reports no tail gives 0, and the render then ends with the input.
    const std::size_t tail = unit.tailSamples().value_or(0);
    const auto quietToStop = static_cast<std::size_t>(std::ceil(kQuietSecondsToStop * rate));
    // -96 dB is 10^(-96/20), about 1.58e-5 in linear amplitude.
    const float floor = static_cast<float>(std::pow(10.0, kTailFloorDb / 20.0));

    output = AudioData{};
    output.sampleRate = rate;
    output.format = input.format;
    output.channels.assign(kOutChannels, {});
    for (auto& c : output.channels)
        c.reserve(frames + std::min<std::size_t>(tail, 10 * static_cast<std::size_t>(rate)));

    // The scratch buffers never resize, so the pointer arrays taken below stay valid for every
    // render call.
    std::vector<std::vector<float>> in(static_cast<std::size_t>(inChannels),
                                       std::vector<float>(kRenderMaximumFrames));
    std::vector<std::vector<float>> out(kOutChannels, std::vector<float>(kRenderMaximumFrames));
    std::vector<const float*> inPointers(in.size());
    std::vector<float*> outPointers(out.size());
    for (std::size_t c = 0; c < in.size(); ++c) inPointers[c] = in[c].data();
    for (std::size_t c = 0; c < out.size(); ++c) outPointers[c] = out[c].data();

    // end is the most that is rendered; the quiet test below usually stops earlier.
    const std::size_t end = frames + tail;
    std::size_t position = 0;
    std::size_t lastLoud = 0;  // one past the last frame above the floor
    const auto block = static_cast<std::size_t>(settings.block);
    // Each outer pass is one host block. The inner loop splits it at kRenderMaximumFrames and at
    // automation points.
    while (position < end) {
        const std::size_t blockEnd = std::min(end, position + block);
        while (position < blockEnd) {
            // Every point due at or before this frame is set, waiting for the worker each time,
            // before the next render call.
            for (; nextPoint < points.size() && frameOf(points[nextPoint]) <= position; ++nextPoint) {
                if (!automation.apply(*points[nextPoint], error)) return false;
            }
            // Cutting at the next point starts a new render call there: with a block of 512,
            // position 1000 and the next point at frame 1100, n is 100. The loop above leaves that
            // point strictly after `position`, so the subtraction cannot wrap.
            std::size_t n = std::min<std::size_t>(blockEnd - position, kRenderMaximumFrames);
            if (nextPoint < points.size()) n = std::min(n, frameOf(points[nextPoint]) - position);
            for (int c = 0; c < inChannels; ++c) {
                const auto& source = input.channels[static_cast<std::size_t>(c)];
                auto& dest = in[static_cast<std::size_t>(c)];
                // Past the input, zeros are fed in so the unit can play out its tail.
                for (std::size_t i = 0; i < n; ++i)
                    dest[i] = position + i < frames ? source[position + i] : 0.0f;
            }
            if (OSStatus s = unit.render(inPointers, outPointers, static_cast<uint32_t>(n)); s != noErr) {
                error = statusText("rendering", s);
                return false;
            }
            for (std::size_t c = 0; c < out.size(); ++c) {
                for (std::size_t i = 0; i < n; ++i) {
                    const float x = out[c][i];
                    // Any channel above the floor moves lastLoud to one past that frame.
                    if (std::fabs(x) > floor) lastLoud = std::max(lastLoud, position + i + 1);
                    output.channels[c].push_back(x);
                }
            }
            position += n;
        }
        if (settings.progress)
            settings.progress(std::min(1.0, static_cast<double>(position) / static_cast<double>(frames + 1)));
        // The check runs only at host-block boundaries. With 96000 input frames, lastLoud 150000
        // and 72000 quiet frames, rendering stops at the first boundary at or after 222000.
        if (position >= frames && position >= std::max(lastLoud, frames) + quietToStop) break;
    }
    // Never shorter than the input; only the quiet after the last loud frame is dropped. min keeps
    // resize from growing a channel.
    const std::size_t keep = std::max(frames, lastLoud);
    for (auto& c : output.channels) c.resize(std::min(keep, c.size()));
    return true;
}

bool readBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code ec;
    // The error_code overload does not throw. A failed status other than a missing file shows up
    // as a type other than regular and is reported as "not a file".
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        error = "cannot read " + path.string() + ": the file does not exist";
        return false;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        error = "cannot read " + path.string() + ": not a file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), {});
    // Reaching the end of the file is expected; any other stream failure, including a failed open,
    // is an error.
    if (!file.good() && !file.eof()) {
        error = "cannot read " + path.string();
        return false;
    }
    if (bytes.size() > kLargestStateFile) {
        error = path.string() + " is too large for a state";
        return false;
    }
    return true;
}

bool readStateFile(const std::filesystem::path& path, std::vector<uint8_t>& state, std::string& error) {
    if (!readBytes(path, state, error)) return false;
    constexpr std::size_t kTagBytes = sizeof kStateTag - 1;
    // Files shorter than the tag are refused before any bytes are compared; deeper checks are left
    // to the plug-in.
    if (state.size() < kTagBytes || !std::equal(kStateTag, kStateTag + kTagBytes, state.begin())) {
        error = path.string() + " is not an Ombrithal state (ombrithal-host state save writes one)";
        return false;
    }
    return true;
}

namespace {

constexpr const char* kRenderUsage =
    "usage: ombrithal-host render IN OUT [Name=value[@seconds] ...] [--state FILE] [--block N] [--rate R]\n"
    "                             [--tempo BPM] [--meter N/D] [--]\n"
    "  Name=value          a parameter as `ombrithal-host params` names it: a number, one of its texts, or "
    "a\n"
    "                      number with its unit as the editor takes it (Decay=2s, Pre-delay=20ms, "
    "Output=-3dB)\n"
    "  Name=value@seconds  automation: set at that time of the input\n"
    "  --state FILE        start from a state `ombrithal-host state save` wrote\n"
    "  --block N           host block in frames (default 512)\n"
    "  --rate R            run at R Hz, taking the input's samples as they are (no resampling)\n"
    "  --tempo BPM         the tempo Sync follows (default 120)\n"
    "  --meter N/D         the time signature Sync counts bars in (default 4/4)\n"
    "  --                  what follows is IN and OUT, even with an = in a name\n"
    "An argument is a setting only when the text before its = names a parameter; anything else is a file.\n";

// "6/8" gives 6 and 8; "3/", "/4" and "3/4/4" fail because each part must parse whole.
bool meter(const std::string& text, int& numerator, int& denominator) {
    const auto slash = text.find('/');
    return slash != std::string::npos && positiveInt(text.substr(0, slash), numerator) &&
           positiveInt(text.substr(slash + 1), denominator);
}

// These samples are only counted and reported; the render goes ahead with them.
std::size_t nonFiniteSamples(const AudioData& audio) {
    std::size_t count = 0;
    for (const auto& channel : audio.channels)
        count += static_cast<std::size_t>(
            std::count_if(channel.begin(), channel.end(), [](float x) { return !std::isfinite(x); }));
    return count;
}

}  // namespace

int renderCommand(const std::string& pluginPath, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err) {
    // --help counts only before "--", so after it the word is taken as a file name.
    const auto optionsEnd = std::find(args.begin(), args.end(), "--");
    if (std::find(args.begin(), optionsEnd, "--help") != optionsEnd) {
        out << kRenderUsage;
        return 0;
    }
    std::string error;
    OpenPlugin plugin;
    // The plug-in is opened before parsing because setting names are matched against its
    // parameters.
    if (!openPlugin(pluginPath, plugin, error)) {
        err << "ombrithal-host render: " << error << "\n";
        return 1;
    }
    const auto parameters = plugin.unit->parameters();
    // Usage errors exit with 2; failures while reading, rendering or writing exit with 1.
    auto refuse = [&](const std::string& why) {
        err << "ombrithal-host render: " << why << "\n";
        return 2;
    };

    std::vector<std::string> files;
    StartingArguments start;
    RenderSettings settings;
    bool optionsEnded = false;
    std::vector<std::string> likeSettings;  // file arguments before -- that look like Name=value
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded) {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (takeStartingArgument(args, i, parameters, start)) continue;
        // Each option checks hasValue before ++i, so an option at the very end is refused instead
        // of reading past args.
        const bool hasValue = i + 1 < args.size();
        if (a == "--block") {
            if (!hasValue || !positiveInt(args[++i], settings.block))
                return refuse("--block takes a whole number of frames, 1 or more");
        } else if (a == "--rate") {
            double rate = 0.0;
            if (!hasValue || !positiveNumber(args[++i], rate))
                return refuse("--rate takes a sample rate in Hz above 0");
            settings.sampleRate = rate;
        } else if (a == "--tempo") {
            if (!hasValue || !positiveNumber(args[++i], settings.tempo))
                return refuse("--tempo takes beats per minute above 0");
        } else if (a == "--meter") {
            if (!hasValue || !meter(args[++i], settings.meterNumerator, settings.meterDenominator))
                return refuse("--meter takes a time signature such as 3/4 or 6/8");
        } else if (a == "--state") {
            // --state reaches here only when takeStartingArgument did not take it.
            return refuse("--state takes a state file");
        } else if (a.rfind("--", 0) == 0) {
            return refuse("unknown option '" + a + "'\n" + kRenderUsage);
        } else {
            // An argument with = that is not a setting still counts as a file, but is remembered
            // for the misspelling check below.
            if (a.find('=') != std::string::npos) likeSettings.push_back(a);
            files.push_back(a);
        }
    }
    // One argument too many, or an input that is not there, is most likely a setting with a misspelt name.
    const bool inputLikeSetting = !files.empty() && !likeSettings.empty() &&
                                  likeSettings.front() == files[0] && !std::filesystem::exists(files[0]);
    if ((files.size() > 2 && !likeSettings.empty()) || inputLikeSetting)
        return refuse(misspeltSettingText(likeSettings.front(), parameters));
    if (files.size() > 2) return refuse("unknown argument '" + files[2] + "'\n" + kRenderUsage);
    if (files.size() != 2) {
        err << kRenderUsage;
        return 2;
    }
    const std::filesystem::path inPath = files[0], outPath = files[1];
    // The output name is checked before any reading or rendering, so a bad name fails quickly.
    if (!outputFormatFor(outPath, 0, 2, error)) return refuse(error);

    AudioData input, output;
    std::vector<uint8_t> state;
    // Short-circuiting keeps this order: settings, then the state file, then the input. The first
    // failure's message is the one reported.
    const bool ready = parseParameterSettings(start.settingTexts, *plugin.unit, settings.settings, error) &&
                       (!start.statePath || readStateFile(*start.statePath, state, error)) &&
                       readAudioFile(inPath, input, error);
    if (!ready) {
        err << "ombrithal-host render: " << error << "\n";
        return 1;
    }
    if (start.statePath) settings.state = state;
    if (const std::size_t bad = nonFiniteSamples(input))
        err << "ombrithal-host render: " << bad << " input sample" << (bad == 1 ? " is" : "s are")
            << " not a finite number (NaN or infinite)\n";

    Progress progress;
    // Measured at the rate the unit will run at, the same way renderThrough measures it.
    const double seconds =
        static_cast<double>(input.frames()) / settings.sampleRate.value_or(input.sampleRate);
    // The lambda captures `progress` and `err` by reference; both outlive renderThrough.
    if (isatty(STDERR_FILENO) && seconds > kProgressAfterSeconds)
        settings.progress = [&](double fraction) { progress(err, fraction); };
    const bool rendered = renderThrough(*plugin.unit, input, settings, output, error);
    // Ends the line that the \r updates kept rewriting.
    if (progress.shown) err << "\n";
    // The unit is closed here, before the file is written; the library stays loaded until `plugin`
    // goes out of scope.
    plugin.unit.reset();
    if (!rendered) {
        err << "ombrithal-host render: " << error << "\n";
        return 1;
    }
    // Asked again now that the real channel count (stereo) and the input's format are known.
    const int format = outputFormatFor(outPath, input.format, output.channelCount(), error);
    if (!format || !writeAudioFile(outPath, output, format, error)) {
        err << "ombrithal-host render: " << error << "\n";
        return 1;
    }
    reportStream(outPath, out, err) << "wrote " << outPath.string() << " (" << output.frames() << " frames, "
                                    << static_cast<double>(output.frames()) / output.sampleRate << " s)\n";
    return 0;
}

int stateCommand(const std::string& pluginPath, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
    // "save" and FILE are both required; any later arguments are settings.
    if (args.size() < 2 || args[0] != "save") {
        err << "usage: ombrithal-host state save FILE [Name=value ...]\n";
        return 2;
    }
    const std::filesystem::path path = args[1];
    const std::vector<std::string> texts(args.begin() + 2, args.end());
    std::string error;
    OpenPlugin plugin;
    std::vector<ParameterSetting> settings;
    if (!openPlugin(pluginPath, plugin, error) ||
        !parseParameterSettings(texts, *plugin.unit, settings, error)) {
        err << "ombrithal-host state: " << error << "\n";
        return 1;
    }
    // A saved state has no time, so timed settings are refused. The settings are applied with no
    // earlier state.
    if (!refuseTimes(settings, "a saved state", error) ||
        !applyStartingPoint(*plugin.unit, nullptr, settings, error)) {
        err << "ombrithal-host state: " << error << "\n";
        return 1;
    }
    const auto bytes = plugin.unit->classInfo();
    // A missing class info, a failed decode or a missing "data" entry all end in the same "no
    // state" message.
    const auto info = bytes ? audiounit::ClassInfo::decode(bytes->data(), bytes->size()) : std::nullopt;
    const std::vector<uint8_t>* data = info ? info->data("data") : nullptr;
    if (!data) {
        err << "ombrithal-host state: the plug-in gave no state\n";
        return 1;
    }
    if (!writeOutputFile(path, *data, error)) {
        err << "ombrithal-host state: " << error << "\n";
        return 1;
    }
    reportStream(path, out, err) << "wrote " << path.string() << " (" << data->size() << " bytes)\n";
    return 0;
}

int phraseCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "usage: ombrithal-host phrase FILE\n";
        return 2;
    }
    const std::filesystem::path path = args[0];
    std::string error;
    const AudioData phrase = dryPhrase();
    // Float WAV is passed as the format to use when the name does not give another.
    const int format = outputFormatFor(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, phrase.channelCount(), error);
    if (!format || !writeAudioFile(path, phrase, format, error)) {
        err << "ombrithal-host phrase: " << error << "\n";
        return 1;
    }
    reportStream(path, out, err) << "wrote " << path.string() << "\n";
    return 0;
}

}  // namespace ombrithal::host
