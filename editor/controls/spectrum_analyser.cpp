/*
 * Turns the last kSize samples into band levels. prepare sizes the buffers and precomputes the
 * Hann window, the twiddles and the log-spaced band centres, and write feeds the ring. advance
 * runs analyse (window, transform, per-bin power, bins gathered into bands in `raw`), smooths
 * `raw` in time into `smoothed`, blurs that across bands into `levels`, and every kFrameSeconds
 * pushes `levels` onto `history`. write, analyse and advance return at once until prepare has
 * sized the ring.
 */
#include "editor/controls/spectrum_analyser.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ombrithal::dsp {

namespace {

constexpr double kTinyPower = 1e-30;  // keeps log10 finite in silence

// The floor also catches a level that is not a number.
double floored(double db) { return db > SpectrumAnalyser::kFloorDb ? db : SpectrumAnalyser::kFloorDb; }

// Zero power gives log10(1e-30) = -300 dB, which is floored to -120.
float powerToDb(double power) { return static_cast<float>(floored(10.0 * std::log10(power + kTinyPower))); }

double dbToPower(float db) { return std::pow(10.0, static_cast<double>(db) / 10.0); }

}  // namespace

void SpectrumAnalyser::prepare(double sr) {
    sampleRate = sr > 0.0 ? sr : 48000.0;
    ring.resize(kSize);
    writeIndex = 0;

    window.resize(kSize);
    double sum = 0.0;
    for (int i = 0; i < kSize; ++i) {
        // The periodic Hann window: 0 at the first sample, 1 at the middle, not symmetric.
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i * (1.0 / kSize)));
        sum += static_cast<double>(window[i]);
    }
    // The periodic Hann window sums to kSize / 2 = 4096, so a unit sine on a bin reads magnitude
    // 2048 there, and 2048² · 4 / 4096² = 1.
    powerScale = 4.0 / (sum * sum);

    bins.resize(kSize);
    twiddles.resize(kSize / 2);
    for (int k = 0; k < kSize / 2; ++k) {
        const double angle = -2.0 * std::numbers::pi * k / kSize;
        twiddles[k] = {std::cos(angle), std::sin(angle)};
    }
    power.assign(kBins, 0.0);
    // Centre i is 30 · 600^(i / 239), so neighbouring centres lie about 2.7% apart.
    const double span = kHighestCentreHz / kLowestCentreHz;
    for (int i = 0; i < kBands; ++i)
        centres[i] = kLowestCentreHz * std::pow(span, static_cast<double>(i) / (kBands - 1));

    // resize keeps the samples of a ring that was already kSize long; restartPicture is what
    // zeroes them.
    restartPicture();
}

void SpectrumAnalyser::restartPicture() {
    std::fill(ring.begin(), ring.end(), 0.f);
    smoothed.fill(kFloorDb);
    levels.fill(kFloorDb);
    for (Levels& frame : history) frame.fill(kFloorDb);
    historyCount = 0;
    sinceFrame = 0.0;
    ++historyChanges;
}

void SpectrumAnalyser::write(const float* samples, int count) {
    if (!prepared()) return;
    for (int i = 0; i < count; ++i) {
        // A null pointer still advances writeIndex by count, so silence takes the samples' place.
        ring[writeIndex] = samples ? samples[i] : 0.f;
        writeIndex = (writeIndex + 1) % kSize;
    }
}

void SpectrumAnalyser::fft() {
    const std::size_t n = bins.size();
    if (n < 2) return;
    std::complex<double>* x = bins.data();

    // Bit-reversal permutation: for n = 8, i = 1 pairs with j = 4 and i = 3 with j = 6, while i =
    // 2 stays put; swapping only when i < j swaps each pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n;
        std::size_t old = 0;
        do {
            bit /= 2;
            old = j;
            j ^= bit;
        } while (old & bit);
        if (i < j) std::swap(x[i], x[j]);
    }

    // On the doubles themselves (a complex is an array of two): the library's product takes a slow path to
    // sort out infinities, and its values go through memory between the butterfly's halves.
    double* d = reinterpret_cast<double*>(x);
    const double* tw = reinterpret_cast<const double*>(twiddles.data());
    // W_m^j equals W_n^(j·n/m), so step = n / m indexes the single half-turn table: with n = 8, m
    // = 4 and j = 1 the butterfly uses twiddles[2].
    for (std::size_t m = 2; m <= n; m *= 2) {
        const std::size_t half = m / 2;
        const std::size_t step = n / m;
        for (std::size_t s = 0; s < n; s += m) {
            double* top = d + 2 * s;
            double* bottom = top + 2 * half;
            for (std::size_t j = 0; j < half; ++j) {
                const double wr = tw[2 * j * step];
                const double wi = tw[2 * j * step + 1];
                const double ar = bottom[2 * j];
                const double ai = bottom[2 * j + 1];
                const double vr = ar * wr - ai * wi;
                const double vi = ar * wi + ai * wr;
                const double ur = top[2 * j];
                const double ui = top[2 * j + 1];
                top[2 * j] = ur + vr;
                top[2 * j + 1] = ui + vi;
                bottom[2 * j] = ur - vr;
                bottom[2 * j + 1] = ui - vi;
            }
        }
    }
}

