/*
 * Builds states that differ only in a row written into the plug-in's chunk, and restores them from
 * a thread of their own. withAccent decodes the class-info container, overwrites four bytes of the
 * "data" chunk at offset 8 and encodes it again. HostThreadRestores keeps two such states. Its
 * thread alternates setClassInfo between them, pausing 500 µs after each, until stopped. Every
 * attempt is counted in the shared tally, and any status other than noErr is recorded as a
 * failure.
 */
#include "tests/host/soak/host_thread_restores.hpp"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "platform/audiounit/class_info.hpp"

namespace ombrithal::soak {

namespace {

constexpr std::size_t kAccentOffset = 8;  // in the plug-in's chunk, after the tag and the version
constexpr auto kPause = std::chrono::microseconds(500);

}  // namespace

std::vector<std::uint8_t> withAccent(const std::vector<std::uint8_t>& classInfo, std::uint32_t row) {
    auto info = audiounit::ClassInfo::decode(classInfo.data(), classInfo.size());
    const std::vector<std::uint8_t>* data = info ? info->data("data") : nullptr;
    // A chunk shorter than 12 bytes (offset 8 plus the 4-byte row) cannot hold the row, so the
    // input is returned as it is.
    if (!data || data->size() < kAccentOffset + sizeof row) return classInfo;
    std::vector<std::uint8_t> chunk = *data;
    // The row is copied in the host's own byte order.
    std::memcpy(chunk.data() + kAccentOffset, &row, sizeof row);
    info->setData("data", chunk.data(), chunk.size());
    return info->encode();
}

HostThreadRestores::HostThreadRestores(host::AudioUnitInstance& unit, std::vector<std::uint8_t> first,
                                       std::vector<std::uint8_t> second, SoakTally& tally)
    : mUnit(unit),
      mStates{std::move(first), std::move(second)},
      mTally(tally),
      mThread([this](const std::atomic<bool>& stop) { run(stop); }) {}

void HostThreadRestores::run(const std::atomic<bool>& stop) {
    // turn toggles 0, 1, 0, 1, …, so consecutive restores differ whenever the two states do.
    for (std::size_t turn = 0; !stop.load(std::memory_order_relaxed); turn ^= 1) {
        if (const OSStatus s = mUnit.setClassInfo(mStates[turn]); s != noErr)
            mTally.fail("restoring a state from a host thread (status " + std::to_string(s) + ")");
        // Counted whether or not the restore succeeded.
        mTally.hostThreadRestores.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::sleep_for(kPause);
    }
}

}  // namespace ombrithal::soak
