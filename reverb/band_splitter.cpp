#include "reverb/band_splitter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <type_traits>

namespace ombrithal::dsp::detail {
namespace {

using corvandell::dsp::BiquadCoefficients;

// Edges at or above this fraction of the sample rate are left out; designs are kept below 0.49 of it.
constexpr double kActiveEdgeLimit = 0.45;
constexpr double kDesignLimit = 0.49;
// 1 / Q of the two sections of a fourth-order Butterworth (Q = 0.5411961 and 1.3065630).
constexpr std::array<double, 2> kSectionK{1.082392200292394, 2.6131259297527527};

std::array<BiquadCoefficients, 2> design(double f, double sampleRate, bool highPass) {
    const double w = 2.0 * std::numbers::pi * std::min(kDesignLimit * sampleRate, f) / sampleRate;
    const double c = std::cos(w);
    std::array<BiquadCoefficients, 2> sections{};
    for (int i = 0; i < 2; ++i) {
        const double alpha = std::sin(w) / kSectionK[i];
        const double a0 = 1.0 + alpha;
        BiquadCoefficients& s = sections[i];
        if (highPass) {
            s.b0 = (1.0 + c) / 2.0 / a0;
            s.b1 = -(1.0 + c) / a0;
        } else {
            s.b0 = (1.0 - c) / 2.0 / a0;
            s.b1 = (1.0 - c) / a0;
        }
        s.b2 = s.b0;
        s.a1 = -2.0 * c / a0;
        s.a2 = (1.0 - alpha) / a0;
    }
    return sections;
}

// Two doubles processed as one: the left and right channels side by side. Element-wise IEEE arithmetic, so
// every lane gives exactly what the scalar code gives (no contraction: this is plain multiply and add).
typedef double Lanes2 __attribute__((vector_size(16)));

template <class T>
T broadcast(double v) {
    if constexpr (std::is_same_v<T, double>) {
        return v;
    } else {
        return T{v, v};
    }
}

// One transposed direct form II section with its coefficients broadcast to every lane.
template <class T>
struct Section {
    T b0, b1, b2, a1, a2;
    T s1 = broadcast<T>(0.0), s2 = broadcast<T>(0.0);

    explicit Section(const BiquadCoefficients& c)
        : b0(broadcast<T>(c.b0)),
          b1(broadcast<T>(c.b1)),
          b2(broadcast<T>(c.b2)),
          a1(broadcast<T>(c.a1)),
          a2(broadcast<T>(c.a2)) {}

    T operator()(T x) {
        const T y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// The split of one edge in two sweeps: forwards, rest feeds both the low and the high cascade; backwards,
// each cascade runs again over its own forward output. Equivalent to both() on each, since running backwards
// over the samples is what reversing, filtering and reversing back does. Each sweep goes in stretches of
// kStopCheckSamples, looking at `stop` before each.
template <class T>
void splitEdge(T* rest, T* low, std::size_t n, const std::array<BiquadCoefficients, 2>& lp,
               const std::array<BiquadCoefficients, 2>& hp, const StopRequest& stop) {
    {
        Section<T> l1(lp[0]), l2(lp[1]), h1(hp[0]), h2(hp[1]);
        for (std::size_t from = 0; from < n; from += kStopCheckSamples) {
            stop.check();
            const std::size_t to = std::min(n, from + kStopCheckSamples);
            for (std::size_t j = from; j < to; ++j) {
                const T x = rest[j];
                low[j] = l2(l1(x));
                rest[j] = h2(h1(x));
            }
        }
    }
    {
        Section<T> l1(lp[0]), l2(lp[1]), h1(hp[0]), h2(hp[1]);
        for (std::size_t to = n; to > 0;) {
            stop.check();
            const std::size_t from = to > kStopCheckSamples ? to - kStopCheckSamples : 0;
            for (std::size_t j = to; j-- > from;) {
                low[j] = l2(l1(low[j]));
                rest[j] = h2(h1(rest[j]));
            }
            to = from;
        }
    }
}

// Runs the whole split over `rest` (consumed), handing each finished band to emit(index, data) in order.
template <class T, class Emit>
void splitAll(const BandSplitter& splitter, std::vector<T>& rest, Emit&& emit, const StopRequest& stop = {}) {
    std::vector<T> low;
    assignInStretches(low, rest.size(), stop);
    int band = 0;
    for (; band < kEdgeCount && splitter.active[band]; ++band) {
        const double f = splitter.crossoverHz[band];
        splitEdge(rest.data(), low.data(), rest.size(), BandSplitter::lowPass(f, splitter.sampleRate),
                  BandSplitter::highPass(f, splitter.sampleRate), stop);
        emit(band, low);
    }
    emit(band, rest);
}

}  // namespace

BandSplitter BandSplitter::forSampleRate(double sampleRate) {
    BandSplitter splitter;
    splitter.sampleRate = sampleRate;
    for (int i = 0; i < kEdgeCount; ++i)
        splitter.active[i] = splitter.crossoverHz[i] < kActiveEdgeLimit * sampleRate;
    return splitter;
}

std::array<BiquadCoefficients, 2> BandSplitter::lowPass(double f, double sampleRate) {
    return design(f, sampleRate, false);
}

std::array<BiquadCoefficients, 2> BandSplitter::highPass(double f, double sampleRate) {
    return design(f, sampleRate, true);
}

void BandSplitter::both(std::vector<double>& signal, const BiquadCoefficients& first,
                        const BiquadCoefficients& second) {
    const std::size_t n = signal.size();
    {
        Section<double> a(first), b(second);
        for (std::size_t j = 0; j < n; ++j) signal[j] = b(a(signal[j]));
    }
    {
        Section<double> a(first), b(second);
        for (std::size_t j = n; j-- > 0;) signal[j] = b(a(signal[j]));
    }
}

void BandSplitter::split(const std::vector<double>& input,
                         std::array<std::vector<double>, kSplitBandCount>& bands) const {
    for (auto& band : bands) band.assign(input.size(), 0.0);
    std::vector<double> rest = input;
    splitAll(*this, rest, [&bands](int index, const std::vector<double>& data) {
        std::copy(data.begin(), data.end(), bands[index].begin());
    });
}

void BandSplitter::splitPair(std::vector<double> left, std::vector<double> right, PairSink& sink,
                             const StopRequest& stop) const {
    if (left.size() != right.size()) throw std::invalid_argument("channels differ in length");
    std::vector<Lanes2> rest;
    rest.reserve(left.size());
    inStretches(left.size(), stop, [&](std::size_t from, std::size_t to) {
        rest.resize(to);
        for (std::size_t j = from; j < to; ++j) rest[j] = Lanes2{left[j], right[j]};
    });
    // The working copy holds the pair now; freed before the split takes its second copy.
    std::vector<double>().swap(left);
    std::vector<double>().swap(right);
    splitAll(
        *this, rest,
        [&sink](int index, const std::vector<Lanes2>& data) {
            static_assert(sizeof(Lanes2) == 2 * sizeof(double));
            sink.band(index, reinterpret_cast<const double*>(data.data()), data.size());
        },
        stop);
}

}  // namespace ombrithal::dsp::detail
