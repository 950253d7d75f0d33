/*
 * Connects a plug-in to the host as an Audio Unit component. IPlugAUFactory::Factory allocates one
 * Record per instance and hands its address to the host as the plug-in interface. Open then builds
 * the plug-in inside the record's storage through Construct and PlugMaker, and Close tears it down
 * and frees the record. Lookup answers each selector with a small static trampoline that recovers
 * the plug-in from the record and forwards to the matching static Do* function of IPlugAU, passing
 * null when no plug-in is built. IPlugAU joins the framework base with IPlugProcessor and keeps
 * the Audio Unit state: the prepared format, listeners, render callbacks and preallocated render
 * scratch.
 */
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "platform/audiounit/audio_unit.hpp"
#include "platform/iplug/iplug_api_base.hpp"
#include "platform/iplug/iplug_processor.hpp"
#include "platform/iplug/render_gate.hpp"

namespace iplug {

// The plug-in as an Audio Unit. The static Do* functions are the component methods: each takes the plug-in
// (null when the component was never constructed), catches every exception and answers with a status.
class IPlugAU : public IPlugAPIBase, public IPlugProcessor {
  public:
    // Largest host block accepted.
    static constexpr int kMaxFramesLimit = 65536;
    // Highest sample rate accepted, in Hz.
    static constexpr double kMaxSampleRate = 1e6;

    IPlugAU(const InstanceInfo& info, const Config& config);
    ~IPlugAU() override;

    const InstanceInfo& GetInstanceInfo() const { return mInstanceInfo; }
    // Open and IPlugAUEntry call this right after construction, since Construct ignores the
    // instance it is handed.
    void SetComponentInstance(AudioComponentInstance instance) { mInstance = instance; }
    AudioComponentInstance GetComponentInstance() const { return mInstance; }
    bool IsInitialized() const { return mInitialized; }
    // Keeps resets and the properties that prepare audio from running under a render.
    const RenderGate& GetRenderGate() const { return mRenderGate; }

    void BeginInformHostOfParamChange(int paramIdx) override;
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
    void EndInformHostOfParamChange(int paramIdx) override;

    // Each Do* gets whatever the trampoline found, which is null until Open has built the plug-in.
    static OSStatus DoInitialize(IPlugAU* plug);
    static OSStatus DoUninitialize(IPlugAU* plug);
    static OSStatus DoGetPropertyInfo(IPlugAU* plug, AudioUnitPropertyID prop, AudioUnitScope scope,
                                      AudioUnitElement elem, uint32_t* outDataSize, uint8_t* outWritable);
    static OSStatus DoGetProperty(IPlugAU* plug, AudioUnitPropertyID prop, AudioUnitScope scope,
                                  AudioUnitElement elem, void* outData, uint32_t* ioDataSize);
    static OSStatus DoSetProperty(IPlugAU* plug, AudioUnitPropertyID prop, AudioUnitScope scope,
                                  AudioUnitElement elem, const void* inData, uint32_t inDataSize);
    static OSStatus DoGetParameter(IPlugAU* plug, AudioUnitParameterID param, AudioUnitScope scope,
                                   AudioUnitElement elem, AudioUnitParameterValue* outValue);
    static OSStatus DoSetParameter(IPlugAU* plug, AudioUnitParameterID param, AudioUnitScope scope,
                                   AudioUnitElement elem, AudioUnitParameterValue value, uint32_t offset);
    static OSStatus DoReset(IPlugAU* plug, AudioUnitScope scope, AudioUnitElement elem);
    static OSStatus DoAddPropertyListener(IPlugAU* plug, AudioUnitPropertyID prop,
                                          AudioUnitPropertyListenerProc proc, void* userData);
    static OSStatus DoRemovePropertyListener(IPlugAU* plug, AudioUnitPropertyID prop,
                                             AudioUnitPropertyListenerProc proc, bool matchUserData,
                                             void* userData);
    static OSStatus DoRender(IPlugAU* plug, AudioUnitRenderActionFlags* ioActionFlags,
                             const AudioTimeStamp* timeStamp, uint32_t outputBusNumber, uint32_t numberFrames,
                             AudioBufferList* ioData);
    static OSStatus DoAddRenderNotify(IPlugAU* plug, AURenderCallback proc, void* userData);
    static OSStatus DoRemoveRenderNotify(IPlugAU* plug, AURenderCallback proc, void* userData);
    static OSStatus DoScheduleParameters(IPlugAU* plug, const AudioUnitParameterEvent* events,
                                         uint32_t numEvents);

