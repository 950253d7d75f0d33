/*
 * Runs the Python HTTPS server as a child process connected by two pipes and learns its three
 * ports from the first line it prints. The parent keeps the write end of the child's standard
 * input open for as long as the server should live. stop kills and reaps the child and closes that
 * input. It runs after a failed start and again from the destructor, and does nothing the second
 * time because it resets pid and input to -1. awaitMark polls the certificate folder for mark
 * files.
 */
#include "tls_test_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

// POSIX declares environ in no header, so it is declared here for posix_spawnp.
extern char** environ;

namespace ombrithal::testing {
namespace {

// Making three authorities and three certificates and starting Python takes well under a second here.
constexpr auto kStartLimit = std::chrono::seconds(30);

// Reads the first line the server prints, or gives up at the deadline or at the end of its output.
std::string firstLine(int fd) {
    // There is one deadline for the whole line, and each poll waits only for the time that is
    // left, so a server that prints slowly still gives up after kStartLimit.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // The read sees end of output (n == 0) once the child exits, because the parent closes its
        // own copy of the write end after spawning.
        if (n <= 0) return {};
        if (c == '\n') return line;
        line.push_back(c);
    }
}

}  // namespace

TlsTestServer::TlsTestServer(std::filesystem::path where) : folder(std::move(where)) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        why = "no pipe";
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        why = "no pipe";
        return;
    }
    // Both pipes are close-on-exec, and dup2 onto descriptors 0 and 1 gives the child copies
    // without that flag, so only these two ends survive into python3.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string python = "python3";
    std::string script = OMBRITHAL_TLS_TEST_SERVER;
    std::string argument = folder.string();
    char* argv[] = {python.data(), script.data(), argument.data(), nullptr};
    // The server inherits this process's environment.
    const int spawned = ::posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // This end is kept even when spawning fails, so stop still closes it.
    input = in[1];
    if (spawned != 0) {
        pid = -1;
        ::close(out[0]);
        why = "cannot start python3";
        return;
    }
    const std::string line = firstLine(out[0]);
    ::close(out[0]);
    // Anything other than "ports A B C" fails here, including the empty line returned on timeout;
    // running() then stays false and failure() quotes the text.
    if (std::sscanf(line.c_str(), "ports %d %d %d", &goodPort, &wrongHostPort, &unknownAuthorityPort) != 3) {
        goodPort = 0;
        why = "the server did not start (it printed \"" + line + "\")";
        stop();
    }
}

TlsTestServer::~TlsTestServer() { stop(); }

void TlsTestServer::stop() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int status = 0;
        // The wait is retried on EINTR, so an interrupted wait still reaps the child.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    if (input >= 0) {
        ::close(input);
        input = -1;
    }
}

bool TlsTestServer::awaitMark(const std::string& name, std::chrono::milliseconds bound) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const std::filesystem::path mark = folder / (name + ".mark");
    std::error_code error;
    // Removing the mark both detects and consumes it, so each mark satisfies one wait. The
    // error_code overload turns a missing file into false rather than an exception.
    while (!std::filesystem::remove(mark, error)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string TlsTestServer::at(int port, const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace ombrithal::testing
