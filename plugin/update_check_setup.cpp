#include <filesystem>
#include <string>

#include "platform/iplug/app_support_path.hpp"
#include "plugin/ombrithal.hpp"

namespace ombrithal::plugin {

corvandell::updates::Config updateCheckConfig() {
    corvandell::updates::Config config;
    config.product = kProductKey;
    config.version = kVersionText;
    std::string support;
    iplug::AppSupportPath(support);
    // Without the user's folder the update check keeps no files, rather than write where the host happens to
    // run.
    if (!support.empty()) config.directory = std::filesystem::path(support) / kMakerName / "Updates";
    config.feedUrl = corvandell::updates::kFeedUrl;
    return config;
}

}  // namespace ombrithal::plugin
