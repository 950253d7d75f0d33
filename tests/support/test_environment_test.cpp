/*
 * Checks what test_main installs: the three user folders start with the process folder's path, and
 * the update address points at loopback.
 */
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TestEnvironment, EveryUserFolderLiesInThePrivateFolder) {
    const std::string root = ombrithal::testing::processTempFolder().string();
    ASSERT_FALSE(root.empty());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "CORVANDELL_UPDATES_DIR"}) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        // rfind(root, 0) == 0 is a prefix test.
        EXPECT_EQ(std::string(value).rfind(root, 0), 0u) << name << "=" << value;
    }
}

TEST(TestEnvironment, UpdateAddressIsLoopback) {
    const char* url = std::getenv("CORVANDELL_UPDATES_URL");
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(std::string(url).rfind("https://127.0.0.1:", 0), 0u);
}

}  // namespace
