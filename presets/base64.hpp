#pragma once

#include <string>
#include <vector>

namespace corvandell::presets {

// Standard Base64 with "=" padding.
std::string toBase64(const std::vector<unsigned char>& bytes);

// Strict: any character outside the alphabet, a wrong length or misplaced padding fails the whole text.
// The output is cleared first; after a failure its content means nothing.
bool fromBase64(const std::string& text, std::vector<unsigned char>& bytes);

}  // namespace corvandell::presets
