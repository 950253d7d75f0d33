#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvandell::files {

// folder / (a safe file name made from displayName + extension). The name never leaves the folder: no
// separator, no control byte, never "." or "..", never hidden, no reserved device name, at most 80 bytes (81
// with the "-" after a device name) without splitting a UTF-8 character. An empty result uses the fallback.
std::filesystem::path pathForName(const std::filesystem::path& folder, const std::string& displayName,
                                  const std::string& extension, const std::string& fallback);

// The safe name part of pathForName, without folder or extension.
std::string safeFileName(const std::string& displayName, const std::string& fallback);

// Replaces target's content in one step: a reader, a crash or a power cut leaves the old content or the new,
// never a mix. On false the target is unchanged, no temporary file of ours is left and error says so.
bool replaceFile(const std::filesystem::path& target, const std::string& content, std::string& error);

enum class TemporaryOutcome { replaced, nameTaken, failed };

// One attempt of replaceFile through the given temporary sibling, which must not exist yet (anything there, a
// link included, gives nameTaken and is left alone). The content is on disk before the rename.
TemporaryOutcome replaceThrough(const std::filesystem::path& target, const std::filesystem::path& temporary,
                                const std::string& content);

// Removes the file; false with error set when there was nothing to remove or removing failed.
bool deleteNamedFile(const std::filesystem::path& file, std::string& error);

// The regular files (links followed) directly in folder whose extension is exactly extension, in folder
// order. A missing or unreadable folder gives none; an error while walking the folder throws
// filesystem_error.
std::vector<std::filesystem::path> filesWithExtension(const std::filesystem::path& folder,
                                                      const std::string& extension);

}  // namespace corvandell::files
