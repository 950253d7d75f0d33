/*
 * Tests that adviseLargePages asks for large pages only over the whole pages inside buffers of at
 * least memory::kLargePageBufferBytes, and that for a vector it covers the capacity rather than
 * the size. largePagesAsked reads back, per address, whether the request was made. Tests that need
 * large pages skip on systems without them.
 */
#include "platform/memory/large_pages.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "support/process_probes.hpp"

namespace {

using ombrithal::testing::largePagesAsked;

const std::size_t kPage = static_cast<std::size_t>(getpagesize());

// A fresh mapping with a page to spare at each end of a buffer that starts off a page boundary, as an
// allocator's would.
struct Mapping {
    // bytes + 3 pages leaves at least one page before the buffer and nearly two after it.
    explicit Mapping(std::size_t bytes) : size(bytes + 3 * kPage) {
        base = static_cast<char*>(
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~Mapping() { munmap(base, size); }
    // Starting 16 bytes past a page boundary makes the buffer's first page partial, shared with
    // what precedes it.
    char* buffer() const { return base + kPage + 16; }
    std::size_t size;
    char* base;
};

TEST(LargePages, AskedForTheWholePagesOfLongBuffersOnly) {
    if (!ombrithal::testing::systemHasLargePages()) GTEST_SKIP() << "no large pages on this system";
    struct Case {
        const char* name;
        std::size_t bytes;
        bool asked;
    };
    const Case cases[] = {
        {"long", std::size_t{16} << 20, true},
        {"at the threshold", memory::kLargePageBufferBytes, true},
        {"just short of it", memory::kLargePageBufferBytes - 1, false},
        {"short", std::size_t{1} << 20, false},
    };
    for (const Case& c : cases) {
        const Mapping mapping(c.bytes);
        ASSERT_NE(mapping.base, MAP_FAILED);
        memory::adviseLargePages(mapping.buffer(), c.bytes);
        EXPECT_EQ(largePagesAsked(mapping.buffer() + c.bytes / 2), c.asked) << c.name;
        // The pages the buffer shares with its neighbours are not its own to change.
        EXPECT_FALSE(largePagesAsked(mapping.buffer())) << c.name;
        EXPECT_FALSE(largePagesAsked(mapping.buffer() + c.bytes - 1)) << c.name;
        EXPECT_FALSE(largePagesAsked(mapping.base + mapping.size - 1)) << c.name;
    }
}

TEST(LargePages, AVectorAsksForItsWholeCapacity) {
    if (!ombrithal::testing::systemHasLargePages()) GTEST_SKIP() << "no large pages on this system";
    std::vector<double> samples;
    // 4 << 20 doubles is 32 MiB of capacity with size 0; the middle of that capacity must be asked
    // for.
    samples.reserve(std::size_t{4} << 20);
    memory::adviseLargePages(samples);
    EXPECT_TRUE(largePagesAsked(samples.data() + samples.capacity() / 2));
    EXPECT_TRUE(samples.empty());
}

TEST(LargePages, NothingToAskForIsHarmless) {
    memory::adviseLargePages(nullptr, std::size_t{16} << 20);
    memory::adviseLargePages(std::vector<float>{});
}

}  // namespace
