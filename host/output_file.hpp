#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ombrithal::host {

// Writes a command's output file as a user expects of a command-line tool:
// - standard output and the process's other open descriptors (`-`, /dev/stdout, /dev/stderr, /dev/fd/N,
//   /proc/self/fd/N, or a link to one of them) are written in place through the descriptor, whatever file,
//   pipe or device it is: a file opened for appending is appended to, and nothing is ever replaced;
// - a regular file (or a new path) is replaced through a temporary sibling and a rename, so it is either the
//   old file or the whole new one; an existing file keeps its permissions and, where the caller may, its
//   owner;
// - a symlink is written through: its target is replaced there the same way (a dangling link creates it);
// - a device, FIFO or other file that is not regular is written in place, as `cat > PATH` would;
// - a file the caller may not write (or one with no write permission at all) is refused and left as it was.
// False with a message naming the path; nothing is left beside it.
bool writeOutputFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                     std::string& error);

// The open descriptor of this process that `path` names, as writeOutputFile takes it; none for other paths.
std::optional<int> namedDescriptor(const std::filesystem::path& path);

// Where a command reports that it wrote `path`: `out`, but `err` when the output is standard output's file
// (through any descriptor), so that a reader of the output gets only what was written.
std::ostream& reportStream(const std::filesystem::path& path, std::ostream& out, std::ostream& err);

}  // namespace ombrithal::host
