#include "tests/host/soak/parameter_values.hpp"

#include <cmath>
#include <limits>
#include <string_view>

namespace ombrithal::soak {

namespace {

constexpr double kCostlyShare = 0.02;
constexpr double kShortDecay = 2.0;         // Decay, as a scale of the room's own
constexpr float kShortestCostlyNote = 9.f;  // Decay note: "1 bar T" and longer

double inRange(Rng& rng, const AudioUnitParameterInfo& info) {
    const double low = info.minValue, high = info.maxValue;
    if (info.flags & kAudioUnitParameterFlag_IsStepped)
        return low + std::floor(uniform(rng, 0.0, high - low + 1.0 - 1e-9));
    if ((info.flags & kAudioUnitParameterFlag_ExpShape) && low > 0.0)
        return std::exp(uniform(rng, std::log(low), std::log(high)));
    return uniform(rng, low, high);
}

}  // namespace

ParameterValue ParameterValues::next(Rng& rng, int id, double badShare) const {
    ParameterValue v =
        chance(rng, badShare) ? bad(rng, id) : ParameterValue{static_cast<float>(inRange(rng, info(id)))};
    // A value that asks for a long reverb (an out-of-range one lands on the longest) keeps the render thread
    // building for seconds; most are swapped for a short one.
    const std::string_view name = info(id).name;
    const bool costly = v.finite && ((name == "Decay" && v.value > kShortDecay) ||
                                     (name == "Decay note" && v.value >= kShortestCostlyNote - 0.5f));
    if (costly && !chance(rng, kCostlyShare))
        v.value = name == "Decay"
                      ? static_cast<float>(uniform(rng, info(id).minValue, kShortDecay))
                      : static_cast<float>(uniformInt(rng, 0, static_cast<int>(kShortestCostlyNote) - 1));
    return v;
}

ParameterValue ParameterValues::bad(Rng& rng, int id) const {
    const AudioUnitParameterInfo& p = info(id);
    const double low = p.minValue, high = p.maxValue, span = high - low;
    switch (uniformInt(rng, 0, 5)) {
        case 0:
            return {std::numeric_limits<float>::quiet_NaN(), false};
        case 1:
            return {chance(rng, 0.5) ? std::numeric_limits<float>::infinity()
                                     : -std::numeric_limits<float>::infinity(),
                    false};
        case 2:
            return {static_cast<float>(high + uniform(rng, 0.0, 10.0 * span + 1.0))};
        case 3:
            return {static_cast<float>(low - uniform(rng, 0.0, 10.0 * span + 1.0))};
        case 4:
            return {chance(rng, 0.5) ? std::numeric_limits<float>::max()
                                     : -std::numeric_limits<float>::max()};
        default:  // between steps, or just past an end
            return {static_cast<float>(uniform(rng, low - 0.49, high + 0.49))};
    }
}

bool ParameterValues::plausible(int id, AudioUnitParameterValue value) const {
    const AudioUnitParameterInfo& p = info(id);
    return std::isfinite(value) && value >= p.minValue && value <= p.maxValue;
}

}  // namespace ombrithal::soak
