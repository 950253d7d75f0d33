/*
 * Exercises the HTTPS request function of the update check against a local TLS test server that is
 * started once for the whole suite. The tests cover the status, body and retry-after values it
 * returns for many server answers, the headers it sends, certificate checks, refusal of non-HTTPS
 * or malformed addresses, time-outs, stops from another thread and concurrent calls. Each test
 * runs through the fixture, whose SetUp asserts that the shared server is up, and get() passes the
 * test authority file so the server's certificate verifies. expectNothing states the one result a
 * refused or failed request must give. SilentListener provides a port that accepts but never
 * answers, and thread counts show that nothing is left running.
 */
#include "updates/http_request.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "silent_listener.hpp"
#include "stalled_name_lookup.hpp"
#include "support/process_probes.hpp"
#include "support/test_environment.hpp"
#include "tls_test_server.hpp"
#include "updates/json.hpp"

namespace {

using ombrithal::testing::SilentListener;
using ombrithal::testing::threadCount;
using ombrithal::testing::threadCountOnceSettledAt;
namespace stalled_name_lookup = ombrithal::testing::stalled_name_lookup;

using corvandell::platform::getJson;
using corvandell::platform::HttpResult;
using corvandell::platform::send;
using ombrithal::testing::TlsTestServer;
using Clock = std::chrono::steady_clock;

// Body the server's /feed path answers with, as the cases below expect; /redirect?code=200 is
// expected to give the same text.
const std::string kFeed = R"({"ombrithal":{"version":"1.2.0","page":"/ombrithal"}})";

// The server's sized bodies: byte i is (i * 31 + 7) mod 256.
std::string pattern(std::size_t count) {
    // A fresh string of the given size, so tests can compare whole bodies byte for byte; i = 0
    // gives 7, i = 1 gives 38 and i = 9 gives 286 & 0xFF = 30.
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return bytes;
}

// Elapsed time in fractional seconds on the steady clock, so a change of the wall clock during a
// test cannot shift the bounds.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A time-out that a request which waits when it should not would run into, and a bound for "at once" far
// below it and far above the slowest build on a busy machine.
constexpr int kLongTimeout = 20;
constexpr double kPromptSeconds = 3.0;

// Fixture for every test here; the server is a static member shared by all of them, made once in
// SetUpTestSuite after the proxy variables are cleared and destroyed in TearDownTestSuite.
class HttpRequest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Loopback only: no proxy may stand between the request and the test server.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
        ::setenv("NO_PROXY", "*", 1);
        ::setenv("no_proxy", "*", 1);
        // Made only after the environment is changed, so every request made afterwards sees no
        // proxy and NO_PROXY matching any host.
        server = std::make_unique<TlsTestServer>(ombrithal::testing::freshFolder("tls"));
    }
    // Destroys the shared server once every test in the suite has run.
    static void TearDownTestSuite() { server.reset(); }

    // Every test needs the shared server, so a failed start stops each test here with the server's
    // own failure text.
    void SetUp() override { ASSERT_TRUE(server && server->running()) << server->failure(); }

    // Passes the test's authority file, so certificate checks pass for the server's own URLs; the
    // time-out defaults to 30 seconds.
    static HttpResult get(const std::string& path, int timeoutSeconds = 30) {
        return send(server->url(path), timeoutSeconds, server->authority());
    }

    // Status 0, an empty body and retryAfter 0 together are what a failed or refused request must
    // return; what labels any failure message.
    static void expectNothing(const HttpResult& result, const std::string& what) {
        EXPECT_EQ(result.status, 0) << what;
        EXPECT_EQ(result.body.size(), 0u) << what;
        EXPECT_EQ(result.retryAfter, 0) << what;
    }

    // Declared inline static, so it needs no definition outside the class and one server serves
    // the whole suite.
    static inline std::unique_ptr<TlsTestServer> server;
};

// One expected outcome: the path asked of the test server, and the status, body and retry-after
// value send must return for it.
struct AnswerCase {
    std::string path;
    int status;
    std::string body;
    int retryAfter;
};

