/*
 * Registers a gtest global environment. Before any test, it makes a unique folder under the system
 * temp directory, creates `data` and `updates` inside it, and points HOME, XDG_DATA_HOME, the
 * updates folder and a loopback update address there. After all tests it removes the folder.
 * processTempFolder and freshFolder both build on the path held by folder(), so they only give
 * real folders once SetUp has run.
 */
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace ombrithal::testing {
namespace {

std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
}

// Gives each test process its own HOME and data folders and a loopback update address, whatever CTest set.
class IsolatedEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "ombrithal-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        folder() = pattern;
        const auto data = folder() / "data";
        const auto updates = folder() / "updates";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(updates);
        ::setenv("HOME", folder().c_str(), 1);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("CORVANDELL_UPDATES_DIR", updates.c_str(), 1);
        ::setenv("CORVANDELL_UPDATES_URL", "https://127.0.0.1:9/updates.json", 1);
    }

    void TearDown() override {
        std::error_code ignored;
        // Errors are ignored so that teardown never throws.
        std::filesystem::remove_all(folder(), ignored);
    }
};

}  // namespace

const std::filesystem::path& processTempFolder() { return folder(); }

std::filesystem::path freshFolder(const char* stem) {
    // One counter for every stem and thread, so names never repeat: "due-0", then "due-1".
    static std::atomic<int> counter{0};
    auto path = folder() / (std::string(stem) + "-" + std::to_string(counter.fetch_add(1)));
    std::filesystem::create_directories(path);
    return path;
}

// gtest takes ownership of the environment and calls its SetUp before the first test.
void installIsolatedEnvironment() { ::testing::AddGlobalTestEnvironment(new IsolatedEnvironment); }

}  // namespace ombrithal::testing
