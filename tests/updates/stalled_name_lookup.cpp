#include "stalled_name_lookup.hpp"

#include <dlfcn.h>
#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace ombrithal::testing::stalled_name_lookup {
namespace {

struct State {
    std::mutex m;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0;
};

State& state() {
    static State s;
    return s;
}

using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

// Waits while held, then fails as a lookup whose server never answered does.
int stall() {
    State& s = state();
    std::unique_lock lock(s.m);
    ++s.waiting;
    s.changed.notify_all();
    s.changed.wait_for(lock, std::chrono::minutes(1), [&s] { return !s.held; });
    --s.waiting;
    s.changed.notify_all();
    return EAI_AGAIN;
}

}  // namespace

bool inEffect() { return ::dlsym(RTLD_DEFAULT, "getaddrinfo") == reinterpret_cast<void*>(&::getaddrinfo); }

void hold() {
    const std::lock_guard lock(state().m);
    state().held = true;
}

bool awaitWaiting(std::chrono::milliseconds bound) {
    State& s = state();
    std::unique_lock lock(s.m);
    return s.changed.wait_for(lock, bound, [&s] { return s.waiting > 0; });
}

bool release(std::chrono::milliseconds bound) {
    State& s = state();
    std::unique_lock lock(s.m);
    s.held = false;
    s.changed.notify_all();
    return s.changed.wait_for(lock, bound, [&s] { return s.waiting == 0; });
}

}  // namespace ombrithal::testing::stalled_name_lookup

// Takes the place of the C library's lookup for the whole program, the libraries it loads included, so it is
// visible to them whatever the build hides by default.
extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                                  const addrinfo* hints, addrinfo** result) {
    using namespace ombrithal::testing::stalled_name_lookup;
    if (node != nullptr && std::strcmp(node, kName) == 0) return stall();
    addrinfo numeric{};
    if (hints != nullptr) numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    static const auto system = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (system == nullptr) return EAI_FAIL;
    return system(node, service, &numeric, result);
}