TEST_F(HttpRequest, KeepsPlainAnswersAndRefusesAllOthers) {
    const std::string e404 = R"({"error":404})";
    const std::string e503 = R"({"error":503})";
    // Retry-after values from 1 to 3600 are kept, while 0, 3601, negative, overlong or date values
    // give 0, and 120abc keeps its leading 120. Retry-after is kept even on a 200 answer. Every
    // redirect code fails with status 0 and is not followed. Bodies of exactly 65536 bytes are
    // kept whether they are sized by length, chunked or ended by close, and 65537 bytes or more
    // fail in every mode.
    const std::vector<AnswerCase> cases = {
        {"/feed", 200, kFeed, 0},
        {"/missing", 404, R"({"error":"no such path"})", 0},
        {"/status?code=404", 404, e404, 0},
        {"/status?code=500", 500, R"({"error":500})", 0},
        {"/status?code=503&retry=120", 503, e503, 120},
        {"/status?code=503&retry=1", 503, e503, 1},
        {"/status?code=503&retry=3600", 503, e503, 3600},
        {"/status?code=503&retry=0", 503, e503, 0},
        {"/status?code=503&retry=3601", 503, e503, 0},
        {"/status?code=503&retry=-5", 503, e503, 0},
        {"/status?code=503&retry=99999999999999999999", 503, e503, 0},
        {"/status?code=503&retry=Wed%2C%2021%20Oct%202026%2007%3A28%3A00%20GMT", 503, e503, 0},
        {"/status?code=503&retry=120abc", 503, e503, 120},
        {"/status?code=200&retry=60", 200, R"({"error":200})", 60},
        {"/status?code=304", 304, "", 0},
        {"/redirect?code=301", 0, "", 0},
        {"/redirect?code=302", 0, "", 0},
        {"/redirect?code=303", 0, "", 0},
        {"/redirect?code=307", 0, "", 0},
        {"/redirect?code=308", 0, "", 0},
        {"/redirect?code=200", 200, kFeed, 0},
        {"/sized?bytes=0&mode=length", 200, "", 0},
        {"/sized?bytes=65536&mode=length", 200, pattern(65536), 0},
        {"/sized?bytes=65536&mode=chunked", 200, pattern(65536), 0},
        {"/sized?bytes=65536&mode=close", 200, pattern(65536), 0},
        {"/sized?bytes=65537&mode=length", 0, "", 0},
        {"/sized?bytes=65537&mode=chunked", 0, "", 0},
        {"/sized?bytes=65537&mode=close", 0, "", 0},
        {"/sized?bytes=300000&mode=chunked", 0, "", 0},
    };
    // Each case is its own request, made one after the other against the shared server.
    for (const auto& c : cases) {
        const HttpResult result = get(c.path);
        EXPECT_EQ(result.status, c.status) << c.path;
        // Compared with == so that a mismatch prints only the body size, not up to 64 KiB of body
        // bytes.
        EXPECT_TRUE(result.body == c.body) << c.path << ": " << result.body.size() << " bytes";
        EXPECT_EQ(result.retryAfter, c.retryAfter) << c.path;
    }
}

TEST_F(HttpRequest, AsksForJsonWithAPlainGetAndKeepsNoCookies) {
    // Run twice, so the second request follows an answer that set a cookie.
    for (int round = 0; round < 2; ++round) {
        const HttpResult result = get("/echo");
        ASSERT_EQ(result.status, 200);
        // /echo answers with the request's method and headers as a JSON object, and string() gives
        // nullopt for a header that was not sent.
        const auto seen = corvandell::json::detail::Reader{&result.body}.document();
        ASSERT_TRUE(seen) << result.body;
        EXPECT_EQ(seen->string("method"), "GET");
        EXPECT_EQ(seen->string("accept"), "application/json");
        // The first answer set a cookie; no request carries one.
        EXPECT_EQ(seen->string("cookie"), std::nullopt);
        // With neither content-length nor transfer-encoding present, the GET carries no body.
        EXPECT_EQ(seen->string("content-length"), std::nullopt);
        EXPECT_EQ(seen->string("transfer-encoding"), std::nullopt);
    }
}