    // The older component entry point; opening this way makes the plug-in with MakePlug(nullptr).
    static OSStatus IPlugAUEntry(ComponentParameters* params, void* storage);

  private:
    OSStatus Initialize();
    OSStatus Uninitialize();
    OSStatus GetPropertyInfo(AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem,
                             uint32_t* outDataSize, uint8_t* outWritable);
    OSStatus GetProperty(AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem, void* outData,
                         uint32_t* ioDataSize);
    OSStatus SetProperty(AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem,
                         const void* inData, uint32_t inDataSize);
    OSStatus Render(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                    uint32_t numberFrames, AudioBufferList* ioData);
    OSStatus SetClassInfo(const void* data, uint32_t size);
    std::vector<uint8_t> GetClassInfo() const;
    void AllocateBuffers();
    void RefreshTimeInfo();
    // Prepares the audio path (OnReset) at the gate, then tells listeners of a changed tail or latency.
    void ResetAndNotify(ScopedPreparation::Mode mode = ScopedPreparation::Mode::wait);
    void NotifyPropertyListeners(AudioUnitPropertyID prop);
    void SendHostEvent(uint32_t type, int paramIdx);
    int ChannelsOfScope(AudioUnitScope scope) const;

    // One listener registration. The plain RemovePropertyListener trampoline asks
    // DoRemovePropertyListener to ignore userData, while the WithUserData form asks it to match
    // userData too.
    struct PropertyListener {
        AudioUnitPropertyID prop;
        AudioUnitPropertyListenerProc proc;
        void* userData;
    };
    // A proc and user data pair as passed to DoAddRenderNotify and DoRemoveRenderNotify.
    struct RenderNotify {
        AURenderCallback proc;
        void* userData;
    };

    InstanceInfo mInstanceInfo;
    AudioComponentInstance mInstance = nullptr;
    RenderGate mRenderGate;
    // The format of the last preparation that succeeded; 0 before any.
    double mPreparedRate = 0.;
    // Block size of that same preparation, paired with mPreparedRate and likewise 0 before any.
    int mPreparedBlock = 0;
    bool mInitialized = false;
    // Both channel counts start at two, stereo in and out.
    int mInputChannels = 2;
    int mOutputChannels = 2;
    AURenderCallbackStruct mInputCallback{nullptr, nullptr};
    HostCallbackInfo mHostCallbacks{};
    std::vector<PropertyListener> mPropertyListeners;
    std::vector<RenderNotify> mRenderNotify;
    // The host's listener for parameter events; guarded because gestures may come from any thread but audio.
    std::mutex mEventMutex;
    AUParameterEventListener mEventListener{nullptr, nullptr};

    // Render scratch, sized at Initialize for the maximum frames: never allocated while rendering.
    std::vector<std::vector<float>> mInputFloats;
    std::vector<std::vector<double>> mInputDoubles;
    std::vector<std::vector<double>> mOutputDoubles;
    std::vector<std::vector<float>> mOutputFloats;
    std::vector<double*> mInputPointers;
    std::vector<double*> mOutputPointers;
    std::vector<uint8_t> mInputListStorage;  // an AudioBufferList with room for every input channel
    size_t mAllocatedFrames = 0;
};

// Makes the product's plug-in in memory, or in a new allocation when memory is null. The plug-in library
// defines it.
IPlugAU* MakePlug(void* memory);

// How the factory makes a T; specialise for plug-ins that are not made by MakePlug (tests).
template <class T>
struct PlugMaker {
    // The static_cast from IPlugAU* to T* is not checked at run time, so MakePlug must build an
    // object whose dynamic type is T or derives from it.
    static T* Make(void* memory) { return static_cast<T*>(MakePlug(memory)); }
};

// The component factory for plug-in class T: one allocation holding the plug-in interface {Open, Close,
// Lookup, 0}, Construct, Destruct, two reserved words and the storage for one T.
template <class T, bool kCompat = false>
struct IPlugAUFactory {
    using ConstructFunc = void (*)(void* memory, AudioComponentInstance instance);
    using DestructFunc = void (*)(void* memory);

    // Header fields come first, so the record's address is also the address of mPlugInInterface,
    // which is what the host calls through.
    struct Record {
        AudioComponentPlugInInterface mPlugInInterface;
        ConstructFunc mConstruct;
        DestructFunc mDestruct;
        void* mReserved[2];
        // Raw bytes, aligned for T, in which Construct builds the plug-in; they are freed only
        // with the whole record in Close.
        alignas(T) unsigned char mStorage[sizeof(T)];
        // Set once the constructor has returned: Close must not destroy what was never built.
        T* mPlug;
    };
    // Checks that the eight pointer-sized header words (four in the interface, two function
    // pointers, two reserved) all lie before the storage.
    static_assert(offsetof(Record, mStorage) >= 8 * sizeof(void*));

