/*
 * Exposes the Audio Unit's factory and entry functions and builds the plug-in with its Cocoa view
 * class named, in host-given memory or on the heap.
 */
#include <new>

#include "plugin/entry.hpp"
#include "plugin/ombrithal.hpp"

namespace iplug {

IPlugAU* MakePlug(void* memory) {
    InstanceInfo info;
    info.mCocoaViewFactoryClassName = ombrithal::plugin::kViewClassName;
    if (memory) return new (memory) Ombrithal(info);
    return new Ombrithal(info);  // a throwing constructor frees this allocation itself
}

}  // namespace iplug

extern "C" {

__attribute__((visibility("default"))) void* Ombrithal_Factory(void) {
    return iplug::IPlugAUFactory<Ombrithal, false>::Factory();
}

__attribute__((visibility("default"))) OSStatus Ombrithal_Entry(ComponentParameters* params, void* storage) {
    // Any exception ends here as kAudioUnitErr_Internal, so none crosses the C boundary into the
    // host.
    try {
        return iplug::IPlugAU::IPlugAUEntry(params, storage);
    } catch (...) {
        return kAudioUnitErr_Internal;
    }
}

}  // extern "C"
