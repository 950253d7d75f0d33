#include "updates/http_request.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace corvandell::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Beyond the transfer's own time-out, the call as a whole never waits longer than this.
constexpr std::int64_t kGraceSeconds = 5;
constexpr long kMinRetryAfter = 1;
constexpr long kMaxRetryAfter = 3600;
// The longest wait for the sockets before the transfer looks at its timers again; a stop wakes it at once.
constexpr int kMaxWaitMs = 1000;

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct TextDeleter {
    void operator()(char* p) const { curl_free(p); }
};

struct Library {
    bool ready = false;
    // Kept loaded for the life of the process, so that a name lookup left running on one of its threads never
    // outlives its code.
    bool pinned = false;
};

const Library& library() {
    static std::once_flag once;
    static Library state;
    std::call_once(once, [] {
        state.ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&curl_easy_init), &info) != 0 && info.dli_fname != nullptr) {
            state.pinned = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
        }
    });
    return state;
}

// Strict UTF-8 without NUL: the text must stand for exactly the address the caller meant, byte for byte.
bool isCleanUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0) return false;
        std::size_t more = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            cp = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            cp = b & 0x07u;
        } else {
            return false;
        }
        if (s.size() - i - 1 < more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0u) != 0x80u) return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        const std::uint32_t smallest = more == 1 ? 0x80u : more == 2 ? 0x800u : 0x10000u;
        if (cp < smallest || cp > 0x10FFFFu || (cp >= 0xD800u && cp <= 0xDFFFu)) return false;
        i += more + 1;
    }
    return true;
}

// A parsed https address, or nothing: the same parse is then handed to the transfer.
std::unique_ptr<CURLU, UrlDeleter> parseHttpsUrl(const std::string& url) {
    if (url.empty() || !isCleanUtf8(url)) return nullptr;
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return nullptr;
    char* raw = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return nullptr;
    const std::unique_ptr<char, TextDeleter> scheme(raw);
    if (std::strcmp(scheme.get(), "https") != 0) return nullptr;
    return parsed;
}

// Leading blanks, a sign, then leading digits; anything after them (or a date) is ignored. Saturates.
long leadingInteger(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value < LONG_MAX / 10)
            value = value * 10 + (*text - '0');
        else
            value = LONG_MAX;
    }
    return negative ? -value : value;
}

struct Transfer {
    std::string body;
    Clock::time_point deadline;
};

// Refuses the body whole once it would pass the limit, whether it was announced or arrives chunked.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (bytes > kMaxBody - transfer->body.size()) return 0;
    try {
        transfer->body.append(data, bytes);
    } catch (...) {
        return 0;
    }
    return bytes;
}

// The hard bound on the whole call, should the transfer's own time-out not end it.
int watch(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return Clock::now() >= static_cast<Transfer*>(user)->deadline ? 1 : 0;
}

// Holds the transfer in the multi handle for the scope; leaving takes it down, whatever phase it is in.
class Attached {
  public:
    Attached(CURLM* multi, CURL* easy)
        : multi(multi), easy(easy), ok(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
    ~Attached() {
        if (ok) curl_multi_remove_handle(multi, easy);
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

    CURLM* const multi;
    CURL* const easy;
    const bool ok;
};

// Runs the transfer on this thread until it ends; false when it failed or was abandoned. The wait for its
// sockets is the only place it blocks, and a stop, from any thread, wakes that wait at once.
bool runToEnd(const Attached& transfer, const std::stop_token& abandon) {
    const std::stop_callback wakeUp(abandon, [multi = transfer.multi] { curl_multi_wakeup(multi); });
    for (;;) {
        if (abandon.stop_requested()) return false;
        int running = 0;
        if (curl_multi_perform(transfer.multi, &running) != CURLM_OK) return false;
        if (running == 0) break;
        if (curl_multi_poll(transfer.multi, nullptr, 0, kMaxWaitMs, nullptr) != CURLM_OK) return false;
    }
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(transfer.multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy)
            return message->data.result == CURLE_OK;
    }
    return false;
}

HttpResult perform(const std::string& url, int timeoutSeconds, const std::filesystem::path* authorities,
                   const std::stop_token& abandon) {
    // libcurl reads a time-out of 0 as "never".
    if (timeoutSeconds < 1) return {};
    auto parsed = parseHttpsUrl(url);
    if (!parsed) return {};
    const Library& curl = library();
    if (!curl.ready) return {};
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return {};
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) return {};
    const std::unique_ptr<curl_slist, ListDeleter> headers(
        curl_slist_append(nullptr, "Accept: application/json"));
    if (!headers) return {};

    Transfer transfer;
    transfer.deadline = Clock::now() + std::chrono::seconds(std::int64_t{timeoutSeconds} + kGraceSeconds);

    CURL* h = easy.get();
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(h, CURLOPT_CURLU, parsed.get()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
    set(curl_easy_setopt(h, CURLOPT_HTTP09_ALLOWED, 0L));
    set(curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)));
    // No alarm signal times the name lookup: signals belong to the host, and several threads may fetch.
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    // A system name lookup cannot be interrupted: one that outlasts the transfer finishes on its own thread
    // instead of holding the caller, as long as the library stays loaded for it.
    set(curl_easy_setopt(h, CURLOPT_QUICK_EXIT, curl.pinned ? 1L : 0L));
    set(curl_easy_setopt(h, CURLOPT_VERBOSE, 0L));
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds)));
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeoutSeconds)));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    set(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody)));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, receive));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
    set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watch));
    set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer));
    if (authorities != nullptr) {
        if (authorities->empty()) return {};
        set(curl_easy_setopt(h, CURLOPT_CAINFO, authorities->c_str()));
        set(curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr)));
    }
    if (!ok) return {};

    // Driven on this thread only: once the call returns, nothing of the transfer runs on but a stalled name
    // lookup.
    const Attached attached(multi.get(), h);
    if (!attached.ok || !runToEnd(attached, abandon)) return {};

    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return {};
    if (status < 100 || status > 999) return {};
    // Redirects are not followed, and an answer that sends us elsewhere is not from the requested address.
    char* location = nullptr;
    if (status >= 300 && status <= 399 &&
        (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location != nullptr)) {
        return {};
    }
    if (transfer.body.size() > kMaxBody) return {};

    HttpResult result;
    result.status = static_cast<int>(status);
    result.body = std::move(transfer.body);
    curl_header* header = nullptr;
    if (curl_easy_header(h, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header != nullptr) {
        const long seconds = leadingInteger(header->value);
        if (seconds >= kMinRetryAfter && seconds <= kMaxRetryAfter)
            result.retryAfter = static_cast<int>(seconds);
    }
    return result;
}

}  // namespace

HttpResult getJson(const std::string& url, int timeoutSeconds, std::stop_token abandon) {
    return send(url, timeoutSeconds, std::move(abandon));
}

HttpResult send(const std::string& url, int timeoutSeconds, std::stop_token abandon) noexcept {
    try {
        return perform(url, timeoutSeconds, nullptr, abandon);
    } catch (...) {
        return {};
    }
}

HttpResult send(const std::string& url, int timeoutSeconds, const std::filesystem::path& authorities,
                std::stop_token abandon) noexcept {
    try {
        return perform(url, timeoutSeconds, &authorities, abandon);
    } catch (...) {
        return {};
    }
}

}  // namespace corvandell::platform