    static void* Factory() {
        // The nothrow form lets an allocation failure come back to the host as a null factory
        // result instead of an exception.
        Record* record = new (std::nothrow) Record;
        if (!record) return nullptr;
        // The host calls through these three; every other call reaches the plug-in via Lookup.
        record->mPlugInInterface.Open = &Open;
        record->mPlugInInterface.Close = &Close;
        record->mPlugInInterface.Lookup = &Lookup;
        record->mPlugInInterface.reserved = nullptr;
        record->mConstruct = &Construct;
        record->mDestruct = &Destruct;
        record->mReserved[0] = record->mReserved[1] = nullptr;
        // A null mPlug means no plug-in is built; Open, Close, Destruct and the trampolines all
        // test it.
        record->mPlug = nullptr;
        // Returned as a void*, the record pointer doubles as the interface pointer because
        // mPlugInInterface is its first member.
        return record;
    }

    static OSStatus Open(void* self, AudioComponentInstance instance) {
        auto* record = static_cast<Record*>(self);
        // A null record, or one that already holds a plug-in, is refused, so an instance is never
        // opened twice over the same storage.
        if (!record || record->mPlug) return kAudio_ParamError;
        try {
            // Construct sets mPlug only after the constructor returns, so when it throws mPlug
            // stays null and a later Close destroys nothing.
            record->mConstruct(record->mStorage, instance);
        } catch (const std::bad_alloc&) {
            // An allocation failure during construction maps to the memory status, and any other
            // exception maps to failed initialization.
            return kAudio_MemFullError;
        } catch (...) {
            return kAudioUnitErr_FailedInitialization;
        }
        // Construction succeeded. If a later step throws, the plug-in is destroyed again so the
        // record goes back to its unopened state and the host gets a failure.
        try {
            record->mPlug->SetComponentInstance(instance);
            // Drops preset slots that hold no stored state, so NPresets counts only filled slots.
            record->mPlug->PruneUninitializedPresets();
        } catch (...) {
            Destruct(record->mStorage);
            record->mPlug = nullptr;
            return kAudioUnitErr_FailedInitialization;
        }
        return noErr;
    }

    static OSStatus Close(void* self) {
        auto* record = static_cast<Record*>(self);
        if (!record) return kAudio_ParamError;
        // The plug-in lives inside the record, so it is destroyed in place first and then the
        // single delete frees both.
        if (record->mPlug) record->mDestruct(record->mStorage);
        delete record;
        return noErr;
    }

    // Each selector listed maps to a trampoline below; any other selector gets null, which the
    // host reads as not supported. Both listener removal selectors end in
    // DoRemovePropertyListener.
    static AudioComponentMethod Lookup(int16_t selector) {
        switch (selector) {
            case kAudioUnitInitializeSelect:
                return Method(&Initialize);
            case kAudioUnitUninitializeSelect:
                return Method(&Uninitialize);
            case kAudioUnitGetPropertyInfoSelect:
                return Method(&GetPropertyInfo);
            case kAudioUnitGetPropertySelect:
                return Method(&GetProperty);
            case kAudioUnitSetPropertySelect:
                return Method(&SetProperty);
            case kAudioUnitGetParameterSelect:
                return Method(&GetParameter);
            case kAudioUnitSetParameterSelect:
                return Method(&SetParameter);
            case kAudioUnitResetSelect:
                return Method(&Reset);
            case kAudioUnitAddPropertyListenerSelect:
                return Method(&AddPropertyListener);
            case kAudioUnitRemovePropertyListenerSelect:
                return Method(&RemovePropertyListener);
            case kAudioUnitRenderSelect:
                return Method(&Render);
            case kAudioUnitAddRenderNotifySelect:
                return Method(&AddRenderNotify);
            case kAudioUnitRemoveRenderNotifySelect:
                return Method(&RemoveRenderNotify);
            case kAudioUnitScheduleParametersSelect:
                return Method(&ScheduleParameters);
            case kAudioUnitRemovePropertyListenerWithUserDataSelect:
                return Method(&RemovePropertyListenerWithUserData);
            default:
                return nullptr;
        }
    }

    static void Construct(void* memory, AudioComponentInstance instance) {
        (void)instance;
        // Make hands the record's storage to MakePlug, which builds the plug-in there rather than
        // allocating.
        T* plug = PlugMaker<T>::Make(memory);
        // The record's storage is memory; find the record from it to note that the plug-in now exists.
        auto* record =
            reinterpret_cast<Record*>(static_cast<unsigned char*>(memory) - offsetof(Record, mStorage));
        record->mPlug = plug;
    }

