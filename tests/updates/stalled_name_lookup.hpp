#pragma once

#include <chrono>

namespace ombrithal::testing {

// This program's name lookups go to a stand-in, so that none leaves the machine: a lookup of kName waits
// until released and then fails, a numeric address is read as usual, and every other name fails at once.
namespace stalled_name_lookup {

inline constexpr const char* kName = "stalled.invalid";

// Whether the libraries of this program reach the stand-in rather than the system's lookup.
bool inEffect();

// Lookups of kName from now on wait (for at most a minute) until release().
void hold();

// Waits up to `bound` until a lookup of kName is waiting.
bool awaitWaiting(std::chrono::milliseconds bound);

// Ends the waiting lookups and waits up to `bound` until none is left inside the stand-in.
bool release(std::chrono::milliseconds bound);

}  // namespace stalled_name_lookup
}  // namespace ombrithal::testing
