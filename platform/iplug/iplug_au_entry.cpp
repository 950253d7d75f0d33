/*
 * Serves the older component dispatch, in which params->what names the call and params->params
 * carries its arguments as intptr_t words. Open allocates a plug-in with MakePlug(nullptr) and
 * returns it through an out pointer; every later call receives that plug-in as storage, and close
 * deletes it. The supported selectors are unpacked here and forwarded to the same Do* functions
 * the factory's trampolines use, and any exception ends as a status.
 */
#include <new>

#include "platform/iplug/iplug_au.hpp"

namespace iplug {

// Kept apart from the rest of the glue: only a plug-in library that exports the older entry point pulls in
// this file and its need for MakePlug.
OSStatus IPlugAU::IPlugAUEntry(ComponentParameters* params, void* storage) {
    if (!params) return kAudio_ParamError;
    auto* plug = static_cast<IPlugAU*>(storage);
    const intptr_t* a = params->params;
    try {
        switch (params->what) {
            case kComponentOpenSelect: {
                // Open's words: a[0] is the component instance, a[1] the address where the new
                // plug-in pointer goes.
                auto** out = reinterpret_cast<void**>(a[1]);
                if (!out) return kAudio_ParamError;
                *out = nullptr;
                // The out pointer was cleared first, so any failure from here leaves the host with
                // null.
                IPlugAU* made = MakePlug(nullptr);
                made->SetComponentInstance(reinterpret_cast<AudioComponentInstance>(a[0]));
                try {
                    // Should pruning throw, the half-opened plug-in is deleted and the exception
                    // rethrown for the outer handlers to map to a status.
                    made->PruneUninitializedPresets();
                } catch (...) {
                    delete made;
                    throw;
                }
                *out = made;
                return noErr;
            }
            case kComponentCloseSelect:
                // Made by MakePlug(nullptr), so the whole allocation goes.
                delete plug;
                return noErr;
            case kComponentCanDoSelect: {
                // The selector being asked about arrives in a[0]; 1 means this entry point handles
                // it, 0 that it does not.
                const auto selector = static_cast<int16_t>(a[0]);
                switch (selector) {
                    case kComponentOpenSelect:
                    case kComponentCloseSelect:
                    case kComponentCanDoSelect:
                    case kComponentVersionSelect:
                    case kAudioUnitInitializeSelect:
                    case kAudioUnitUninitializeSelect:
                    case kAudioUnitGetParameterSelect:
                    case kAudioUnitSetParameterSelect:
                    case kAudioUnitResetSelect:
                        return 1;
                    default:
                        return 0;
                }
            }
            case kComponentVersionSelect:
                // The version itself is the result; without a plug-in the call fails as
                // uninitialized.
                return plug ? plug->GetPluginVersion() : kAudioUnitErr_Uninitialized;
            case kAudioUnitInitializeSelect:
                return DoInitialize(plug);
            case kAudioUnitUninitializeSelect:
                return DoUninitialize(plug);
            case kAudioUnitResetSelect:
                return DoReset(plug, static_cast<AudioUnitScope>(a[0]), static_cast<AudioUnitElement>(a[1]));
            case kAudioUnitGetParameterSelect:
                return DoGetParameter(plug, static_cast<AudioUnitParameterID>(a[0]),
                                      static_cast<AudioUnitScope>(a[1]), static_cast<AudioUnitElement>(a[2]),
                                      reinterpret_cast<AudioUnitParameterValue*>(a[3]));
            case kAudioUnitSetParameterSelect: {
                float value = 0.f;
                // The float value arrives as raw bits in a[3]; memcpy reinterprets them without
                // conversion, so bits 0x3F800000 give 1.0f.
                const auto bits = static_cast<uint32_t>(a[3]);
                static_assert(sizeof value == sizeof bits);
                __builtin_memcpy(&value, &bits, sizeof value);
                return DoSetParameter(plug, static_cast<AudioUnitParameterID>(a[0]),
                                      static_cast<AudioUnitScope>(a[1]), static_cast<AudioUnitElement>(a[2]),
                                      value, static_cast<uint32_t>(a[4]));
            }
            default:
                return badComponentSelector;
        }
    } catch (const std::bad_alloc&) {
        return kAudio_MemFullError;
    } catch (...) {
        return kAudioUnitErr_FailedInitialization;
    }
}

}  // namespace iplug
