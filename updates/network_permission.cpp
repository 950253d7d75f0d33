#include "updates/network_permission.hpp"

namespace corvandell::platform {

bool entitled(const char*) { return false; }

bool mayUseNetwork() {
    // A sandboxed process needs the client entitlement; one that is not sandboxed may always connect.
    static const bool allowed =
        entitled("com.apple.security.app-sandbox") ? entitled("com.apple.security.network.client") : true;
    return allowed;
}

}  // namespace corvandell::platform
