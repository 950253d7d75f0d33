#include "host/output_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace ombrithal::host {

namespace {

namespace fs = std::filesystem;

constexpr int kMostLinksFollowed = 40;  // as the kernel follows before it gives up (ELOOP)
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kNewFileMode = 0666;  // before the umask, as any program creating a file asks

std::string reason(int code) { return std::generic_category().message(code); }

// Waits until a descriptor set to non-blocking (as an event loop often hands a program its pipes) can take
// more, as a blocking one would. A reader that went away is left to the write after it.
bool waitWritable(int fd) {
    pollfd watch{fd, POLLOUT, 0};
    for (;;) {
        if (poll(&watch, 1, -1) >= 0) break;
        if (errno != EINTR) return false;
    }
    if (watch.revents & POLLNVAL) {
        errno = EBADF;
        return false;
    }
    return true;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitWritable(fd)) return false;
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The process's file creation mask, read without changing it (umask() would, for every thread at once).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

// The name a link points to, its text read from the link's folder.
bool linkTarget(const fs::path& link, fs::path& target, std::string& why) {
    std::error_code ec;
    const fs::path to = fs::read_symlink(link, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    target = to.is_absolute() ? to : link.parent_path() / to;
    return true;
}

// Where a chain of links ends when its end does not exist yet, followed by their texts.
bool danglingTarget(fs::path link, fs::path& target, std::string& why) {
    for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
        if (!linkTarget(link, link, why)) return false;
        struct stat st {};
        if (lstat(link.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                why = reason(errno);
                return false;
            }
            target = link;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = link;  // appeared meanwhile: replaced like any file
            return true;
        }
    }
    why = reason(ELOOP);
    return false;
}

// A device, FIFO or socket takes the bytes where it is: it cannot be replaced, and a rename would put a
// plain file in its place.
bool writeInPlace(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& why) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = reason(errno);
        return false;
    }
    const bool written = writeAll(fd, bytes);
    const int writeError = errno;
    if (close(fd) != 0 || !written) {
        why = reason(written ? errno : writeError);
        return false;
    }
    return true;
}

// The descriptor a name stands for in this process, by the name alone.
std::optional<int> descriptorByName(const fs::path& path) {
    if (path == "-") return STDOUT_FILENO;
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec).lexically_normal();
    if (ec) return std::nullopt;
    if (full == "/dev/stdin") return STDIN_FILENO;
    if (full == "/dev/stdout") return STDOUT_FILENO;
    if (full == "/dev/stderr") return STDERR_FILENO;
    const fs::path folder = full.parent_path();
    const fs::path ownFolder = fs::path("/proc") / std::to_string(getpid()) / "fd";
    if (folder != "/dev/fd" && folder != "/proc/self/fd" && folder != "/proc/thread-self/fd" &&
        folder != ownFolder)
        return std::nullopt;
    const std::string number = full.filename().string();
    int fd = -1;
    const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (failure != std::errc{} || end != number.data() + number.size() || fd < 0) return std::nullopt;
    return fd;
}

// A descriptor is written where it stands, through the open file it already has: reopening its name would
// start a file opened for appending at its beginning, and replacing it would lose what the file held.
bool writeDescriptor(int fd, const std::vector<uint8_t>& bytes, std::string& why) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        why = "descriptor " + std::to_string(fd) + " is not open";
        return false;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        why = "descriptor " + std::to_string(fd) + " is open for reading only";
        return false;
    }
    if (!writeAll(fd, bytes)) {
        why = reason(errno);
        return false;
    }
    return true;
}

bool sameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Replaces (or creates) the regular file at `target` through a temporary sibling and a rename. An existing
// file keeps its mode and, where the caller may give them, its owner and group.
bool replaceFile(const fs::path& target, const struct stat* existing, const std::vector<uint8_t>& bytes,
                 std::string& why) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string temporary = (folder / name).string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        why = "cannot create a file in " + folder.string() + " (" + reason(errno) + ")";
        return false;
    }
    bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
    int failure = errno;
    if (ok && existing) {
        // Giving a file away is for root; a caller who may not keeps the file as theirs.
        if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
            if (fchown(fd, existing->st_uid, existing->st_gid) != 0) (void)!fchown(fd, -1, existing->st_gid);
        }
    }
    // mkstemp makes the file private; after the owner, since a change of owner clears set-id bits.
    if (ok) {
        ok = fchmod(fd, existing ? existing->st_mode & 07777 : kNewFileMode & ~currentUmask()) == 0;
        failure = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        why = reason(failure);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace

std::optional<int> namedDescriptor(const fs::path& path) {
    fs::path name = path;
    for (int hop = 0; hop <= kMostLinksFollowed; ++hop) {
        if (const auto fd = descriptorByName(name)) return fd;
        struct stat st {};
        std::string ignored;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !linkTarget(name, name, ignored))
            return std::nullopt;
    }
    return std::nullopt;
}

std::ostream& reportStream(const fs::path& path, std::ostream& out, std::ostream& err) {
    const auto fd = namedDescriptor(path);
    return fd && sameFile(*fd, STDOUT_FILENO) ? err : out;
}

bool writeOutputFile(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
    auto fail = [&](const std::string& why) {
        error = "cannot write " + path.string() + ": " + why;
        return false;
    };
    std::string why;
    if (const auto fd = namedDescriptor(path)) return writeDescriptor(*fd, bytes, why) || fail(why);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return fail(reason(errno));
        // Nothing there yet, or a link to nothing: the file is created where the link points.
        fs::path target = path;
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && !danglingTarget(path, target, why))
            return fail(why);
        return replaceFile(target, nullptr, bytes, why) || fail(why);
    }
    if (S_ISDIR(st.st_mode)) return fail("it is a folder");
    if (!S_ISREG(st.st_mode)) return writeInPlace(path, bytes, why) || fail(why);

    // Root may write any file, so a file without a single write permission counts as protected for everyone.
    if ((st.st_mode & kWriteBits) == 0) return fail("the file is write-protected");
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return fail(reason(errno));
    // Through any links to the file itself, so the links stay and the file they name is replaced.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return fail(reason(errno));
    const fs::path target = real;
    std::free(real);
    return replaceFile(target, &st, bytes, why) || fail(why);
}

}  // namespace ombrithal::host
