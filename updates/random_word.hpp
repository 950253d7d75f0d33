#pragma once

#include <cstdint>
#include <optional>

namespace corvandell::updates {

// One 32-bit number from the operating system's random source ("/dev/urandom"); empty when it cannot be read.
std::optional<std::uint32_t> randomWord();

}  // namespace corvandell::updates
