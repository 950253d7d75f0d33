#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "presets/base64.hpp"
#include "presets/format.hpp"

namespace ombrithal::testing {

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A state chunk that starts like the plug-in's, distinct per seed.
inline std::vector<unsigned char> sampleState(int seed = 0) {
    std::vector<unsigned char> state = {'1', 'S', 'M', 'O', 1, 0, 0, 0};
    for (int i = 0; i < 40; ++i) state.push_back(static_cast<unsigned char>(seed * 31 + i * 7));
    return state;
}

// A preset file as the writer makes it.
inline std::string presetText(const std::string& name,
                              const std::vector<unsigned char>& state = sampleState()) {
    return std::string(ombrithal::offline::kPresetFormat.header) + "\nname=" + name +
           "\nstate=" + corvandell::presets::toBase64(state) + "\n";
}

// Every entry of folder whose name starts with prefix: leftovers of a replacement show up here.
inline std::vector<std::string> entriesStartingWith(const std::filesystem::path& folder,
                                                    const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

}  // namespace ombrithal::testing
