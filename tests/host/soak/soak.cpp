/*
 * Drives a whole soak run. run repeats sessions until the deadline. Each session opens a unit,
 * prepares it with a random stream and plays it while Playback, Automation and sometimes
 * HostThreadRestores threads work on it, and the main thread makes host calls through hostStep.
 * Between sessions, quickCycles opens and closes units with little or no playing, including
 * through the component entry point. After every close, the thread count is compared with the
 * count taken before the first open, and at the end memory may not have grown much past its
 * half-way reading. Saved states, the reference tail and whether closes during a build are quick
 * all carry across sessions.
 */
#include "tests/host/soak/soak.hpp"

#include <cmath>
#include <sstream>
#include <thread>

#include "platform/audiounit/class_info.hpp"
#include "support/process_probes.hpp"
#include "tests/host/soak/automation.hpp"
#include "tests/host/soak/damaged_state.hpp"
#include "tests/host/soak/host_thread_restores.hpp"

namespace ombrithal::soak {

namespace {

using host::AudioUnitInstance;
using testing::allocatedBytes;
using testing::threadCount;

// Playing time per session is drawn uniformly between these two bounds, and cut short by the run's
// deadline.
constexpr double kShortestSession = 0.4;  // seconds of playing per unit
constexpr double kLongestSession = 2.5;
// Chance that a session asks for the longest reverb just before it closes. It is applied only
// while such closes stay quick.
constexpr double kCloseDuringBuild = 0.3;  // sessions that end while a long reverb builds
// A close during a build that takes longer than this waited for the build: it is not repeated, so a run
// stays near its time whether or not builds are abandoned when the unit closes.
constexpr std::uint64_t kQuickCloseMicros = 500'000;
// Chance that a unit is prepared with offline rendering switched on.
constexpr double kOfflineShare = 0.15;
// Sessions in which the editor opens and closes over and over while a host thread restores states.
constexpr double kEditorSessionShare = 0.35;
// Six ticks 20 ms apart keep the editor open for about 120 ms per opening.
constexpr int kEditorIdleTicks = 6;  // per opening
constexpr auto kIdleInterval =
    std::chrono::milliseconds(20);  // a host's main loop gives idle time this often
// Accent rows are drawn from 0 to 5.
constexpr std::uint32_t kAccentRows = 6;
// Up to 16 states are kept; once full, each new save overwrites a random one.
constexpr std::size_t kSavedStates = 16;
// For example, a reference tail of 2 s accepts anything from 1.97 to 2.03 s at any other rate.
constexpr double kTailTolerance = 0.015;  // of the tail in seconds, which differs by 4096 samples' worth
// Memory held after a close may grow with caches the first formats of a run have not yet filled (an FFT's
// plans); past the middle of a run it must not grow by more than this.
constexpr std::size_t kMemoryTolerance = 4u << 20;

// Parameters of the long reverb a closing session asks for: the longest room at the longest decay.
constexpr AudioUnitParameterID kModel = 1, kVariant = 2, kDecay = 4, kSync = 6;
constexpr float kHall = 1.f, kLongestVariant = 3.f, kLongestDecay = 25.f;

std::string status(OSStatus s) { return " (status " + std::to_string(s) + ")"; }

}  // namespace

// Every random choice made on the main thread, and each child thread's seed, comes from mRng,
// seeded from options.seed.
Soak::Soak(host::PluginLibrary& library, const SoakOptions& options)
    : mLibrary(library), mOptions(options), mRng(options.seed) {}

void Soak::run() {
    // The thread baseline is taken before any unit exists.
    mStart = Clock::now();
    mDeadline =
        mStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(mOptions.seconds));
    mBaselineThreads = threadCount();
    std::optional<std::size_t> middleBytes;
    while (Clock::now() < mDeadline) {
        session();
        // The memory baseline is taken after the first session, once that session's allocations
        // are done.
        if (!mBaselineBytes) mBaselineBytes = allocatedBytes();
        // Taken after the first session that ends past the run's midpoint; for a 60 s run, the
        // first one ending after 30 s.
        if (!middleBytes && Clock::now() > mStart + (mDeadline - mStart) / 2) middleBytes = allocatedBytes();
        // No quick cycles once the deadline has passed, so the run ends close to its asked time.
        if (Clock::now() < mDeadline) quickCycles();
    }
    mFinalBytes = allocatedBytes();
    // Final memory may exceed the half-way reading by at most 4 MiB. If either reading is missing,
    // the check is skipped.
    if (middleBytes && mFinalBytes && *mFinalBytes > *middleBytes + kMemoryTolerance)
        mTally.fail("memory after the last close: " + std::to_string(*mFinalBytes) + " bytes, " +
                    std::to_string(*middleBytes) + " half way");
    if (!testing::noLeaks()) mTally.fail("leaks found after every unit was closed");
}

