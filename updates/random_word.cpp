/*
 * Reads one 32-bit word from /dev/urandom, retrying a read that a signal interrupted. A failed
 * open or a short read gives empty.
 */
#include "updates/random_word.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvandell::updates {

std::optional<std::uint32_t> randomWord() {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::uint32_t word = 0;
    ssize_t got = 0;
    do {
        got = ::read(fd, &word, sizeof word);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof word)) return std::nullopt;
    return word;
}

}  // namespace corvandell::updates
