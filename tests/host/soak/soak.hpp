#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/audio_unit_instance.hpp"
#include "host/plugin_library.hpp"
#include "tests/host/soak/playback.hpp"
#include "tests/host/soak/soak_random.hpp"
#include "tests/host/soak/soak_tally.hpp"

namespace ombrithal::soak {

struct SoakOptions {
    double seconds = 20.0;
    std::uint64_t seed = 1;
};

// Drives the plug-in through its component interface as hosts do, keeping to the thread roles the interface
// allows: the audio thread renders, schedules parameters and resets between renders (Playback); another
// thread sets and reads parameters at any time (Automation); in some sessions a third restores two states in
// turn (HostThreadRestores); this thread, the host's main thread, sets properties, saves and restores state
// (damaged copies too), switches bypass and offline, changes the format with audio stopped, opens the
// editor without a window, gives it idle ticks and closes it, and opens and closes units, sometimes while a
// long reverb builds. After every close the process is back to its threads (and, under a sanitizer, its
// memory) from before.
class Soak {
  public:
    Soak(host::PluginLibrary& library, const SoakOptions& options);

    // Until the time is up; a session under way when it is ends first.
    void run();

    const SoakTally& tally() const { return mTally; }
    std::string report() const;

  private:
    using Clock = std::chrono::steady_clock;

    void session();
    void quickCycles();
    void hostStep(host::AudioUnitInstance& unit, StreamSettings& stream, const ParameterValues& values,
                  std::optional<Playback>& playback);
    void reinitialise(host::AudioUnitInstance& unit, StreamSettings& stream, const ParameterValues& values,
                      std::optional<Playback>& playback);
    void restore(host::AudioUnitInstance& unit);
    // Two states of different accents for a host thread to restore in turn: this unit's own and a saved one.
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> statesOfTwoAccents(
        host::AudioUnitInstance& unit);
    // Opens the editor without a window, gives it a few idle ticks at the host's pace and closes it.
    void editorCycle(host::AudioUnitInstance& unit);
    void readProperties(host::AudioUnitInstance& unit, const StreamSettings& stream,
                        const ParameterValues& values);
    bool prepare(host::AudioUnitInstance& unit, const StreamSettings& stream);
    void checkTail(host::AudioUnitInstance& unit, const StreamSettings& stream);
    // Hall 3 at the longest decay, Sync off: the render thread starts the longest build there is.
    void askForTheLongestReverb(host::AudioUnitInstance& unit);
    void close(std::unique_ptr<host::AudioUnitInstance> unit, bool duringBuild);
    void checkBaseline(const char* after);

    std::unique_ptr<host::AudioUnitInstance> open();
    StreamSettings randomStream();
    static ParameterValues valuesOf(const host::AudioUnitInstance& unit);

    host::PluginLibrary& mLibrary;
    const SoakOptions mOptions;
    Rng mRng;
    Clock::time_point mStart;
    Clock::time_point mDeadline;
    SoakTally mTally;
    std::vector<std::vector<std::uint8_t>> mSavedStates;
    bool mClosesDuringBuildAreQuick = true;
    double mTailSeconds = 0.0;  // of the first prepared unit: the tail in seconds is the same at every rate
    int mBaselineThreads = 0;
    std::optional<std::size_t> mBaselineBytes;  // taken after the first session, once caches are warm
    std::optional<std::size_t> mFinalBytes;
};

}  // namespace ombrithal::soak