std::unique_ptr<AudioUnitInstance> Soak::open() {
    OSStatus s = noErr;
    // A failed open is recorded and returns null, and callers then skip that unit.
    auto unit = AudioUnitInstance::open(mLibrary.factory("Ombrithal"), s);
    if (!unit) mTally.fail("open failed" + status(s));
    return unit;
}

ParameterValues Soak::valuesOf(const AudioUnitInstance& unit) {
    std::vector<AudioUnitParameterInfo> infos;
    for (const auto& p : unit.parameters()) {
        // Parameters are kept only while their ids run 0, 1, 2, … in order, so ParameterValues can
        // index by id. For example, ids 0, 1, 3 keep only the first two.
        if (p.id != infos.size()) break;  // ids run from 0 without a gap
        infos.push_back(p.info);
    }
    return ParameterValues(std::move(infos));
}

StreamSettings Soak::randomStream() {
    // Duplicates weight the draw: 48000 Hz and 512 frames each appear twice, so each is picked
    // twice as often as the other entries.
    static constexpr int kLayouts[][2] = {{1, 1}, {1, 2}, {2, 2}};
    static constexpr double kRates[] = {44100, 48000, 48000, 96000, 32000, 88200, 22050, 192000};
    static constexpr std::uint32_t kFrames[] = {32, 64, 128, 256, 512, 512, 1024, 2048, 4096};
    StreamSettings stream;
    const auto& layout = pick(mRng, kLayouts);
    stream.inputs = layout[0];
    stream.outputs = layout[1];
    // The highest and lowest rates are rarer: each build there costs the most, or tests little more.
    stream.rate = pick(mRng, kRates);
    // Keeps 30% of draws of 192000 or 22050 Hz and turns the rest into 48000. Each of those rates
    // then comes up about once in 27 draws instead of once in 8.
    if ((stream.rate == 192000 || stream.rate == 22050) && !chance(mRng, 0.3)) stream.rate = 48000;
    // 80% of maxima come from the table; the rest may be any count from 1 to 4096, so odd maxima
    // are tried too.
    stream.maxFrames =
        chance(mRng, 0.8) ? pick(mRng, kFrames) : static_cast<std::uint32_t>(uniformInt(mRng, 1, 4096));
    stream.paced = chance(mRng, 0.5);
    return stream;
}

bool Soak::prepare(AudioUnitInstance& unit, const StreamSettings& stream) {
    // Tempo 0, a host without a transport, in 10% of preparations.
    const double tempo = chance(mRng, 0.1) ? 0.0 : uniform(mRng, 40.0, 240.0);
    // A braced list is evaluated left to right, so every step runs in this order, including
    // initialize, even when an earlier one has failed. Failures are only looked at afterwards.
    const OSStatus steps[] = {
        unit.setStreamFormat(stream.inputs, stream.outputs, stream.rate),
        unit.setMaximumFrames(stream.maxFrames),
        unit.setMusicalTime(tempo, static_cast<float>(uniformInt(mRng, 0, 12)),
                            static_cast<std::uint32_t>(pick(mRng, std::vector<int>{0, 2, 4, 8, 16}))),
        unit.set(kAudioUnitProperty_OfflineRender, std::uint32_t{chance(mRng, kOfflineShare)}),
        unit.initialize(),
    };
    // Only the first failing step is reported, and the unit is then not played.
    for (const OSStatus s : steps)
        if (s != noErr) {
            mTally.fail("preparing at " + std::to_string(stream.rate) + " Hz, " +
                        std::to_string(stream.maxFrames) + " frames" + status(s));
            return false;
        }
    // Checked after initialize, once the unit is prepared at the new rate.
    checkTail(unit, stream);
    return true;
}

