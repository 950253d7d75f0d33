#pragma once

namespace corvandell::platform {

// Whether this process may open outgoing connections. Computed once, on the first call; safe from any thread.
bool mayUseNetwork();

// Whether the process holds this boolean entitlement set to true. Linux grants no entitlements.
bool entitled(const char* key);

}  // namespace corvandell::platform
