/*
 * Deletes one file and lists a folder's regular files by extension, both through std::filesystem
 * calls that report errors in error codes rather than exceptions where the overloads allow it.
 */
#include "presets/files.hpp"

namespace corvandell::files {

bool deleteNamedFile(const std::filesystem::path& file, std::string& error) {
    std::error_code code;
    const bool removed = std::filesystem::remove(file, code);
    // remove returns false for a file that is not there, so that case also sets error.
    if (removed && !code) return true;
    error = "could not delete " + file.filename().string();
    return false;
}

std::vector<std::filesystem::path> filesWithExtension(const std::filesystem::path& folder,
                                                      const std::string& extension) {
    std::vector<std::filesystem::path> files;
    std::error_code code;
    if (!std::filesystem::is_directory(std::filesystem::status(folder, code))) return files;
    std::filesystem::directory_iterator it(folder, code);
    // Advancing may throw; a folder that changes under us is the caller's to report.
    for (const std::filesystem::directory_iterator end; it != end; ++it) {
        std::error_code entryCode;
        if (!it->is_regular_file(entryCode) || entryCode) continue;
        const auto& path = it->path();
        // The comparison is exact and includes the dot: ".ompreset" matches "a.ompreset" but not
        // "a.OMPRESET".
        if (path.extension().native() == extension) files.push_back(path);
    }
    return files;
}

}  // namespace corvandell::files