void Soak::checkTail(AudioUnitInstance& unit, const StreamSettings& stream) {
    const auto tail = unit.tailSamples();
    if (!tail) {
        mTally.fail("no tail property");
        return;
    }
    const double seconds = *tail / stream.rate;
    // The first tail seen, in seconds, becomes the reference for every later unit and rate in the
    // run.
    if (mTailSeconds == 0.0) mTailSeconds = seconds;
    // For example, with a 2.0 s reference, 96000 samples at 48000 Hz passes, while 96000 samples
    // at 96000 Hz (1 s) fails.
    if (std::fabs(seconds - mTailSeconds) > kTailTolerance * mTailSeconds)
        mTally.fail("the tail at " + std::to_string(stream.rate) + " Hz is " + std::to_string(*tail) +
                    " samples: not prepared at that rate");
}

void Soak::session() {
    auto unit = open();
    // A failed open has already been reported, so the session simply ends.
    if (!unit) return;
    mTally.sessions.fetch_add(1, std::memory_order_relaxed);
    const ParameterValues values = valuesOf(*unit);
    // With no parameters, the random id draws made here and in the child threads would have no
    // range.
    if (values.count() == 0) {
        mTally.fail("the unit lists no parameters");
        return;
    }
    StreamSettings stream = randomStream();

    // Before playing, as a project loads: a state saved by an earlier unit, and a few parameters.
    if (!mSavedStates.empty() && chance(mRng, 0.5)) restore(*unit);
    // Zero to four sets before initialize, about a fifth of them bad, under the same status rule
    // as the automation thread.
    for (int n = uniformInt(mRng, 0, 4); n > 0; --n) {
        const int id = uniformInt(mRng, 0, values.count() - 1);
        const ParameterValue v = values.next(mRng, id, 0.2);
        if (unit->setParameter(static_cast<AudioUnitParameterID>(id), v.value) !=
            (v.finite ? noErr : kAudio_ParamError))
            mTally.fail("setting a parameter before playing");
    }
    // On failure, prepare has already recorded why, and the session ends.
    if (!prepare(*unit, stream)) return;
    // A reset before playing happens in 30% of sessions and must succeed.
    if (chance(mRng, 0.3) && unit->reset() != noErr) mTally.fail("reset before playing");

    bool duringBuild = false;
    const bool editorSession = chance(mRng, kEditorSessionShare);
    {
        // Optional so that reinitialise can destroy and rebuild it while the block is still
        // running.
        std::optional<Playback> playback;
        // Child seeds are drawn in a fixed order: playback first, then automation.
        playback.emplace(*unit, stream, values, mTally, childSeed(mRng));
        const Automation automation(*unit, values, mTally, childSeed(mRng));
        // Each restore also changes the accent, so an open editor is laid out again at its next tick.
        std::optional<HostThreadRestores> hostRestores;
        if (editorSession) {
            // The two states are built on this thread before the restore thread starts.
            auto [first, second] = statesOfTwoAccents(*unit);
            hostRestores.emplace(*unit, std::move(first), std::move(second), mTally);
        }
        const auto end =
            std::min(mDeadline,
                     Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                        uniform(mRng, kShortestSession, kLongestSession))));
        // Between host actions the main thread sleeps 0.5 to 5 ms. In editor sessions each turn
        // also opens and closes the editor, which alone takes about 120 ms.
        while (Clock::now() < end) {
            if (editorSession) editorCycle(*unit);
            hostStep(*unit, stream, values, playback);
            std::this_thread::sleep_for(std::chrono::microseconds(uniformInt(mRng, 500, 5000)));
        }
        // Tried only while the last close during a build was quick. One slow close turns it off
        // for the rest of the run, here and in quickCycles.
        duringBuild = chance(mRng, kCloseDuringBuild) && mClosesDuringBuildAreQuick;
        // Asked for after the loop and just before the threads are stopped, so the build it starts
        // overlaps the stop and the close.
        if (duringBuild) askForTheLongestReverb(*unit);
        // Audio and automation stop here, the host's threads first, as a host stops before it closes.
    }
    // The host threads are gone by now, so the close runs with no other calls on the unit.
    close(std::move(unit), duringBuild);
}

