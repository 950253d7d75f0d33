#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace ombrithal::testing {

// The loopback HTTPS server of tls_test_server.py, started in its own process with the test's environment and
// killed and reaped when this object goes, however the test ended. Its certificates live in `folder`.
class TlsTestServer {
  public:
    explicit TlsTestServer(std::filesystem::path folder);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    bool running() const { return goodPort != 0; }
    const std::string& failure() const { return why; }

    // https://127.0.0.1:<port><path> on the server whose certificate the test authority made for 127.0.0.1.
    std::string url(const std::string& path) const { return at(goodPort, path); }
    std::string wrongHostUrl(const std::string& path) const { return at(wrongHostPort, path); }
    std::string unknownAuthorityUrl(const std::string& path) const { return at(unknownAuthorityPort, path); }

    std::filesystem::path authority() const { return folder / "authority.pem"; }
    // An authority that signed nothing this server presents.
    std::filesystem::path foreignAuthority() const { return folder / "foreign-authority.pem"; }

    // Waits, up to `bound`, until a request with ?mark=NAME has reached its waiting phase; takes the mark
    // away.
    bool awaitMark(const std::string& name, std::chrono::milliseconds bound = std::chrono::seconds(30)) const;

  private:
    static std::string at(int port, const std::string& path);
    void stop();

    std::filesystem::path folder;
    pid_t pid = -1;
    int input = -1;  // the server's standard input; it exits when this closes
    int goodPort = 0;
    int wrongHostPort = 0;
    int unknownAuthorityPort = 0;
    std::string why;
};

}  // namespace ombrithal::testing
