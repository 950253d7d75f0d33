#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace ombrithal::plugin {

// One accent colour the editor can draw its highlights in.
struct Accent {
    const char* name;
    int red;
    int green;
    int blue;
};

// Rows are stored in saved states by number; "DAW color" carries Green's colour.
inline constexpr std::array<Accent, 6> kAccents{{
    {"Green", 21, 232, 121},
    {"Red", 233, 21, 90},
    {"Orange", 255, 122, 0},
    {"Blue", 0, 184, 255},
    {"Purple", 134, 0, 255},
    {"DAW color", 21, 232, 121},
}};
inline constexpr int kDefaultAccent = 5;

// A row number made valid: anything outside 0..5 is row 0.
constexpr int accentRow(std::int64_t value) {
    return value >= 0 && value < static_cast<std::int64_t>(kAccents.size()) ? static_cast<int>(value) : 0;
}

// Puts `row` in force; asks for an editor rebuild only when the row in force changes. Any thread.
inline void exchangeAccent(std::atomic<int>& accentIndex, std::atomic<bool>& rebuildEditor, int row) {
    // The idle handler consumes the request with an exchange; release so it sees the new row with it.
    if (accentIndex.exchange(row, std::memory_order_acq_rel) != row)
        rebuildEditor.store(true, std::memory_order_release);
}

}  // namespace ombrithal::plugin