// Makes one random host call per turn, weighted by r: 15% bypass, 5% offline, 15% save, 10%
// restore, 20% idle, 15% property reads, 5% transport, 3% reinitialise, 3% editor cycle. The
// remaining 9% of turns do nothing.
void Soak::hostStep(AudioUnitInstance& unit, StreamSettings& stream, const ParameterValues& values,
                    std::optional<Playback>& playback) {
    const double r = uniform(mRng, 0.0, 1.0);
    if (r < 0.15) {
        std::uint32_t bypass = 0;
        // Reads the bypass and writes its opposite. If the read fails, no write is made.
        if (unit.get(kAudioUnitProperty_BypassEffect, bypass) != noErr ||
            unit.set(kAudioUnitProperty_BypassEffect, std::uint32_t{bypass == 0}) != noErr)
            mTally.fail("switching bypass");
        mTally.bypassSwitches.fetch_add(1, std::memory_order_relaxed);
    } else if (r < 0.20) {
        std::uint32_t offline = 0;
        // Offline turns on only half the time when it is off, and always turns off when it is on.
        if (unit.get(kAudioUnitProperty_OfflineRender, offline) != noErr ||
            unit.set(kAudioUnitProperty_OfflineRender, std::uint32_t{offline == 0 && chance(mRng, 0.5)}) !=
                noErr)
            mTally.fail("switching offline rendering");
        mTally.offlineSwitches.fetch_add(1, std::memory_order_relaxed);
    } else if (r < 0.35) {
        const auto bytes = unit.classInfo();
        if (!bytes) {
            mTally.fail("saving the state");
            return;
        }
        // Saves fill the list first, then overwrite a random slot.
        if (mSavedStates.size() < kSavedStates)
            mSavedStates.push_back(*bytes);
        else
            mSavedStates[static_cast<std::size_t>(uniformInt(mRng, 0, kSavedStates - 1))] = *bytes;
        mTally.saves.fetch_add(1, std::memory_order_relaxed);
    } else if (r < 0.45) {
        restore(unit);
    } else if (r < 0.65) {
        if (unit.idle() != noErr) mTally.fail("idle tick");
        mTally.idleTicks.fetch_add(1, std::memory_order_relaxed);
    } else if (r < 0.80) {
        readProperties(unit, stream, values);
    } else if (r < 0.85) {
        // The transport: tempo and time signature change while audio plays (0 is a host without one).
        const double tempo = chance(mRng, 0.1) ? 0.0 : uniform(mRng, 30.0, 300.0);
        unit.setMusicalTime(tempo, static_cast<float>(uniformInt(mRng, 0, 13)),
                            static_cast<std::uint32_t>(pick(mRng, std::vector<int>{0, 1, 2, 4, 8, 16})));
    } else if (r < 0.88) {
        reinitialise(unit, stream, values, playback);
    } else if (r < 0.91) {
        editorCycle(unit);
    }
}

