// The soak: `host_soak [seconds [seed]]` drives the plug-in for that long (20 s unless told) from that seed
// (one from the clock unless told, printed first so a run can be repeated).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "host/plugin_library.hpp"
#include "tests/host/soak/soak.hpp"

namespace ombrithal::testing {
void installIsolatedEnvironment();
}

namespace {

// Filled by parse in main before RUN_ALL_TESTS, then read by the test when it builds the Soak.
ombrithal::soak::SoakOptions options;

TEST(Soak, ThePlugInStaysCleanUnderAHostsEveryMove) {
    std::string error;
    // The test fails at once with the loader's message if the plug-in library cannot be loaded.
    auto library = ombrithal::host::PluginLibrary::load(OMBRITHAL_PLUGIN_PATH, error);
    ASSERT_TRUE(library) << error;
    ombrithal::soak::Soak soak(*library, options);
    soak.run();
    const std::string report = soak.report();
    std::cout << report << std::flush;
    // The report goes into the failure message as well, so a failing run shows the kept failure
    // texts beside the counts.
    EXPECT_EQ(soak.tally().failures(), 0u) << report;
}

// Accepts at most two arguments. Seconds must be consumed entirely and be positive, and since
// !(NaN > 0) holds, NaN is refused too. The seed must be a whole base-10 number; with none, the
// system clock's tick count becomes the seed. Example: `host_soak 5` runs five seconds with a
// clock seed.
bool parse(int argc, char** argv) {
    if (argc > 3) return false;
    char* end = nullptr;
    if (argc > 1) {
        options.seconds = std::strtod(argv[1], &end);
        if (*end || !(options.seconds > 0)) return false;
    }
    if (argc > 2) {
        options.seed = std::strtoull(argv[2], &end, 10);
        if (*end) return false;
    } else {
        options.seed =
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed the flags gtest knows from argc and argv, so parse sees
    // only the soak's own arguments.
    if (!parse(argc, argv)) {
        std::cerr << "usage: " << argv[0] << " [seconds [seed]]\n";
        return 2;
    }
    std::cout << "soak: seed " << options.seed << " for " << options.seconds << " s (repeat with: " << argv[0]
              << " " << options.seconds << " " << options.seed << ")" << std::endl;
    // The environment is set up after the seed is printed and before any test runs.
    ombrithal::testing::installIsolatedEnvironment();
    return RUN_ALL_TESTS();
}
