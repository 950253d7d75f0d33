#pragma once

#include <filesystem>

namespace ombrithal::testing {

// The private folder this test process was given: HOME, XDG_DATA_HOME and CORVANDELL_UPDATES_DIR lie inside it.
const std::filesystem::path& processTempFolder();

// A fresh, empty folder inside the process folder, unique per call.
std::filesystem::path freshFolder(const char* stem = "case");

}  // namespace ombrithal::testing
