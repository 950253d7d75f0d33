#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatch.hpp"

class WDL_ImpulseBuffer;

namespace ombrithal::dsp {
class StopRequest;
}

namespace ombrithal::reverb {

struct RenderProbe;

// Convolution reverb of a mono stream with a synthesised stereo impulse. A render thread of its own builds
// voices (impulse plus two-stage convolver) on request; the audio thread hands over to them without a gap and
// without allocating, freeing, locking or waiting (except in offline or wait mode).
//
// Threads: prepare, shutDown and the destructor run on the owner's thread, never during processChunk.
// processChunk runs on the audio thread. Any thread may post a request: store a word into `request`
// (release), then signal `wake`.
class ReverbEngine {
  public:
    struct Voice;  // reverb/engine_voice.hpp

    static constexpr int kCrossfadeMs = 100;
    static constexpr int kRingOutMargin = 4096;  // samples an outgoing voice plays beyond its impulse
    static constexpr int kRetireSlots = 8;       // power of two
    static constexpr int kCutRamp = 256;         // longest ramp of a voice that is cut short
    static constexpr int kCatchUpMinimum = 256;  // catch-up budget per chunk: max(this, kCatchUpFactor * n)
    static constexpr int kCatchUpFactor = 4;
    static constexpr int kTailBlock = 2048;  // tail worker block of each voice's convolver
    static constexpr int kHeadFftParam = 1024;
    // Building time the history covers beyond the longest impulse.
    static constexpr double kHistorySpareSeconds = 8.0;
    static constexpr int kRenderWakeMs = 100;
    // Offline, how long the audio thread waits at most for the voice of a request before it carries on as in
    // real time: far beyond the longest build (seconds at 192 kHz), short of a host that seems hung.
    static constexpr std::chrono::milliseconds kOfflineHoldLimit{60000};

    // The request word: the row of kReverbVariants in bits 63..32, the float bits of the decay scale
    // in 31..0.
    static std::uint64_t requestWord(int row, float scale);
    // Stores a word (release) and wakes the render thread; the last word stored wins. Any thread.
    void post(std::uint64_t word);

    ReverbEngine();
    ~ReverbEngine();
    ReverbEngine(const ReverbEngine&) = delete;
    ReverbEngine& operator=(const ReverbEngine&) = delete;

    // (Re)starts for a sample rate and largest chunk with a first voice for (variant, scale), built before it
    // returns; the running tail is lost. A request another thread posts meanwhile is kept and served next.
    void prepare(double sampleRate, int block, int variant, double scale, bool waitForTail);

    // Audio thread: n mono samples in, n samples written to each output. Chunks longer than blockSize are
    // processed in pieces.
    void processChunk(const double* input, double* outLeft, double* outRight, int n);

    // Samples of tail to report at the current sample rate: the longest impulse of any variant plus 4096.
    int longestTail() const;

    // Stops the render thread, abandoning a voice it is building wherever it stands, and deletes every voice.
    void shutDown();

    // Tests and benchmarks: observe and steer the render thread. Install before prepare; null removes it.
    void setProbe(RenderProbe* newProbe) { probe = newProbe; }

    double sampleRate = 48000.0;  // of the last prepare
    int blockSize = 512;          // largest chunk processed in one piece
    bool waitForTail = false;     // voices wait for their tail worker instead of skipping late tail output
    // Written by the audio thread before each processChunk. While set, a request the render thread has not
    // answered yet holds the audio thread where it was made until its voice is published (at most
    // offlineHoldLimit), so an offline render does not depend on how fast voices are built.
    bool offline = false;
    std::chrono::milliseconds offlineHoldLimit = kOfflineHoldLimit;  // owner's thread, before prepare
    std::atomic<std::uint64_t> request{0};
    dispatch_semaphore_t wake;

  private:
    friend struct EngineInspector;  // tests

    using VoicePtr = std::unique_ptr<Voice>;

    void renderLoop();
    VoicePtr build(int variant, double scale, bool withPast) const;
    void computePast(WDL_ImpulseBuffer impulse, std::uint64_t start, int length,
                     std::vector<float>& pastLeft, std::vector<float>& pastRight,
                     const dsp::StopRequest& stop) const;
    void deleteRetired(bool evenWhenKept);
    void deleteVoice(Voice* voice);

    // Audio thread.
    void promote(Voice* voice, double* outLeft, double* outRight, int n);
    bool catchUp(Voice& voice, std::uint64_t target, int budget);
    void play(Voice& voice, const float* input, double* outLeft, double* outRight, int n, double gainFrom,
              double gainTo, int rampLength);
    void retire(Voice* voice);
    void flushHeld();
    void askForRebuild();
    void processPiece(const double* input, double* outLeft, double* outRight, int n);
    void holdForRequest();
    double currentGain() const;

    bool ready = false;  // prepared: processChunk may run

    // Owning pointers. Owned by the audio thread while running, by the owner's thread in prepare and
    // shutDown; the audio thread hands spent voices to the retire ring and never deletes them.
    Voice* current = nullptr;
    Voice* outgoing = nullptr;
    Voice* staged = nullptr;
    bool outgoingCrossfades = false;
    int outgoingRemaining = 0;
    int outgoingFadeLength = 0;  // 0: ring-out
    double outgoingLevel = 1.0;  // level of a ring-out
    int incomingFade = 0;
    int crossfadeLength = 4800;
    std::vector<float> liveIn, silence, voiceLeft, voiceRight, catchUpIn, discardLeft, discardRight;
    Voice* held =
        nullptr;  // spent voices waiting for room in the retire ring, linked through Voice::nextHeld
    bool awaitingRebuild = false;  // a rebuild was asked for and its voice not taken yet
    bool holdGivenUp = false;      // the offline hold ran out for the request word below
    std::uint64_t givenUpWord = 0;

    // Written by the audio thread only; the render thread reads a slice behind historyWrite (acquire).
    std::vector<float> history;
    std::uint64_t historyMask = 0;
    std::atomic<std::uint64_t> historyWrite{0};

    std::atomic<Voice*> pending{
        nullptr};                      // render thread stores only into an empty slot; audio thread exchanges
    std::atomic<bool> rebuild{false};  // audio thread sets; render thread exchanges
    // Render thread stores (release, after publishing the voice): the last request word it has answered,
    // with a published voice or with nothing to build. The audio thread holds offline until it matches.
    std::atomic<std::uint64_t> answered{0};
    // Audio thread sets (offline, before taking the voice back out of `pending`): the last voice published
    // answered a word that has been replaced since, and was dropped unheard; the render thread exchanges.
    std::atomic<bool> rejected{false};
    Voice* retired[kRetireSlots] = {};  // audio thread writes slots and retireWrite; render thread retireRead
    std::atomic<std::uint64_t> retireWrite{0};
    std::atomic<std::uint64_t> retireRead{0};

    std::thread renderThread;
    std::atomic<bool> quit{false};
    int builtVariant = 0;  // render thread (and prepare)
    float builtScale = 1.0f;
    // Render thread: what was built before the last voice published, restored when that voice is rejected.
    int previousVariant = 0;
    float previousScale = 1.0f;
    bool previousWasRebuild = false;
    RenderProbe* probe = nullptr;
};

}  // namespace ombrithal::reverb