    static void Destruct(void* memory) {
        // Steps back from the storage to the start of the record. With 8-byte pointers and T
        // aligned to at most 8, mStorage sits at offset 64, so the record begins 64 bytes before
        // memory.
        auto* record =
            reinterpret_cast<Record*>(static_cast<unsigned char*>(memory) - offsetof(Record, mStorage));
        // An explicit destructor call, not delete, because the bytes belong to the record;
        // clearing mPlug turns a second Destruct into a no-op.
        if (record->mPlug) record->mPlug->~T();
        record->mPlug = nullptr;
    }

  private:
    template <class F>
    static AudioComponentMethod Method(F f) {
        // Every trampoline is stored under the one generic method type. The host calls it back
        // with the signature of its selector, so each trampoline's parameter list has to match
        // that selector's exactly.
        return reinterpret_cast<AudioComponentMethod>(f);
    }
    static IPlugAU* Plug(void* self) {
        auto* record = static_cast<Record*>(self);
        // Null both for a null self and for a record whose plug-in was never built or was torn
        // down; every Do* function takes that null.
        return record ? record->mPlug : nullptr;
    }

    // Each trampoline below only turns self into the plug-in pointer and forwards its arguments
    // unchanged.
    static OSStatus Initialize(void* self) { return IPlugAU::DoInitialize(Plug(self)); }
    static OSStatus Uninitialize(void* self) { return IPlugAU::DoUninitialize(Plug(self)); }
    static OSStatus GetPropertyInfo(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                    AudioUnitElement elem, uint32_t* size, uint8_t* writable) {
        return IPlugAU::DoGetPropertyInfo(Plug(self), prop, scope, elem, size, writable);
    }
    static OSStatus GetProperty(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                AudioUnitElement elem, void* data, uint32_t* size) {
        return IPlugAU::DoGetProperty(Plug(self), prop, scope, elem, data, size);
    }
    static OSStatus SetProperty(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                AudioUnitElement elem, const void* data, uint32_t size) {
        return IPlugAU::DoSetProperty(Plug(self), prop, scope, elem, data, size);
    }
    static OSStatus GetParameter(void* self, AudioUnitParameterID param, AudioUnitScope scope,
                                 AudioUnitElement elem, AudioUnitParameterValue* value) {
        return IPlugAU::DoGetParameter(Plug(self), param, scope, elem, value);
    }
    static OSStatus SetParameter(void* self, AudioUnitParameterID param, AudioUnitScope scope,
                                 AudioUnitElement elem, AudioUnitParameterValue value, uint32_t offset) {
        return IPlugAU::DoSetParameter(Plug(self), param, scope, elem, value, offset);
    }
    static OSStatus Reset(void* self, AudioUnitScope scope, AudioUnitElement elem) {
        return IPlugAU::DoReset(Plug(self), scope, elem);
    }
    static OSStatus AddPropertyListener(void* self, AudioUnitPropertyID prop,
                                        AudioUnitPropertyListenerProc proc, void* userData) {
        return IPlugAU::DoAddPropertyListener(Plug(self), prop, proc, userData);
    }
    static OSStatus RemovePropertyListener(void* self, AudioUnitPropertyID prop,
                                           AudioUnitPropertyListenerProc proc) {
        // The plain form removes by property and proc alone: matchUserData is false and the user
        // data passed is null.
        return IPlugAU::DoRemovePropertyListener(Plug(self), prop, proc, false, nullptr);
    }
    static OSStatus RemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID prop,
                                                       AudioUnitPropertyListenerProc proc, void* userData) {
        return IPlugAU::DoRemovePropertyListener(Plug(self), prop, proc, true, userData);
    }
    static OSStatus Render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                           uint32_t bus, uint32_t frames, AudioBufferList* data) {
        return IPlugAU::DoRender(Plug(self), flags, timeStamp, bus, frames, data);
    }
    static OSStatus AddRenderNotify(void* self, AURenderCallback proc, void* userData) {
        return IPlugAU::DoAddRenderNotify(Plug(self), proc, userData);
    }
    static OSStatus RemoveRenderNotify(void* self, AURenderCallback proc, void* userData) {
        return IPlugAU::DoRemoveRenderNotify(Plug(self), proc, userData);
    }
    static OSStatus ScheduleParameters(void* self, const AudioUnitParameterEvent* events, uint32_t n) {
        return IPlugAU::DoScheduleParameters(Plug(self), events, n);
    }
};

}  // namespace iplug
