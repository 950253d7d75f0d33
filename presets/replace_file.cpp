#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>

#include "presets/files.hpp"

namespace corvandell::files {
namespace {

// Names that are taken (a leftover of a killed writer, another writer's file, a planted link) are skipped;
// this many in a row means something else is wrong.
constexpr int kTemporaryAttempts = 64;
constexpr mode_t kFileMode = 0666;  // narrowed by the user's umask, as for any new file

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Unique across threads (counter), processes (pid) and machines sharing a folder (random seed); exclusive
// creation is what makes it safe, the uniqueness only avoids retries.
std::string temporarySuffix() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t bits = mix(seed ^ mix(static_cast<std::uint64_t>(::getpid()) ^ mix(n)));
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string suffix;
    for (int i = 0; i < 12; ++i, bits >>= 5) suffix += kDigits[bits & 31];
    return suffix;
}

bool writeAll(int fd, const std::string& content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Makes the rename itself durable. Some file systems cannot sync a folder; the content is in place either
// way.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

TemporaryOutcome replaceThrough(const std::filesystem::path& target, const std::filesystem::path& temporary,
                                const std::string& content) {
    // O_EXCL refuses any existing name, a link included, so nothing outside the folder is ever written.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) return errno == EEXIST ? TemporaryOutcome::nameTaken : TemporaryOutcome::failed;

    // The data must reach the disk before the rename does, or a power cut could leave an empty target.
    bool ok = writeAll(fd, content);
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return TemporaryOutcome::failed;
    }
    syncFolder(target.parent_path());
    return TemporaryOutcome::replaced;
}

bool replaceFile(const std::filesystem::path& target, const std::string& content, std::string& error) {
    std::error_code ignored;
    std::filesystem::create_directories(target.parent_path(), ignored);
    const std::string stem = target.filename().string() + ".partial-";
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const auto outcome =
            replaceThrough(target, target.parent_path() / (stem + temporarySuffix()), content);
        if (outcome == TemporaryOutcome::replaced) return true;
        if (outcome == TemporaryOutcome::failed) break;
    }
    error = "could not write " + target.string();
    return false;
}

}  // namespace corvandell::files