TEST_F(HttpRequest, VerifiesTheCertificateWhateverAuthorityTheTestAdds) {
    // The test authority is not one the system knows, so the product's own call refuses the server.
    expectNothing(getJson(server->url("/feed"), 5), "system authorities only");
    expectNothing(send(server->url("/feed"), 5), "system authorities only (send)");
    // Neither a foreign authority, an empty path nor a file that does not exist gives anything
    // that can verify the server, so each must fail.
    expectNothing(send(server->url("/feed"), 5, server->foreignAuthority()), "another authority");
    expectNothing(send(server->url("/feed"), 5, std::filesystem::path()), "no authority file named");
    expectNothing(send(server->url("/feed"), 5, server->authority().string() + ".missing"), "missing file");
    // Adding the test authority never relaxes the checks themselves.
    expectNothing(send(server->unknownAuthorityUrl("/feed"), 5, server->authority()), "unknown authority");
    expectNothing(send(server->wrongHostUrl("/feed"), 5, server->authority()),
                  "certificate for another host");
    // The same server with the right authority still answers, so the failures above come from
    // verification and not from a dead server.
    EXPECT_EQ(get("/feed").status, 200);
}

TEST_F(HttpRequest, RefusesAnythingButAnHttpsAddressWithoutARequest) {
    using namespace std::string_literals;
    // The listener accepts connections but never answers, so connected() shows whether send
    // reached it at all.
    SilentListener listener;
    ASSERT_NE(listener.port, 0);
    // Each address must be refused before any connection: a missing or wrong scheme in either
    // case, a file URL, spaces, tabs, raw non-ASCII bytes or a NUL in the path, and a port above
    // 65535.
    const std::vector<std::string> refused = {
        "",
        "not a url",
        "127.0.0.1:" + std::to_string(listener.port) + "/feed",
        listener.at("http", "/updates.json"),
        listener.at("HTTP", "/updates.json"),
        listener.at("ftp", "/feed"),
        listener.at("gopher", "/feed"),
        listener.at("dict", "/feed"),
        listener.at("telnet", "/"),
        "file:///etc/hostname",
        listener.at("https", "/a b"),
        listener.at("https", "/a\tb"),
        listener.at("https", "/\xFF"),
        listener.at("https", "/\xC0\xAF"),
        listener.at("https", "/\xED\xA0\x80"),
        listener.at("https", "/a\0b"s),
        "https://127.0.0.1:99999/feed",
    };
    for (const auto& url : refused) {
        const auto start = Clock::now();
        expectNothing(send(url, kLongTimeout), url);
        // kLongTimeout is 20 s, so ending under kPromptSeconds shows the refusal came before any
        // wait.
        EXPECT_LT(secondsSince(start), kPromptSeconds) << url;
        EXPECT_FALSE(listener.connected()) << url;
    }
    // A time-out of zero or below is refused without connecting, even to a well-formed https
    // address.
    for (const int timeout : {0, -1}) {
        expectNothing(send(listener.at("https", "/feed"), timeout), "time-out " + std::to_string(timeout));
        EXPECT_FALSE(listener.connected()) << timeout;
    }
}

TEST_F(HttpRequest, AServerThatNeverAnswersEndsAfterTheTimeOut) {
    constexpr int kTimeout = 1;
    SilentListener listener;
    ASSERT_NE(listener.port, 0);
    struct Silent {
        const char* what;
        std::string url;
    };
    // Three ways to hang: a listener that never starts TLS, a path that never sends an answer, and
    // one that sends too slowly to finish within the time-out.
    const Silent silent[] = {
        {"no TLS answer", listener.at("https", "/feed")},
        {"no HTTP answer", server->url("/silent")},
        {"an answer trickling past the time-out", server->url("/trickle")},
    };
    // Taken before any request, so each call can be shown to leave no thread behind.
    const int threads = threadCount();
    for (const auto& s : silent) {
        const auto start = Clock::now();
        expectNothing(send(s.url, kTimeout, server->authority()), s.what);
        const double elapsed = secondsSince(start);
        // Allows 0.05 s for clock granularity; the request must not end before its time-out.
        EXPECT_GE(elapsed, kTimeout - 0.05) << s.what;
        // The call's own hard limit would end it 5 s after the time-out.
        EXPECT_LT(elapsed, kTimeout + 3.0) << s.what;
        // Nothing of the request runs on once the call is over.
        EXPECT_EQ(threadCount(), threads) << s.what;
    }
    // The TLS case did reach the listener, so its failure came from waiting and not from a refused
    // connection.
    EXPECT_TRUE(listener.connected());
}