// Stops audio first, so no render runs while the unit is uninitialised. The automation and restore
// threads carry on throughout.
void Soak::reinitialise(AudioUnitInstance& unit, StreamSettings& stream, const ParameterValues& values,
                        std::optional<Playback>& playback) {
    playback.reset();  // audio stops; automation goes on
    const double oldRate = stream.rate;
    if (unit.uninitialize() != noErr) mTally.fail("uninitialise");
    // A whole new stream is drawn, but only the fields of the chosen case are taken. Case 3
    // changes nothing and just uninitialises and initialises again.
    const StreamSettings next = randomStream();
    OSStatus s = noErr;
    switch (uniformInt(mRng, 0, 3)) {
        case 0:  // the usual way: the stream format carries the rate, Initialize takes it
            stream.rate = next.rate;
            s = unit.setStreamFormat(stream.inputs, stream.outputs, stream.rate);
            break;
        case 1:  // the sample-rate property, which prepares at once
            stream.rate = next.rate;
            s = unit.set(kAudioUnitProperty_SampleRate, stream.rate);
            break;
        case 2:  // another layout and maximum
            stream.inputs = next.inputs;
            stream.outputs = next.outputs;
            stream.maxFrames = next.maxFrames;
            s = unit.setStreamFormat(stream.inputs, stream.outputs, stream.rate);
            // The maximum is set only if the new layout was accepted.
            if (s == noErr) s = unit.setMaximumFrames(stream.maxFrames);
            break;
        default:
            break;
    }
    // Reported, but initialize is still tried.
    if (s != noErr) mTally.fail("changing the format with audio stopped" + status(s));
    if (const OSStatus i = unit.initialize(); i != noErr) {
        mTally.fail("initialise after a format change" + status(i));
        return;
    }
    // Counted only when the rate really differs; drawing 48000 again while at 48000 is not a
    // change.
    if (stream.rate != oldRate) mTally.rateChanges.fetch_add(1, std::memory_order_relaxed);
    mTally.reinitialisations.fetch_add(1, std::memory_order_relaxed);
    checkTail(unit, stream);
    // Pacing is redrawn even when the format is unchanged.
    stream.paced = next.paced;
    // The new Playback copies the updated stream, so its buffers fit the new layout and maximum.
    playback.emplace(unit, stream, values, mTally, childSeed(mRng));
}

