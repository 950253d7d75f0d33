/*
 * Helpers for update-check tests: files written, read and listed byte for byte, a fixture, and a
 * feed builder. SetUp saves and unsets the feed and folder environment variables, and TearDown
 * puts them back. config() wires the check's clock, fetch and network hooks to the fixture's
 * fields. A test steers a check by setting now, network, answer and duringFetch, and afterwards
 * inspects fetched and fetchToken.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "support/test_environment.hpp"
#include "updates/update_check.hpp"

namespace ombrithal::testing {

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The file is truncated, so a shorter text leaves none of the old bytes behind.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The file's bytes, or empty when there is no regular file.
inline std::optional<std::string> readBytes(const std::filesystem::path& path) {
    // is_regular_file follows symbolic links, so a link to a file is read through.
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    // Because the error code is passed, a missing folder gives an empty list instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

// An update check on a fresh folder of its own, with a fake clock, fetch and permission. The environment's
// overrides are lifted for the test, so the folder and feed given here hold.
class UpdateCheckFixture : public ::testing::Test {
  protected:
    using UpdateCheck = corvandell::updates::UpdateCheck;
    using Record = UpdateCheck::Record;

    static constexpr const char* kFeedAddress = "https://feed.test/updates.json";

    void SetUp() override {
        for (const char* name :
             {corvandell::updates::kFeedUrlVariable, corvandell::updates::kFolderVariable}) {
            const char* value = std::getenv(name);
            // Unset and empty are told apart, so TearDown restores exactly what was there before.
            saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            ::unsetenv(name);
        }
        folder = freshFolder("updates");
    }

    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    corvandell::updates::Config config() {
        corvandell::updates::Config c;
        c.product = "ombrithal";
        c.version = "1.1.0";
        c.directory = folder;
        c.feedUrl = kFeedAddress;
        c.clock = [this] { return now; };
        // The fake fetch records each URL, keeps the stop token so the test can inspect it later,
        // and runs duringFetch inside the fetch. It then returns whatever answer holds at that
        // moment.
        c.fetch = [this](const std::string& url, std::stop_token abandon) {
            fetched.push_back(url);
            fetchToken = std::move(abandon);
            if (duringFetch) duringFetch();
            return answer;
        };
        c.networkAllowed = [this] { return network; };
        return c;
    }

    std::shared_ptr<UpdateCheck> make() { return std::make_shared<UpdateCheck>(config()); }

    std::filesystem::path recordPath() const { return folder / "updates.json"; }
    std::filesystem::path offPath() const { return folder / "updates-off"; }
    void writeRecordText(const std::string& text) { writeBytes(recordPath(), text); }
    void writeRecord(const Record& record) { writeBytes(recordPath(), UpdateCheck::recordText(record)); }

    static int generationOf(const UpdateCheck& check) {
        // The read takes the check's own mutex, so it does not race with another thread updating
        // the check.
        const std::lock_guard lock(check.mutex);
        return check.generation;
    }
    static int enabledOf(const UpdateCheck& check) {
        const std::lock_guard lock(check.mutex);
        return check.enabled;
    }

    std::filesystem::path folder;
    long long now = 1700000000;
    bool network = true;
    corvandell::platform::HttpResult answer;
    std::vector<std::string> fetched;
    std::stop_token fetchToken;  // the last fetch's
    std::function<void()> duringFetch;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// A feed naming this product with a version and a page.
inline std::string feedWith(const std::string& version, const std::string& page = "/ombrithal") {
    // Nothing is escaped, so feedWith("1.2.0") gives
    // {"ombrithal":{"version":"1.2.0","page":"/ombrithal"}}.
    return R"({"ombrithal":{"version":")" + version + R"(","page":")" + page + R"("}})";
}

}  // namespace ombrithal::testing
