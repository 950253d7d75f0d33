// A plug-in library whose plug-in cannot be built: its constructor throws after allocating.
#include <stdexcept>
#include <vector>

#include "platform/iplug/iplug_au.hpp"

namespace {

// Initialises both of its parameters and fills a buffer of 65536 floats before it throws, so a
// host opening it sees construction fail after memory has been taken.
class Thrower : public iplug::IPlugAU {
  public:
    static iplug::Config config() {
        iplug::Config c;
        c.nParams = 2;
        c.nPresets = 1;
        c.channelIOStr = "2-2";
        c.pluginName = "Thrower";
        return c;
    }
    explicit Thrower(const iplug::InstanceInfo& info) : iplug::IPlugAU(info, config()) {
        GetParam(0)->InitDouble("A", 0, 0, 1, 0.01);
        GetParam(1)->InitBool("B", false);
        buffer.assign(1 << 16, 1.0f);
        throw std::runtime_error("cannot be built");
    }
    std::vector<float> buffer;
};

}  // namespace

template <>
struct iplug::PlugMaker<Thrower> {
    // Builds the plug-in inside the storage the framework hands over, so the constructor's
    // exception leaves from this call.
    static Thrower* Make(void* memory) { return new (memory) Thrower(iplug::InstanceInfo{}); }
};

// Default visibility keeps the factory exported under this name, so a loader can look it up in the
// built library.
extern "C" __attribute__((visibility("default"))) void* Thrower_Factory(void) {
    return iplug::IPlugAUFactory<Thrower, false>::Factory();
}