// Half of all restores use a damaged copy. A damaged copy may be refused with
// kAudioUnitErr_InvalidPropertyValue, which is only counted. Any other error status, or any error
// at all on an intact state, is a failure. A damaged state that is accepted passes.
void Soak::restore(AudioUnitInstance& unit) {
    if (mSavedStates.empty()) return;
    const auto& saved = pick(mRng, mSavedStates);
    const bool damaged = chance(mRng, 0.5);
    const DamagedState state = damaged ? damage(saved, mRng) : DamagedState{saved, "intact"};
    const OSStatus s = unit.setClassInfo(state.bytes);
    mTally.restores.fetch_add(1, std::memory_order_relaxed);
    if (damaged) mTally.damagedRestores.fetch_add(1, std::memory_order_relaxed);
    if (s == kAudioUnitErr_InvalidPropertyValue && damaged) {
        mTally.refusedRestores.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (s != noErr) mTally.fail(std::string("restoring a state, ") + state.how + status(s));
}

std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> Soak::statesOfTwoAccents(
    AudioUnitInstance& unit) {
    auto own = unit.classInfo();
    // If saving fails, an empty state stands in; withAccent cannot decode it and returns it as it
    // is.
    if (!own) {
        mTally.fail("saving the state");
        own.emplace();
    }
    // The second state comes from a saved one if there is any, otherwise from the unit's own.
    const auto& other = mSavedStates.empty() ? *own : pick(mRng, mSavedStates);
    const auto row = static_cast<std::uint32_t>(uniformInt(mRng, 0, kAccentRows - 1));
    // Adding 1 to 5 modulo 6 never gives back row. For example, row 4 plus 3 gives 1, so the two
    // states always hold different rows.
    const auto otherRow =
        (row + static_cast<std::uint32_t>(uniformInt(mRng, 1, kAccentRows - 1))) % kAccentRows;
    return {withAccent(*own, row), withAccent(other, otherRow)};
}

void Soak::editorCycle(AudioUnitInstance& unit) {
    // Opened with open set to 1 and no window.
    if (unit.set(kAudioUnitProperty_EditorWindow, AUEditorWindow{nullptr, 1}) != noErr) {
        mTally.fail("opening the editor without a window");
        return;
    }
    mTally.editorOpenings.fetch_add(1, std::memory_order_relaxed);
    // The ticks, 20 ms apart as in a host's main loop, are when the open editor gets to respond to
    // restores and parameter changes.
    for (int tick = 0; tick < kEditorIdleTicks; ++tick) {
        std::this_thread::sleep_for(kIdleInterval);
        if (unit.idle() != noErr) mTally.fail("idle tick with the editor open");
        mTally.editorIdleTicks.fetch_add(1, std::memory_order_relaxed);
    }
    // Filled with open 1 beforehand, so only a read that writes 0 passes.
    AUEditorWindow window{nullptr, 1};
    if (unit.set(kAudioUnitProperty_EditorWindow, AUEditorWindow{nullptr, 0}) != noErr ||
        unit.get(kAudioUnitProperty_EditorWindow, window) != noErr || window.open != 0)
        mTally.fail("closing the editor");
}

void Soak::readProperties(AudioUnitInstance& unit, const StreamSettings& stream,
                          const ParameterValues& values) {
    // This plug-in must report no latency.
    if (unit.latencySamples() != 0u) mTally.fail("latency is not 0");
    const auto tail = unit.tailSamples();
    double seconds = 0.0;
    // The tail in seconds times the rate must match the tail in samples within one sample; for
    // example, 0.5 s at 48000 Hz for 24000 samples.
    if (!tail || unit.get(kAudioUnitProperty_TailTime, seconds) != noErr ||
        std::fabs(seconds * stream.rate - *tail) > 1.0)
        mTally.fail("the tail in seconds and in samples disagree");
    const int id = uniformInt(mRng, 0, values.count() - 1);
    // The display text of a random parameter must not be empty.
    if (unit.displayText(static_cast<AudioUnitParameterID>(id)).empty())
        mTally.fail("no text for parameter " + std::to_string(id));
    AudioUnitParameterInfo info{};
    if (unit.get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global,
                 static_cast<AudioUnitElement>(id)) != noErr)
        mTally.fail("no information on parameter " + std::to_string(id));
}

// Statuses are not checked here. kSync goes to 0 before the others are set.
void Soak::askForTheLongestReverb(AudioUnitInstance& unit) {
    // Offline, the audio thread would wait for the build, and a close would come after it.
    unit.set(kAudioUnitProperty_OfflineRender, std::uint32_t{0});
    unit.setParameter(kSync, 0.f);
    unit.setParameter(kModel, kHall);
    unit.setParameter(kVariant, kLongestVariant);
    unit.setParameter(kDecay, kLongestDecay);
}

void Soak::close(std::unique_ptr<AudioUnitInstance> unit, bool duringBuild) {
    const auto start = Clock::now();
    // Destroys the instance, so the time measured is the whole close, including any wait for a
    // build.
    unit.reset();
    const auto micros = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    // Closes during a build and ordinary closes keep separate longest times.
    mTally.noteLongest(duringBuild ? mTally.longestCloseDuringBuildMicros : mTally.longestCloseMicros,
                       micros);
    if (duringBuild) {
        mTally.closesDuringBuild.fetch_add(1, std::memory_order_relaxed);
        // Only a close during a build decides whether later sessions try one again.
        mClosesDuringBuildAreQuick = micros < kQuickCloseMicros;
    }
    mTally.openCloseCycles.fetch_add(1, std::memory_order_relaxed);
    checkBaseline(duringBuild ? "a close during a build" : "a close");
}

