#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrithal::host {

// Writes a command's output file as a user expects of a command-line tool:
// - a regular file (or a new path) is replaced through a temporary sibling and a rename, so it is either the
//   old file or the whole new one; an existing file keeps its permissions and, where the caller may, its
//   owner;
// - a symlink is written through: its target is replaced there the same way (a dangling link creates it);
// - a device, FIFO or other file that is not regular is written in place, as `cat > PATH` would;
// - a file the caller may not write (or one with no write permission at all) is refused and left as it was.
// False with a message naming the path; nothing is left beside it.
bool writeOutputFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                     std::string& error);

}  // namespace ombrithal::host
