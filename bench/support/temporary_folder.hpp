#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ombrithal::bench {

// A private folder for the benchmark's files, made on first use; the program removes it before it ends.
inline const std::filesystem::path& temporaryFolder() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ombrithal-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return path;
}

}  // namespace ombrithal::bench