// Three bare open-close cycles. Then one prepared unit is closed, perhaps while a long reverb
// builds. Last, one open and close goes through the component entry point, if the library provides
// it.
void Soak::quickCycles() {
    for (int i = 0; i < 3; ++i)
        if (auto unit = open()) close(std::move(unit), false);
    if (auto unit = open()) {
        const bool duringBuild = prepare(*unit, randomStream()) && mClosesDuringBuildAreQuick;
        if (duringBuild) askForTheLongestReverb(*unit);
        close(std::move(unit), duringBuild);
    }
    // The older entry point makes and deletes its own instance.
    if (const ComponentEntryFunction entry = mLibrary.entry("Ombrithal")) {
        void* storage = nullptr;
        ComponentParameters openCall{};
        openCall.what = kComponentOpenSelect;
        // params[1] carries the address where the entry point stores the new instance.
        openCall.params[1] = reinterpret_cast<intptr_t>(&storage);
        if (const OSStatus s = entry(&openCall, nullptr); s != noErr || !storage)
            mTally.fail("opening through the older entry point" + status(s));
        ComponentParameters closeCall{};
        closeCall.what = kComponentCloseSelect;
        // Close is called only if open produced an instance. Each pass is counted as a cycle
        // either way.
        if (storage && entry(&closeCall, storage) != noErr)
            mTally.fail("closing through the older entry point");
        mTally.openCloseCycles.fetch_add(1, std::memory_order_relaxed);
        checkBaseline("a close through the older entry point");
    }
}

void Soak::checkBaseline(const char* after) {
    // The count is compared with the one taken before the first open. Any difference is reported
    // along with what the close was.
    const int threads = testing::threadCountOnceSettledAt(mBaselineThreads);
    if (threads != mBaselineThreads)
        mTally.fail(std::string("after ") + after + ": " + std::to_string(threads) + " threads, " +
                    std::to_string(mBaselineThreads) + " before the first open");
}

// Summarises the tally by area. Memory is shown only when both readings exist, and each failure
// gets a line of its own.
std::string Soak::report() const {
    const auto& t = mTally;
    auto n = [](const SoakTally::Count& c) { return std::to_string(c.load(std::memory_order_relaxed)); };
    std::ostringstream out;
    out << "soak: seed " << mOptions.seed << ", " << mOptions.seconds << " s asked, "
        << std::chrono::duration<double>(Clock::now() - mStart).count() << " s run\n"
        << "  units: " << n(t.sessions) << " played, " << n(t.openCloseCycles) << " opened and closed, "
        << n(t.closesDuringBuild) << " closed during a build\n"
        << "  audio: " << n(t.blocks) << " blocks, " << n(t.frames) << " frames, " << n(t.outputSamples)
        << " samples checked, loudest " << t.loudest.load() << "\n"
        << "  parameters: " << n(t.parameterSets) << " set (" << n(t.badParameterSets) << " bad), "
        << n(t.parameterGets) << " read, " << n(t.scheduledEvents) << " scheduled\n"
        << "  state: " << n(t.saves) << " saves, " << n(t.restores) << " restores (" << n(t.damagedRestores)
        << " damaged, " << n(t.refusedRestores) << " refused), " << n(t.hostThreadRestores)
        << " restores from a host thread\n"
        << "  editor: " << n(t.editorOpenings) << " opened without a window, " << n(t.editorIdleTicks)
        << " idle ticks while open\n"
        << "  host: " << n(t.reinitialisations) << " re-initialisations (" << n(t.rateChanges)
        << " at another rate), " << n(t.resets) << " resets, " << n(t.bypassSwitches) << " bypass and "
        << n(t.offlineSwitches) << " offline switches, " << n(t.idleTicks) << " idle ticks\n"
        << "  longest close: " << t.longestCloseMicros.load() / 1000.0 << " ms; during a build "
        << t.longestCloseDuringBuildMicros.load() / 1000.0 << " ms\n"
        << "  threads: " << mBaselineThreads << " before and after every unit";
    if (mBaselineBytes && mFinalBytes)
        out << "; memory " << *mBaselineBytes << " bytes after the first unit, " << *mFinalBytes
            << " at the end";
    out << "\n  failures: " << t.failures() << "\n";
    for (const auto& f : t.failureList()) out << "    " << f << "\n";
    return out.str();
}

}  // namespace ombrithal::soak
