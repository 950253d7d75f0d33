/*
 * Starts gmock, then installs the isolated environment before running every test.
 */
#include <gmock/gmock.h>

namespace ombrithal::testing {
void installIsolatedEnvironment();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ombrithal::testing::installIsolatedEnvironment();
    return RUN_ALL_TESTS();
}
