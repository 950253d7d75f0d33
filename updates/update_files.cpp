// The update check's file access: bounded reads of regular files, and whole-file replacement through a
// uniquely named temporary sibling and a rename. Several processes write the same files without a lock.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "updates/random_word.hpp"
#include "updates/update_check.hpp"

namespace corvandell::updates {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    // Closes now and tells whether everything written reached the file system.
    bool close() {
        const int closing = fd;
        fd = -1;
        return ::close(closing) == 0;
    }

  private:
    int fd;
};

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> UpdateCheck::readFile(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the caller; only a regular file is
    // read, so that a device cannot feed it without end.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

    // One byte more than allowed tells a file that is too large.
    std::string content(kMaxFileBytes + 1, '\0');
    std::size_t size = 0;
    while (size < content.size()) {
        const ssize_t n = ::read(file.get(), content.data() + size, content.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    if (size > kMaxFileBytes) return std::nullopt;
    content.resize(size);
    return content;
}

bool UpdateCheck::writeFile(const std::filesystem::path& path, const std::string& text) {
    std::error_code ignored;
    const auto folder = path.parent_path();
    std::filesystem::create_directories(folder, ignored);

    const auto number = randomWord();
    if (!number) return false;
    const auto temporary = folder / (path.filename().string() + ".tmp-" + std::to_string(*number));
    // Exclusive and without following a link: a name another writer drew, or anything planted under it, makes
    // this write fail rather than share or redirect the file.
    FileDescriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (file.get() < 0) return false;
    const bool written = writeAll(file.get(), text);
    if (!file.close() || !written) {
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace corvandell::updates