void SpectrumAnalyser::analyse() {
    if (!prepared()) return;
    for (int i = 0; i < kSize; ++i) {
        // Starting at writeIndex reads the oldest sample first, so the window's peak meets the
        // middle of the last kSize samples.
        const float sample = ring[(writeIndex + static_cast<std::uint64_t>(i)) % kSize];
        bins[i] = {static_cast<double>(sample * window[i]), 0.0};
    }
    fft();
    for (int k = 0; k < kBins; ++k) {
        const double re = bins[k].real();
        const double im = bins[k].imag();
        // An infinite part reads as infinite power even when the other part is NaN, where the sum
        // of squares would give NaN.
        power[k] = std::isinf(re) || std::isinf(im) ? HUGE_VAL : (re * re + im * im) * powerScale;
    }

    const double bw = sampleRate / kSize;
    const double edgeRatio = std::sqrt(centres[1] / centres[0]);
    for (int i = 0; i < kBands; ++i) {
        const double c = centres[i];
        const double lo = i == 0 ? c / edgeRatio : std::sqrt(centres[i - 1] * c);
        const double hi = i == kBands - 1 ? c * edgeRatio : std::sqrt(c * centres[i + 1]);
        // These are the bins whose centres fall within [lo, hi]. At 48 kHz band 0 spans 29.60 to
        // 30.40 Hz, that is bins 5.05 to 5.19, so kLo = 6 > kHi = 5 and the band is interpolated
        // below.
        const auto kLo = static_cast<std::uint64_t>(std::ceil(lo / bw));
        const auto kHi = static_cast<std::uint64_t>(std::floor(hi / bw));
        double v = 0.0;
        if (kLo <= kHi && kHi < static_cast<std::uint64_t>(kBins)) {
            for (std::uint64_t k = kLo; k <= kHi; ++k) v += power[k];
        } else {
            // No bin centre inside the band (or the band lies past the last bin): between the two nearest
            // bins, extrapolated past Nyquist.
            const double x = c / bw;
            // k is clamped so that at + 1 stays inside `power`; beyond that, fr exceeds 1 and the
            // line extrapolates. For band 0 at 48 kHz, x ≈ 5.12 and v = 0.88 · power[5] + 0.12 ·
            // power[6].
            const double k = std::min(std::trunc(x), static_cast<double>(kBins - 2));
            const double fr = x - k;
            const auto at = static_cast<std::size_t>(k);
            v = (1.0 - fr) * power[at] + fr * power[at + 1];
        }
        raw[i] = powerToDb(v);
    }
}

void SpectrumAnalyser::advance(double dt) {
    if (!prepared()) return;
    analyse();

    const double step = dt < 0.0 ? 0.0 : std::min(kLongestStepSeconds, dt);
    // At a step of 1/60 s, attack ≈ 0.870 and release ≈ 0.959, so a rising band closes 13% of its
    // gap per call and a falling one 4.1%.
    const double release = std::exp(-step / kReleaseSeconds);
    const double attack = std::exp(-step / kAttackSeconds);
    for (int i = 0; i < kBands; ++i) {
        // A band that became non-finite once would stay so for good: it starts again from the floor.
        if (!std::isfinite(smoothed[i])) smoothed[i] = kFloorDb;
        const double d = static_cast<double>(raw[i]) - static_cast<double>(smoothed[i]);
        const double a = smoothed[i] < raw[i] ? attack : release;
        smoothed[i] += static_cast<float>((1.0 - a) * d);
    }

    // Across neighbours in the power domain, weights 1/4, 1/2, 1/4; the edge bands lack one neighbour.
    std::array<double, kBands> p;
    // The blur works on powers, not dB values, so a lone loud band keeps half its power (−3 dB)
    // and lends each neighbour a quarter (−6 dB).
    for (int i = 0; i < kBands; ++i) p[i] = dbToPower(smoothed[i]);
    for (int j = 0; j < kBands; ++j) {
        const bool first = j == 0;
        const bool last = j == kBands - 1;
        double s = first ? 0.0 : 0.25 * p[j - 1];
        s += 0.5 * p[j];
        if (!last) s += 0.25 * p[j + 1];
        // Each edge band divides by its weight total of 0.75, so a flat spectrum stays flat right
        // to the ends.
        levels[j] = powerToDb(s / (first || last ? 0.75 : 1.0));
    }

    sinceFrame += step;
    if (sinceFrame >= kFrameSeconds) {
        sinceFrame = 0.0;  // restarts rather than carrying the excess, so 60 Hz updates take every fifth
        std::move_backward(history.begin(), history.end() - 1, history.end());
        history[0] = levels;
        historyCount = std::min(historyCount, kHistoryFrames - 1) + 1;
        ++historyChanges;
    }
}

bool SpectrumAnalyser::sounding(float level) const {
    const auto above = [level](const Levels& frame) {
        return std::any_of(frame.begin(), frame.end(), [level](float v) { return v > level; });
    };
    // The comparison is strict, so with a level of kFloorDb or above, frames still at the floor
    // never count.
    return above(levels) || std::any_of(history.begin(), history.end(), above);
}

}  // namespace ombrithal::dsp
