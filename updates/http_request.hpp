#pragma once

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>

namespace corvandell::platform {

// The outcome of one request. status and body are set together, and only for a usable answer: a plain HTTP
// answer from exactly the requested address, without a transport error, with at most kMaxBody bytes of body.
struct HttpResult {
    int status = 0;      // 0: no usable answer
    std::string body;    // raw bytes; empty when status is 0
    int retryAfter = 0;  // whole seconds of "Retry-After" when 1..3600, else 0
};

inline constexpr std::size_t kMaxBody = 65536;

// One blocking HTTPS GET that asks for JSON, on the caller's thread; never call it on the main thread. Ends
// after the time-out (whole seconds, at least 1), at the latest 5 s later. Only https addresses are fetched;
// anything else is status 0 without a request. A stop requested on `abandon`, from any thread, ends the call
// at once with status 0 in whatever phase the transfer is; a system name lookup that has stalled is left to
// end by itself on the library's own thread rather than held.
HttpResult getJson(const std::string& url, int timeoutSeconds, std::stop_token abandon = {});

HttpResult send(const std::string& url, int timeoutSeconds, std::stop_token abandon = {}) noexcept;

// For tests against a server of their own: the request trusts exactly the authorities in this PEM file
// instead of the system's. Certificate and host name are verified as always.
HttpResult send(const std::string& url, int timeoutSeconds, const std::filesystem::path& authorities,
                std::stop_token abandon = {}) noexcept;

}  // namespace corvandell::platform
