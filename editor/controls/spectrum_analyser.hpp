#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace ombrithal::dsp {

// The last 8192 samples of the wet signal as 240 band levels from 30 Hz to 18 kHz on a logarithmic scale,
// smoothed in time (faster up than down) and across neighbouring bands, with the 14 most recent shown frames
// kept for a fading history. The display writes the ring and resets the picture directly, so the fields are
// open. Main thread only; memory is allocated in `prepare` alone.
struct SpectrumAnalyser {
    static constexpr int kSize = 8192;  // transform length, a power of two
    static constexpr int kBins = kSize / 2 + 1;
    static constexpr int kBands = 240;
    static constexpr int kHistoryFrames = 14;
    static constexpr float kFloorDb = -120.f;  // also stands for silence
    static constexpr double kLowestCentreHz = 30.0;
    static constexpr double kHighestCentreHz = 18000.0;
    static constexpr double kAttackSeconds = 0.12;
    static constexpr double kReleaseSeconds = 0.4;
    static constexpr double kLongestStepSeconds = 0.25;
    static constexpr double kFrameSeconds = 0.07;  // least time between two history frames

    using Levels = std::array<float, kBands>;

    double sampleRate = 48000.0;
    double powerScale = 1.0;  // a full-scale sine centred on a bin reads power 1 in that bin
    double sinceFrame = 0.0;  // seconds since the last history frame
    std::vector<float> ring;
    std::vector<float> window;
    std::uint64_t writeIndex = 0;  // where the next sample goes; the writer wraps it at kSize
    std::vector<std::complex<double>> bins;
    std::vector<std::complex<double>> twiddles;
    std::vector<double> power;  // bins 0 to kSize / 2, the Nyquist bin included
    std::array<double, kBands> centres{};
    Levels raw{};
    Levels smoothed{};
    Levels levels{};
    std::array<Levels, kHistoryFrames> history{};  // history[0] is the newest
    int historyCount = 0;
    // Grows whenever the history changes (a frame taken, or the picture restarted): a drawing of the
    // history stays good while it holds.
    std::uint64_t historyChanges = 0;

    // Sizes the buffers (nothing already the right size is allocated again), sets up the window, the
    // twiddles and the band centres, and restarts the picture. A rate of 0 or less means 48 kHz.
    void prepare(double sr);
    // analyse, then time smoothing, smoothing across bands and the history. Nothing before prepare.
    void advance(double dt);
    // Windows the ring (oldest sample first), transforms it and integrates the band levels into `raw`.
    void analyse();
    // Forward radix-2 transform of `bins` in place.
    void fft();
    // The writer's side: samples go into the ring at writeIndex, oldest first; null samples write silence.
    void write(const float* samples, int count);
    // Starts the picture again after a pause: a silent ring, every level and history frame at the floor, no
    // history. `writeIndex` and `raw` stay.
    void restartPicture();
    // Whether any shown level or any of the 14 history frames (filled or not) lies above `level`.
    bool sounding(float level) const;

    bool prepared() const { return ring.size() == kSize; }
};

}  // namespace ombrithal::dsp
