#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace ombrithal::testing {

// A TCP port on 127.0.0.1 that the kernel connects to but nobody answers on: a client's connection completes
// and then hears nothing, not even a TLS greeting.
class SilentListener {
  public:
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (greeted >= 0) ::close(greeted);
        if (fd >= 0) ::close(fd);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // Whether anyone has connected since the last look; the connection is then dropped.
    bool connected() {
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return false;
        ::close(client);
        return true;
    }

    // Waits, up to `bound`, until a connection is pending, and leaves it pending: its client keeps waiting.
    bool awaitConnection(std::chrono::milliseconds bound = std::chrono::seconds(30)) const {
        pollfd pending{fd, POLLIN, 0};
        return ::poll(&pending, 1, static_cast<int>(bound.count())) == 1 && (pending.revents & POLLIN) != 0;
    }

    // Waits, up to `bound` for each, until a client connects and then sends its first bytes (its TLS
    // greeting), which stay unread and unanswered. The client has then done its own setup and is waiting for
    // the server.
    bool awaitGreeting(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        if (!awaitConnection(bound)) return false;
        if (greeted >= 0) ::close(greeted);
        greeted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (greeted < 0) return false;
        pollfd said{greeted, POLLIN, 0};
        char byte;
        return ::poll(&said, 1, static_cast<int>(bound.count())) == 1 &&
               ::recv(greeted, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    }

    std::string at(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port) + path;
    }

    int fd = -1;
    int port = 0;
    int greeted = -1;  // the connection whose greeting was awaited, held open without an answer
};

}  // namespace ombrithal::testing
