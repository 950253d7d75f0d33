#include "host/dry_phrase.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace ombrithal::host {

namespace {

constexpr double kLengthSeconds = 3.5;

// A small fixed noise source, so the phrase is the same everywhere.
class Noise {
  public:
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53) * 2.0 - 1.0;
    }

  private:
    std::uint64_t state = 0x0b5e55edULL;
};

// A plucked string: a noise burst circulating in a delay line of one period, averaged on each pass.
void addPluck(std::vector<float>& out, double rate, double startSeconds, double frequency, double level,
              Noise& noise) {
    const auto period = static_cast<std::size_t>(std::lround(rate / frequency));
    std::vector<double> line(period);
    for (double& x : line) x = noise.next();
    const auto start = static_cast<std::size_t>(startSeconds * rate);
    const auto length = static_cast<std::size_t>(1.2 * rate);
    constexpr double kLoss = 0.996;
    std::size_t slot = 0;
    for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
        const std::size_t following = (slot + 1) % period;
        const double y = line[slot];
        line[slot] = kLoss * 0.5 * (line[slot] + line[following]);
        slot = following;
        const double onset = std::min(1.0, static_cast<double>(i) / (0.002 * rate));  // no click at the start
        out[start + i] += static_cast<float>(level * onset * y);
    }
}

// Noise with a fast decay over a short pitched body, like a snare drum.
void addSnare(std::vector<float>& out, double rate, double startSeconds, Noise& noise) {
    const auto start = static_cast<std::size_t>(startSeconds * rate);
    const auto length = static_cast<std::size_t>(0.3 * rate);
    double previous = 0.0;
    for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double white = noise.next();
        const double bright = white - 0.6 * previous;  // tilts the noise up
        previous = white;
        const double body = std::sin(2.0 * std::numbers::pi * 185.0 * t) * std::exp(-t / 0.04);
        out[start + i] += static_cast<float>(0.45 * bright * std::exp(-t / 0.07) + 0.35 * body);
    }
}

void addClick(std::vector<float>& out, double rate, double startSeconds) {
    const auto start = static_cast<std::size_t>(startSeconds * rate);
    if (start + 1 < out.size()) {
        out[start] += 0.9f;
        out[start + 1] -= 0.4f;
    }
}

}  // namespace

AudioData dryPhrase(double sampleRate) {
    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(1, std::vector<float>(static_cast<std::size_t>(kLengthSeconds * sampleRate), 0.0f));
    std::vector<float>& out = audio.channels.front();
    Noise noise;
    // An A major arpeggio.
    addPluck(out, sampleRate, 0.00, 220.00, 0.5, noise);
    addPluck(out, sampleRate, 0.35, 277.18, 0.45, noise);
    addPluck(out, sampleRate, 0.70, 329.63, 0.45, noise);
    addPluck(out, sampleRate, 1.05, 440.00, 0.4, noise);
    addSnare(out, sampleRate, 1.80, noise);
    addClick(out, sampleRate, 2.50);
    return audio;
}

}  // namespace ombrithal::host