// What closing the plug-in relies on: a stop from another thread ends the request within moments, whether it
// waits for a name, a connection, a TLS greeting, an answer or the rest of a body, and leaves nothing running
// but a stalled name lookup, which ends by itself.
TEST_F(HttpRequest, AStopFromAnotherThreadEndsTheRequestAtOnceInAnyPhase) {
    ASSERT_TRUE(stalled_name_lookup::inEffect()) << "a lookup of the stalled name would leave the machine";
    SilentListener listener;
    ASSERT_NE(listener.port, 0);
    struct Waiting {
        const char* what;
        std::string url;
        // Blocks until the request is seen in the phase under test and returns whether it got
        // there, so the stop lands in that phase rather than before it.
        std::function<bool()> underWay;
    };
    const Waiting waiting[] = {
        {"a name lookup that never ends", "https://" + std::string(stalled_name_lookup::kName) + "/feed",
         [] { return stalled_name_lookup::awaitWaiting(std::chrono::seconds(30)); }},
        {"no TLS answer", listener.at("https", "/feed"), [&listener] { return listener.awaitGreeting(); }},
        {"no HTTP answer", server->url("/silent?mark=silent"), [] { return server->awaitMark("silent"); }},
        {"an answer trickling", server->url("/trickle?mark=trickle"),
         [] { return server->awaitMark("trickle"); }},
    };
    const int threads = threadCount();
    for (const auto& w : waiting) {
        // Held at the start of each round and released at its end, so every round begins the same
        // way whether or not it looked the name up.
        stalled_name_lookup::hold();
        std::stop_source stop;
        // Seeded with values a failed send never returns, so expectNothing proves the thread wrote
        // its result.
        HttpResult result{1, "not yet", 1};
        std::thread request(
            [&] { result = send(w.url, kLongTimeout, server->authority(), stop.get_token()); });
        EXPECT_TRUE(w.underWay()) << w.what;
        const auto asked = Clock::now();
        // Only the time from the stop onwards is measured, so reaching the phase does not count
        // against kPromptSeconds.
        stop.request_stop();
        request.join();
        EXPECT_LT(secondsSince(asked), kPromptSeconds) << w.what;
        expectNothing(result, w.what);
        // Waits up to 30 s for the stalled lookup to end, so that the thread count can return to
        // its starting value.
        EXPECT_TRUE(stalled_name_lookup::release(std::chrono::seconds(30))) << w.what;
        // Compared only after settling, so that threads ending a moment after the join do not fail
        // the check.
        EXPECT_EQ(threadCountOnceSettledAt(threads), threads) << w.what;
    }

    // Stopped before it begins: no request at all.
    SilentListener untouched;
    // A token that is already stopped when send starts must give the failure result without
    // connecting.
    std::stop_source stopped;
    stopped.request_stop();
    expectNothing(send(untouched.at("https", "/feed"), kLongTimeout, stopped.get_token()), "stopped before");
    // 200 ms with no connection on the untouched listener shows that no connection was tried.
    EXPECT_FALSE(untouched.awaitConnection(std::chrono::milliseconds(200)));
}

TEST_F(HttpRequest, AClosedPortIsRefusedAtOnce) {
    // The listener closes when this scope ends, leaving a port number that has no listener behind
    // it.
    int port = 0;
    {
        SilentListener closed;
        port = closed.port;
    }
    ASSERT_NE(port, 0);
    const auto start = Clock::now();
    expectNothing(
        send("https://127.0.0.1:" + std::to_string(port) + "/feed", kLongTimeout, server->authority()),
        "closed");
    // A refused connection must end at once instead of waiting out the 20 s time-out.
    EXPECT_LT(secondsSince(start), kPromptSeconds);
}

TEST_F(HttpRequest, RequestsFromSeveralThreadsAtOnceAreIndependent) {
    constexpr int kThreads = 4;
    std::vector<HttpResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread writes only its own slot of results, and joining every thread before the
        // checks makes those writes visible to them.
        threads.emplace_back([&results, i] {
            results[static_cast<std::size_t>(i)] =
                get(i % 2 == 0 ? "/feed" : "/sized?bytes=65536&mode=chunked");
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        const auto& result = results[static_cast<std::size_t>(i)];
        EXPECT_EQ(result.status, 200) << i;
        EXPECT_TRUE(result.body == (i % 2 == 0 ? kFeed : pattern(65536))) << i;
    }
}

}  // namespace
