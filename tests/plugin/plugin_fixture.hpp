#pragma once

#include <memory>

#include "plugin/ombrithal.hpp"

namespace ombrithal::testing {

inline std::unique_ptr<Ombrithal> makeOmbrithal() {
    return std::make_unique<Ombrithal>(iplug::InstanceInfo{"Ombrithal_View"});
}

// Sets a parameter the way the host does, so the request logic runs.
inline void setFromHost(Ombrithal& plug, int idx, double value) {
    plug.GetParam(idx)->Set(value);
    plug.OnParamChange(idx, iplug::kHost, 0);
}

}  // namespace ombrithal::testing
