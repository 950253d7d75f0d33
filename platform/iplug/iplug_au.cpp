/*
 * Adapts the plug-in to the Audio Unit component interface. The static Do* entry points run each
 * member call inside guarded, so exceptions become status codes. GetPropertyInfo, GetProperty and
 * SetProperty negotiate format, channels, block size, state and editor. Host parameter changes go
 * to the IParam, to OnParamChange, and to NoteHostChange for the editor's next idle tick. Render
 * pulls input through the host's callback, converts floats to doubles, processes under mRenderGate
 * and converts back; ResetAndNotify prepares outside any render and tells listeners when latency
 * or tail changed.
 */
#include "platform/iplug/iplug_au.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "platform/audiounit/class_info.hpp"

namespace iplug {

namespace {

constexpr AudioUnitPropertyID kNoProperty = ~0u;

// Every entry point goes through here. A null instance gives kAudioUnitErr_Uninitialized,
// std::bad_alloc gives kAudio_MemFullError and any other exception gives kAudioUnitErr_Internal,
// so no exception leaves the component.
template <class F>
OSStatus guarded(IPlugAU* plug, F&& body) {
    if (!plug) return kAudioUnitErr_Uninitialized;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kAudio_MemFullError;
    } catch (...) {
        return kAudioUnitErr_Internal;
    }
}

// Copies at most capacity−1 bytes and always ends with a terminator; strncpy zero-fills the rest,
// null text gives an empty string, and zero capacity writes nothing.
void copyText(char* dest, size_t capacity, const char* text) {
    if (!capacity) return;
    std::strncpy(dest, text ? text : "", capacity - 1);
    dest[capacity - 1] = '\0';
}

// The caller's size must hold a whole T and is then set to exactly sizeof(T): a 16-byte buffer
// asked for a double gets 8 bytes and a size of 8.
template <class T>
OSStatus putValue(const T& value, void* outData, uint32_t* ioDataSize) {
    if (!outData || !ioDataSize || *ioDataSize < sizeof(T)) return kAudio_ParamError;
    std::memcpy(outData, &value, sizeof(T));
    *ioDataSize = sizeof(T);
    return noErr;
}

// A larger input is accepted and only its first sizeof(T) bytes are read; memcpy also allows an
// unaligned buffer.
template <class T>
bool readValue(const void* inData, uint32_t inDataSize, T& value) {
    if (!inData || inDataSize < sizeof(T)) return false;
    std::memcpy(&value, inData, sizeof(T));
    return true;
}

// A zero-byte result copies nothing but still needs a non-null outData and size.
OSStatus putBytes(const void* bytes, size_t size, void* outData, uint32_t* ioDataSize) {
    if (!outData || !ioDataSize || *ioDataSize < size) return kAudio_ParamError;
    if (size) std::memcpy(outData, bytes, size);
    *ioDataSize = static_cast<uint32_t>(size);
    return noErr;
}

// NaN and infinities fail isfinite, zero and negatives fail the sign test, and rates above
// kMaxSampleRate are refused.
bool acceptableRate(double sampleRate) {
    return std::isfinite(sampleRate) && sampleRate > 0. && sampleRate <= IPlugAU::kMaxSampleRate;
}

// The host's samples are floats: a value below the smallest normal float goes as zero, since a subnormal
// costs every stage after this one dearly.
float toHostSample(double value) {
    // The test runs after the conversion, so a double that only becomes subnormal as a float, such
    // as 1e-40, is flushed too.
    const float f = static_cast<float>(value);
    return std::fabs(f) < std::numeric_limits<float>::min() ? 0.f : f;
}

bool globalOrIO(AudioUnitScope scope) {
    return scope == kAudioUnitScope_Global || scope == kAudioUnitScope_Input ||
           scope == kAudioUnitScope_Output;
}

}  // namespace

IPlugAU::IPlugAU(const InstanceInfo& info, const Config& config)
    : IPlugAPIBase(config), IPlugProcessor(config), mInstanceInfo(info) {
    // Start on the widest configuration the plug-in offers.
    if (!GetIOConfigs().empty()) {
        // max_element returns the first largest, so ties keep the earlier configuration: 1-1, 2-2
        // and 1-2 pick 2-2. With no configurations the counts keep their initial values.
        const auto widest = std::max_element(
            GetIOConfigs().begin(), GetIOConfigs().end(),
            [](const IOConfig& a, const IOConfig& b) { return a.nIn + a.nOut < b.nIn + b.nOut; });
        mInputChannels = widest->nIn;
        mOutputChannels = widest->nOut;
    }
    SetChannelConnections(mInputChannels, mOutputChannels);
}

IPlugAU::~IPlugAU() {
    // A plug-in class should close its editor in its own destructor, while its members live; this is the
    // last moment at which the host-facing side still exists for controls that end their gestures.
    CloseUI();
}

// ---- host events ------------------------------------------------------------------------------------------

void IPlugAU::SendHostEvent(uint32_t type, int paramIdx) {
    // An unknown index sends nothing. The event carries the stored value in the parameter's own
    // units.
    const IParam* param = GetParam(paramIdx);
    if (!param) return;
    AudioUnitEvent event{type, static_cast<AudioUnitParameterID>(paramIdx),
                         static_cast<AudioUnitParameterValue>(param->Value())};
    AUParameterEventListener listener;
    {
        std::lock_guard lock(mEventMutex);
        // The listener is copied under the lock and called outside it. A callback that replaces
        // the listener locks the same mutex, so it does not wait on a lock its own caller holds.
        listener = mEventListener;
    }
    if (listener.proc) listener.proc(listener.userData, &event);
}

void IPlugAU::BeginInformHostOfParamChange(int paramIdx) {
    SendHostEvent(kAudioUnitEvent_BeginParameterChangeGesture, paramIdx);
}

void IPlugAU::InformHostOfParamChange(int paramIdx, double normalizedValue) {
    (void)normalizedValue;  // the host is told the stored value in the parameter's own units
    SendHostEvent(kAudioUnitEvent_ParameterValueChange, paramIdx);
}

void IPlugAU::EndInformHostOfParamChange(int paramIdx) {
    SendHostEvent(kAudioUnitEvent_EndParameterChangeGesture, paramIdx);
}

// ---- static component methods -----------------------------------------------------------------------------

OSStatus IPlugAU::DoInitialize(IPlugAU* plug) {
    // Each of these static methods forwards to a member through guarded and returns its status
    // unchanged.
    return guarded(plug, [&] { return plug->Initialize(); });
}

OSStatus IPlugAU::DoUninitialize(IPlugAU* plug) {
    return guarded(plug, [&] { return plug->Uninitialize(); });
}

OSStatus IPlugAU::DoGetPropertyInfo(IPlugAU* plug, AudioUnitPropertyID prop, AudioUnitScope scope,
                                    AudioUnitElement elem, uint32_t* outDataSize, uint8_t* outWritable) {
    return guarded(plug, [&] { return plug->GetPropertyInfo(prop, scope, elem, outDataSize, outWritable); });
}

OSStatus IPlugAU::DoGetProperty(IPlugAU* plug, AudioUnitPropertyID prop, AudioUnitScope scope,
                                AudioUnitElement elem, void* outData, uint32_t* ioDataSize) {
    return guarded(plug, [&] { return plug->GetProperty(prop, scope, elem, outData, ioDataSize); });
}

OSStatus IPlugAU::DoSetProperty(IPlugAU* plug, AudioUnitPropertyID prop, AudioUnitScope scope,
                                AudioUnitElement elem, const void* inData, uint32_t inDataSize) {
    return guarded(plug, [&] { return plug->SetProperty(prop, scope, elem, inData, inDataSize); });
}

OSStatus IPlugAU::DoGetParameter(IPlugAU* plug, AudioUnitParameterID param, AudioUnitScope scope,
                                 AudioUnitElement elem, AudioUnitParameterValue* outValue) {
    return guarded(plug, [&]() -> OSStatus {
        (void)elem;
        // Only the global scope holds parameters, and the element is ignored. The value returned
        // is the stored one in parameter units, not a normalised position.
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        const IParam* p = plug->GetParam(static_cast<int>(param));
        if (!p) return kAudioUnitErr_InvalidParameter;
        if (!outValue) return kAudio_ParamError;
        *outValue = static_cast<AudioUnitParameterValue>(p->Value());
        return noErr;
    });
}

OSStatus IPlugAU::DoSetParameter(IPlugAU* plug, AudioUnitParameterID param, AudioUnitScope scope,
                                 AudioUnitElement elem, AudioUnitParameterValue value, uint32_t offset) {
    return guarded(plug, [&]() -> OSStatus {
        (void)elem;
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        const int idx = static_cast<int>(param);
        IParam* p = plug->GetParam(idx);
        if (!p) return kAudioUnitErr_InvalidParameter;
        // Set constrains the value, so a host's 2.7 on a stepped parameter with step 1 is stored
        // as 3. A non-finite value is refused with kAudio_ParamError and nothing else happens.
        if (!p->Set(static_cast<double>(value))) return kAudio_ParamError;
        // OnParamChange runs on the caller's thread with the offset as a sample position.
        // NoteHostChange then only sets a flag, so the editor updates later on the main thread.
        plug->OnParamChange(idx, kHost, static_cast<int>(offset));
        plug->NoteHostChange(idx);
        return noErr;
    });
}

OSStatus IPlugAU::DoReset(IPlugAU* plug, AudioUnitScope scope, AudioUnitElement elem) {
    // Scope and element are ignored: every reset resets the whole processor.
    return guarded(plug, [&]() -> OSStatus {
        (void)scope;
        (void)elem;
        // Hosts reset from the audio thread between renders: a preparation already under way prepares for the
        // current format, so this one does not wait for it.
        plug->ResetAndNotify(ScopedPreparation::Mode::skipWhileHeld);
        return noErr;
    });
}

OSStatus IPlugAU::DoAddPropertyListener(IPlugAU* plug, AudioUnitPropertyID prop,
                                        AudioUnitPropertyListenerProc proc, void* userData) {
    return guarded(plug, [&]() -> OSStatus {
        if (!proc) return kAudio_ParamError;
        // Registrations are not deduplicated, so the same proc and data added twice are notified
        // twice.
        plug->mPropertyListeners.push_back({prop, proc, userData});
        return noErr;
    });
}

OSStatus IPlugAU::DoRemovePropertyListener(IPlugAU* plug, AudioUnitPropertyID prop,
                                           AudioUnitPropertyListenerProc proc, bool matchUserData,
                                           void* userData) {
    return guarded(plug, [&]() -> OSStatus {
        // Every matching registration is removed. With matchUserData false the user data is not
        // compared, so one call removes a proc registered with several data pointers.
        std::erase_if(plug->mPropertyListeners, [&](const PropertyListener& l) {
            return l.prop == prop && l.proc == proc && (!matchUserData || l.userData == userData);
        });
        return noErr;
    });
}

OSStatus IPlugAU::DoRender(IPlugAU* plug, AudioUnitRenderActionFlags* ioActionFlags,
                           const AudioTimeStamp* timeStamp, uint32_t outputBusNumber, uint32_t numberFrames,
                           AudioBufferList* ioData) {
    return guarded(plug, [&]() -> OSStatus {
        // Only output bus 0 exists.
        if (outputBusNumber != 0) return kAudioUnitErr_InvalidElement;
        return plug->Render(ioActionFlags, timeStamp, numberFrames, ioData);
    });
}

OSStatus IPlugAU::DoAddRenderNotify(IPlugAU* plug, AURenderCallback proc, void* userData) {
    return guarded(plug, [&]() -> OSStatus {
        if (!proc) return kAudio_ParamError;
        // Duplicates are kept, and removal below needs both the proc and its user data to match.
        plug->mRenderNotify.push_back({proc, userData});
        return noErr;
    });
}

OSStatus IPlugAU::DoRemoveRenderNotify(IPlugAU* plug, AURenderCallback proc, void* userData) {
    return guarded(plug, [&]() -> OSStatus {
        std::erase_if(plug->mRenderNotify,
                      [&](const RenderNotify& n) { return n.proc == proc && n.userData == userData; });
        return noErr;
    });
}

OSStatus IPlugAU::DoScheduleParameters(IPlugAU* plug, const AudioUnitParameterEvent* events,
                                       uint32_t numEvents) {
    return guarded(plug, [&]() -> OSStatus {
        // Events apply in order; the first bad one ends the call with an error, and the events
        // before it stay applied.
        if (numEvents && !events) return kAudio_ParamError;
        for (uint32_t i = 0; i < numEvents; ++i) {
            const AudioUnitParameterEvent& e = events[i];
            if (e.scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            const int idx = static_cast<int>(e.parameter);
            IParam* p = plug->GetParam(idx);
            if (!p) return kAudioUnitErr_InvalidParameter;
            // A ramp lands on its end value at once: the plug-in reads parameters once per block anyway.
            if (!p->Set(static_cast<double>(e.value))) return kAudio_ParamError;
            plug->OnParamChange(idx, kHost, static_cast<int>(e.bufferOffset));
            plug->NoteHostChange(idx);
        }
        return noErr;
    });
}

// ---- lifecycle --------------------------------------------------------------------------------------------

OSStatus IPlugAU::Initialize() {
    if (!LegalIO(mInputChannels, mOutputChannels)) return kAudioUnitErr_FormatNotSupported;
    // Buffers are sized from the block size at this moment. MaximumFramesPerSlice may later shrink
    // the block while initialised but cannot grow it past these buffers.
    AllocateBuffers();
    // Connections are set again with the counts the host settled on.
    SetChannelConnections(mInputChannels, mOutputChannels);
    // The host does not render during Initialize: prepare here for a rate or a maximum that changed while
    // uninitialised, so the plug-in plays at the host's format from the first block and no later property
    // has to prepare it during playback.
    if (GetSampleRate() != mPreparedRate || GetBlockSize() != mPreparedBlock) ResetAndNotify();
    mInitialized = true;
    OnParamReset(kReset);
    return noErr;
}

OSStatus IPlugAU::Uninitialize() {
    // Buffers and preparation are kept and only the flag drops, so Render refuses until Initialize
    // runs again.
    mInitialized = false;
    return noErr;
}

void IPlugAU::AllocateBuffers() {
    // A block size of 0 still gets one frame per buffer.
    const auto frames = static_cast<size_t>(std::max(GetBlockSize(), 1));
    mAllocatedFrames = frames;
    mInputFloats.assign(static_cast<size_t>(mInputChannels), std::vector<float>(frames));
    mInputDoubles.assign(static_cast<size_t>(mInputChannels), std::vector<double>(frames));
    mOutputDoubles.assign(static_cast<size_t>(mOutputChannels), std::vector<double>(frames));
    mOutputFloats.assign(static_cast<size_t>(mOutputChannels), std::vector<float>(frames));
    // The pointer arrays point into the double vectors and are rebuilt here because assign
    // reallocates them.
    mInputPointers.resize(static_cast<size_t>(mInputChannels));
    mOutputPointers.resize(static_cast<size_t>(mOutputChannels));
    for (size_t c = 0; c < mInputDoubles.size(); ++c) mInputPointers[c] = mInputDoubles[c].data();
    for (size_t c = 0; c < mOutputDoubles.size(); ++c) mOutputPointers[c] = mOutputDoubles[c].data();
    // Room for the list header plus one AudioBuffer per input channel, and at least one with no
    // inputs: two inputs take offsetof(AudioBufferList, mBuffers) + 2·sizeof(AudioBuffer).
    const size_t listBytes = offsetof(AudioBufferList, mBuffers) +
                             sizeof(AudioBuffer) * static_cast<size_t>(std::max(mInputChannels, 1));
    mInputListStorage.assign(listBytes, 0);
}

void IPlugAU::ResetAndNotify(ScopedPreparation::Mode mode) {
    // Tail and latency are read before OnReset so that a change OnReset makes can be detected
    // afterwards.
    const int tail = GetTailSize(), latency = GetLatency();
    {
        // Never under a render: waits for the render in progress; renders meanwhile pass their input through.
        const ScopedPreparation preparation(mRenderGate, mode);
        // When the preparation does not hold, nothing is reset and no listener is told.
        if (!preparation.holds()) return;
        // The prepared rate and block are zeroed during OnReset and set only after it returns. If
        // OnReset throws they stay zero, and the next Initialize with a non-zero rate prepares
        // again.
        mPreparedRate = 0.;
        mPreparedBlock = 0;
        OnReset();
        mPreparedRate = GetSampleRate();
        mPreparedBlock = GetBlockSize();
    }
    // Listeners are told after the preparation scope closes, so their callbacks never run while
    // the render gate is held.
    if (GetTailSize() != tail) {
        NotifyPropertyListeners(kAudioUnitProperty_TailTime);
        NotifyPropertyListeners(kAudioUnitProperty_TailSamples);
    }
    if (GetLatency() != latency) {
        NotifyPropertyListeners(kAudioUnitProperty_Latency);
        NotifyPropertyListeners(kAudioUnitProperty_LatencySamples);
    }
}

void IPlugAU::NotifyPropertyListeners(AudioUnitPropertyID prop) {
    // Copy: a listener may remove itself.
    const auto listeners = mPropertyListeners;
    // Each match is called with the global scope and element 0, once per registration.
    for (const auto& l : listeners)
        if (l.prop == prop)
            l.proc(l.userData, reinterpret_cast<AudioUnit>(mInstance), prop, kAudioUnitScope_Global, 0);
}

int IPlugAU::ChannelsOfScope(AudioUnitScope scope) const {
    // The output count also answers the global scope.
    return scope == kAudioUnitScope_Input ? mInputChannels : mOutputChannels;
}

// ---- properties -------------------------------------------------------------------------------------------

std::vector<uint8_t> IPlugAU::GetClassInfo() const {
    // The class info stores version, type, subtype, manufacturer and name beside the serialised
    // state; SetClassInfo checks subtype and manufacturer from it.
    audiounit::ClassInfo info;
    info.setInteger("version", GetPluginVersion());
    info.setInteger("type", kAudioUnitType_Effect);
    info.setInteger("subtype", static_cast<uint32_t>(GetUniqueID()));
    info.setInteger("manufacturer", static_cast<uint32_t>(GetMfrID()));
    info.setText("name", GetPluginName());
    IByteChunk chunk;
    // A state that cannot be serialised throws, and guarded turns the exception into
    // kAudioUnitErr_Internal.
    if (!SerializeState(chunk)) throw std::runtime_error("state not available");
    info.setData("data", chunk.GetData(), static_cast<size_t>(chunk.Size()));
    return info.encode();
}

OSStatus IPlugAU::SetClassInfo(const void* data, uint32_t size) {
    // Bytes that decode cannot read give nothing, which is refused as an invalid value.
    const auto info = audiounit::ClassInfo::decode(data, size);
    if (!info) return kAudioUnitErr_InvalidPropertyValue;
    const auto subtype = info->integer("subtype");
    const auto manufacturer = info->integer("manufacturer");
    // A missing subtype or manufacturer is not checked; only a present one that differs is
    // refused.
    if ((subtype && *subtype != static_cast<uint32_t>(GetUniqueID())) ||
        (manufacturer && *manufacturer != static_cast<uint32_t>(GetMfrID())))
        return kAudioUnitErr_InvalidPropertyValue;
    const std::vector<uint8_t>* bytes = info->data("data");
    if (!bytes) return kAudioUnitErr_InvalidPropertyValue;
    IByteChunk chunk(bytes->data(), static_cast<int>(bytes->size()));
    // A zero result still succeeds: ClassInfo listeners are notified, but OnRestoreState is not
    // called and the editor is not refreshed.
    const int result = UnserializeState(chunk, 0);
    // A damaged state is refused, not reported as restored.
    if (result < 0) return kAudioUnitErr_InvalidPropertyValue;
    if (result != 0) OnRestoreState();
    NotifyPropertyListeners(kAudioUnitProperty_ClassInfo);
    return noErr;
}

OSStatus IPlugAU::GetPropertyInfo(AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem,
                                  uint32_t* outDataSize, uint8_t* outWritable) {
    uint32_t size = 0;
    bool writable = false;
    // The scope test comes after the switch, so an unknown property reports
    // kAudioUnitErr_InvalidProperty whatever its scope.
    switch (prop) {
        case kAudioUnitProperty_ClassInfo:
            // The size comes from building the whole class info, state included, the same way
            // GetProperty does.
            size = static_cast<uint32_t>(GetClassInfo().size());
            writable = true;
            break;
        case kAudioUnitProperty_SampleRate:
            size = sizeof(double);
            writable = true;
            break;
        case kAudioUnitProperty_StreamFormat:
            if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
                return kAudioUnitErr_InvalidScope;
            size = sizeof(AudioStreamBasicDescription);
            writable = true;
            break;
        case kAudioUnitProperty_ElementCount:
            size = sizeof(uint32_t);
            break;
        case kAudioUnitProperty_ParameterList:
            size = static_cast<uint32_t>(sizeof(AudioUnitParameterID) * static_cast<size_t>(NParams()));
            break;
        case kAudioUnitProperty_ParameterInfo:
            // For parameter info the element is the parameter index.
            if (!GetParam(static_cast<int>(elem))) return kAudioUnitErr_InvalidElement;
            size = sizeof(AudioUnitParameterInfo);
            break;
        case kAudioUnitProperty_ParameterValueStrings:
            size = sizeof(AUValueStrings);
            break;
        case kAudioUnitProperty_ParameterStringFromValue:
            size = sizeof(AudioUnitParameterStringFromValue);
            break;
        case kAudioUnitProperty_ParameterValueFromString:
            size = sizeof(AudioUnitParameterValueFromString);
            break;
        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_TailTime:
            size = sizeof(double);
            break;
        case kAudioUnitProperty_LatencySamples:
        case kAudioUnitProperty_TailSamples:
            size = sizeof(uint32_t);
            break;
        case kAudioUnitProperty_SupportedNumChannels:
            size = static_cast<uint32_t>(sizeof(AUChannelInfo) * GetIOConfigs().size());
            break;
        case kAudioUnitProperty_MaximumFramesPerSlice:
            size = sizeof(uint32_t);
            writable = true;
            break;
        case kAudioUnitProperty_BypassEffect:
        case kAudioUnitProperty_OfflineRender:
            size = sizeof(uint32_t);
            writable = true;
            break;
        case kAudioUnitProperty_SetRenderCallback:
            size = sizeof(AURenderCallbackStruct);
            writable = true;
            break;
        case kAudioUnitProperty_HostCallbacks:
            size = sizeof(HostCallbackInfo);
            writable = true;
            break;
        case kAudioUnitProperty_CocoaUI:
            size = sizeof(AUCocoaViewInfo);
            break;
        case kAudioUnitProperty_ComponentInfo:
            size = sizeof(AUComponentInfo);
            break;
        case kAudioUnitProperty_ParameterEventListener:
            size = sizeof(AUParameterEventListener);
            writable = true;
            break;
        case kAudioUnitProperty_MainLoopIdle:
            size = sizeof(double);
            writable = true;
            break;
        case kAudioUnitProperty_EditorWindow:
            size = sizeof(AUEditorWindow);
            writable = true;
            break;
        case kAudioUnitProperty_EditorSnapshot:
            size = sizeof(AUEditorSnapshot);
            writable = true;
            break;
        default:
            return kAudioUnitErr_InvalidProperty;
    }
    if (!globalOrIO(scope)) return kAudioUnitErr_InvalidScope;
    if (outDataSize) *outDataSize = size;
    if (outWritable) *outWritable = writable ? 1 : 0;
    return noErr;
}

OSStatus IPlugAU::GetProperty(AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem,
                              void* outData, uint32_t* ioDataSize) {
    if (!globalOrIO(scope)) return kAudioUnitErr_InvalidScope;
    switch (prop) {
        case kAudioUnitProperty_ClassInfo: {
            const auto bytes = GetClassInfo();
            return putBytes(bytes.data(), bytes.size(), outData, ioDataSize);
        }
        case kAudioUnitProperty_SampleRate:
            return putValue(GetSampleRate(), outData, ioDataSize);
        case kAudioUnitProperty_StreamFormat: {
            if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
                return kAudioUnitErr_InvalidScope;
            AudioStreamBasicDescription format{};
            format.mSampleRate = GetSampleRate();
            format.mFormatID = kAudioFormatLinearPCM;
            // The only format offered is 32-bit float with one channel per non-interleaved buffer,
            // so a frame and a packet are each 4 bytes.
            format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;
            format.mBytesPerPacket = format.mBytesPerFrame = sizeof(float);
            format.mFramesPerPacket = 1;
            format.mChannelsPerFrame = static_cast<uint32_t>(ChannelsOfScope(scope));
            format.mBitsPerChannel = 32;
            return putValue(format, outData, ioDataSize);
        }
        case kAudioUnitProperty_ElementCount:
            return putValue(static_cast<uint32_t>(scope == kAudioUnitScope_Global ? 1 : 1), outData,
                            ioDataSize);
        case kAudioUnitProperty_ParameterList: {
            std::vector<AudioUnitParameterID> ids(static_cast<size_t>(NParams()));
            // Parameter IDs are the indices themselves: three parameters give 0, 1 and 2.
            for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<AudioUnitParameterID>(i);
            return putBytes(ids.data(), ids.size() * sizeof(AudioUnitParameterID), outData, ioDataSize);
        }
        case kAudioUnitProperty_ParameterInfo: {
            const IParam* p = GetParam(static_cast<int>(elem));
            if (!p) return kAudioUnitErr_InvalidElement;
            AudioUnitParameterInfo info{};
            copyText(info.name, sizeof info.name, p->GetName());
            copyText(info.unitName, sizeof info.unitName, p->GetLabel());
            info.unit = static_cast<uint32_t>(p->Unit());
            info.minValue = static_cast<AudioUnitParameterValue>(p->GetMin());
            info.maxValue = static_cast<AudioUnitParameterValue>(p->GetMax());
            info.defaultValue = static_cast<AudioUnitParameterValue>(p->GetDefault());
            info.step = p->GetStep();
            // Every parameter is flagged as having value strings because GetDisplayString formats
            // any value. Display texts, stepping, the exponential shape and automatability each
            // add their own flag.
            info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_ValuesHaveStrings;
            if (p->GetCanAutomate()) info.flags |= kAudioUnitParameterFlag_IsWritable;
            if (p->NDisplayTexts() > 0) info.flags |= kAudioUnitParameterFlag_HasDisplayTexts;
            if (p->GetStepped()) info.flags |= kAudioUnitParameterFlag_IsStepped;
            if (dynamic_cast<const IParam::ShapeExp*>(&p->GetShape()))
                info.flags |= kAudioUnitParameterFlag_ExpShape;
            return putValue(info, outData, ioDataSize);
        }
        case kAudioUnitProperty_ParameterValueStrings: {
            // The request is read from, and written back to, the host's own buffer.
            if (!outData || !ioDataSize || *ioDataSize < sizeof(AUValueStrings)) return kAudio_ParamError;
            auto* request = static_cast<AUValueStrings*>(outData);
            const IParam* p = GetParam(static_cast<int>(request->inParamID));
            if (!p) return kAudioUnitErr_InvalidParameter;
            const auto n = static_cast<uint32_t>(p->NDisplayTexts());
            // A null strings array asks only for the count. Otherwise up to count entries are
            // filled and count is set to the full number: a host passing 2 for a parameter with 5
            // texts gets 2 filled and count 5.
            if (request->strings) {
                for (uint32_t i = 0; i < std::min(n, request->count); ++i) {
                    double value = 0.;
                    // Texts come back in the order they were set, each with its value.
                    const char* text = p->GetDisplayTextAtIdx(static_cast<int>(i), &value);
                    request->strings[i].value = static_cast<AudioUnitParameterValue>(value);
                    copyText(request->strings[i].text, sizeof request->strings[i].text, text);
                }
            }
            request->count = n;
            *ioDataSize = sizeof(AUValueStrings);
            return noErr;
        }
        case kAudioUnitProperty_ParameterStringFromValue: {
            if (!outData || !ioDataSize || *ioDataSize < sizeof(AudioUnitParameterStringFromValue))
                return kAudio_ParamError;
            auto* request = static_cast<AudioUnitParameterStringFromValue*>(outData);
            const IParam* p = GetParam(static_cast<int>(request->inParamID));
            if (!p) return kAudioUnitErr_InvalidParameter;
            // A given value is constrained before formatting, so a stepped parameter shows its
            // snapped value; a null inValue shows the current value.
            const double value =
                request->inValue ? p->Constrain(static_cast<double>(*request->inValue)) : p->Value();
            copyText(request->outString, sizeof request->outString, p->GetDisplayString(value).c_str());
            *ioDataSize = sizeof(AudioUnitParameterStringFromValue);
            return noErr;
        }
        case kAudioUnitProperty_ParameterValueFromString: {
            if (!outData || !ioDataSize || *ioDataSize < sizeof(AudioUnitParameterValueFromString))
                return kAudio_ParamError;
            auto* request = static_cast<AudioUnitParameterValueFromString*>(outData);
            const IParam* p = GetParam(static_cast<int>(request->inParamID));
            if (!p) return kAudioUnitErr_InvalidParameter;
            double value = 0.;
            // The value read is not constrained, so a typed value outside the range goes back to
            // the host as typed.
            if (!request->inString || !p->ValueFromText(request->inString, value))
                return kAudioUnitErr_InvalidPropertyValue;
            request->outValue = static_cast<AudioUnitParameterValue>(value);
            *ioDataSize = sizeof(AudioUnitParameterValueFromString);
            return noErr;
        }
        case kAudioUnitProperty_Latency: {
            const double sr = GetSampleRate();
            // Latency and tail go out in seconds: 441 samples at 44100 Hz give 0.01, and with no
            // rate yet they give 0.
            return putValue(sr > 0. ? GetLatency() / sr : 0., outData, ioDataSize);
        }
        case kAudioUnitProperty_TailTime: {
            const double sr = GetSampleRate();
            return putValue(sr > 0. ? GetTailSize() / sr : 0., outData, ioDataSize);
        }
        case kAudioUnitProperty_LatencySamples:
            // Negative sample counts are reported as 0.
            return putValue(static_cast<uint32_t>(std::max(GetLatency(), 0)), outData, ioDataSize);
        case kAudioUnitProperty_TailSamples:
            return putValue(static_cast<uint32_t>(std::max(GetTailSize(), 0)), outData, ioDataSize);
        case kAudioUnitProperty_SupportedNumChannels: {
            std::vector<AUChannelInfo> infos;
            for (const auto& c : GetIOConfigs())
                infos.push_back({static_cast<int16_t>(c.nIn), static_cast<int16_t>(c.nOut)});
            return putBytes(infos.data(), infos.size() * sizeof(AUChannelInfo), outData, ioDataSize);
        }
        case kAudioUnitProperty_MaximumFramesPerSlice:
            // The maximum frames reported is the current block size.
            return putValue(static_cast<uint32_t>(GetBlockSize()), outData, ioDataSize);
        case kAudioUnitProperty_BypassEffect:
            return putValue(static_cast<uint32_t>(GetBypassed() ? 1 : 0), outData, ioDataSize);
        case kAudioUnitProperty_OfflineRender:
            return putValue(static_cast<uint32_t>(GetRenderingOffline() ? 1 : 0), outData, ioDataSize);
        case kAudioUnitProperty_CocoaUI: {
            AUCocoaViewInfo info{};
            copyText(info.viewClassName, sizeof info.viewClassName,
                     mInstanceInfo.mCocoaViewFactoryClassName.c_str());
            return putValue(info, outData, ioDataSize);
        }
        case kAudioUnitProperty_ComponentInfo: {
            AUComponentInfo info{};
            info.description.componentType = kAudioUnitType_Effect;
            info.description.componentSubType = static_cast<OSType>(GetUniqueID());
            info.description.componentManufacturer = static_cast<OSType>(GetMfrID());
            info.version = static_cast<uint32_t>(GetPluginVersion());
            copyText(info.name, sizeof info.name, GetPluginName());
            copyText(info.manufacturerName, sizeof info.manufacturerName, GetMfrName());
            copyText(info.channelIO, sizeof info.channelIO, GetChannelIOStr());
            return putValue(info, outData, ioDataSize);
        }
        case kAudioUnitProperty_EditorWindow: {
            // The window reported has no parent and only says whether the editor is open.
            AUEditorWindow window{nullptr, EditorIsOpen() ? 1u : 0u};
            return putValue(window, outData, ioDataSize);
        }
        case kAudioUnitProperty_SetRenderCallback:
        case kAudioUnitProperty_HostCallbacks:
        case kAudioUnitProperty_ParameterEventListener:
        case kAudioUnitProperty_MainLoopIdle:
        case kAudioUnitProperty_EditorSnapshot:
            return kAudioUnitErr_InvalidProperty;  // write-only
        default:
            return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus IPlugAU::SetProperty(AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem,
                              const void* inData, uint32_t inDataSize) {
    (void)elem;
    if (!globalOrIO(scope)) return kAudioUnitErr_InvalidScope;
    switch (prop) {
        case kAudioUnitProperty_ClassInfo:
            return SetClassInfo(inData, inDataSize);
        case kAudioUnitProperty_SampleRate: {
            double sr = 0.;
            if (!readValue(inData, inDataSize, sr)) return kAudio_ParamError;
            if (!acceptableRate(sr)) return kAudioUnitErr_InvalidPropertyValue;
            // A new rate is prepared at once through ResetAndNotify in its default mode.
            SetSampleRate(sr);
            ResetAndNotify();
            return noErr;
        }
        case kAudioUnitProperty_StreamFormat: {
            if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
                return kAudioUnitErr_InvalidScope;
            AudioStreamBasicDescription format{};
            if (!readValue(inData, inDataSize, format)) return kAudio_ParamError;
            // A format must be linear PCM, 32-bit float and non-interleaved at an acceptable rate;
            // anything else is refused before the channel count is examined.
            if (!acceptableRate(format.mSampleRate) || format.mFormatID != kAudioFormatLinearPCM ||
                !(format.mFormatFlags & kAudioFormatFlagIsFloat) ||
                !(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) || format.mBitsPerChannel != 32)
                return kAudioUnitErr_FormatNotSupported;
            const int channels = static_cast<int>(format.mChannelsPerFrame);
            // A count is offered when any configuration has it on this side. With 1-1 and 2-2,
            // input 2 and output 1 each pass here, and the pair is left to LegalIO in Initialize.
            const bool offered =
                std::any_of(GetIOConfigs().begin(), GetIOConfigs().end(), [&](const IOConfig& c) {
                    return (scope == kAudioUnitScope_Input ? c.nIn : c.nOut) == channels;
                });
            if (!offered) return kAudioUnitErr_FormatNotSupported;
            // While initialised, the channel count may be restated but not changed.
            if (mInitialized && channels != ChannelsOfScope(scope))
                return kAudioUnitErr_CannotDoInCurrentContext;
            (scope == kAudioUnitScope_Input ? mInputChannels : mOutputChannels) = channels;
            // The rate is taken at the next reset.
            SetSampleRate(format.mSampleRate);
            return noErr;
        }
        case kAudioUnitProperty_MaximumFramesPerSlice: {
            uint32_t frames = 0;
            if (!readValue(inData, inDataSize, frames)) return kAudio_ParamError;
            // Example: with buffers for 512 frames, an initialised unit accepts 256 or 512 but
            // refuses 1024. An uninitialised unit takes anything in 1..kMaxFramesLimit, and
            // Initialize allocates for it.
            if (frames < 1 || frames > static_cast<uint32_t>(kMaxFramesLimit))
                return kAudioUnitErr_InvalidPropertyValue;
            // The render buffers stay put while initialised: a render may be using them.
            if (mInitialized && frames > mAllocatedFrames) return kAudioUnitErr_CannotDoInCurrentContext;
            SetBlockSize(static_cast<int>(frames));
            ResetAndNotify();
            return noErr;
        }
        case kAudioUnitProperty_BypassEffect: {
            uint32_t bypass = 0;
            if (!readValue(inData, inDataSize, bypass)) return kAudio_ParamError;
            SetBypassed(bypass != 0);
            // Switching bypass prepares the processor again through ResetAndNotify.
            ResetAndNotify();
            return noErr;
        }
        case kAudioUnitProperty_OfflineRender: {
            uint32_t offline = 0;
            if (!readValue(inData, inDataSize, offline)) return kAudio_ParamError;
            SetRenderingOffline(offline != 0);
            // Offline rendering only flips a flag and does not reset.
            return noErr;
        }
        case kAudioUnitProperty_SetRenderCallback: {
            AURenderCallbackStruct callback{};
            // A null inData clears the callback, after which Render answers
            // kAudioUnitErr_NoConnection.
            if (inData && !readValue(inData, inDataSize, callback)) return kAudio_ParamError;
            mInputCallback = callback;
            return noErr;
        }
        case kAudioUnitProperty_HostCallbacks: {
            HostCallbackInfo callbacks{};
            // A null inData clears every host callback, and RefreshTimeInfo then keeps the
            // previous tempo and meter.
            if (inData && !readValue(inData, inDataSize, callbacks)) return kAudio_ParamError;
            mHostCallbacks = callbacks;
            return noErr;
        }
        case kAudioUnitProperty_ParameterEventListener: {
            AUParameterEventListener listener{nullptr, nullptr};
            if (inData && !readValue(inData, inDataSize, listener)) return kAudio_ParamError;
            // The listener is replaced under the same mutex SendHostEvent copies it under.
            std::lock_guard lock(mEventMutex);
            mEventListener = listener;
            return noErr;
        }
        case kAudioUnitProperty_MainLoopIdle: {
            double ms = 0.;
            // The value is taken as milliseconds from the timer clock's epoch, and Timer::RunDue
            // is given that point in time.
            if (!readValue(inData, inDataSize, ms) || !std::isfinite(ms)) return kAudio_ParamError;
            const auto since = std::chrono::duration_cast<Timer::Clock::duration>(
                std::chrono::duration<double, std::milli>(ms));
            Timer::RunDue(Timer::Clock::time_point(since));
            return noErr;
        }
        case kAudioUnitProperty_EditorWindow: {
            AUEditorWindow window{};
            if (!readValue(inData, inDataSize, window)) return kAudio_ParamError;
            // An open flag of 0 closes the editor, whatever the parent.
            if (!window.open) {
                CloseWindow();
                return noErr;
            }
            // An editor that cannot open reports kAudio_UnimplementedError.
            return OpenWindow(window.parent) ? noErr : kAudio_UnimplementedError;
        }
        case kAudioUnitProperty_EditorSnapshot: {
            AUEditorSnapshot snapshot{};
            if (!readValue(inData, inDataSize, snapshot) || !snapshot.pngPath) return kAudio_ParamError;
            // A snapshot needs a file path; the scales are passed on unchanged.
            return SnapshotEditor(snapshot.pngPath, snapshot.scale, snapshot.drawnScale)
                       ? noErr
                       : kAudio_UnimplementedError;
        }
        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_TailTime:
        case kAudioUnitProperty_ParameterList:
        case kAudioUnitProperty_ParameterInfo:
        case kAudioUnitProperty_SupportedNumChannels:
        case kAudioUnitProperty_CocoaUI:
        case kAudioUnitProperty_ComponentInfo:
        case kAudioUnitProperty_ElementCount:
        case kAudioUnitProperty_LatencySamples:
        case kAudioUnitProperty_TailSamples:
        case kAudioUnitProperty_ParameterValueStrings:
        case kAudioUnitProperty_ParameterStringFromValue:
        case kAudioUnitProperty_ParameterValueFromString:
            // Read-only properties refuse writes with their own error, distinct from unknown ones.
            return kAudioUnitErr_PropertyNotWritable;
        default:
            return kAudioUnitErr_InvalidProperty;
    }
}

// ---- render -----------------------------------------------------------------------------------------------

void IPlugAU::RefreshTimeInfo() {
    // Starts from the current time info, so a field the host does not supply, or a call that
    // fails, leaves the previous value.
    ITimeInfo info = GetTimeInfo();
    if (mHostCallbacks.beatAndTempoProc) {
        double beat = 0., tempo = 0.;
        if (mHostCallbacks.beatAndTempoProc(mHostCallbacks.hostUserData, &beat, &tempo) == noErr)
            info.mTempo = tempo;
    }
    if (mHostCallbacks.musicalTimeLocationProc) {
        uint32_t offset = 0, denominator = 0;
        float numerator = 0.f;
        double downBeat = 0.;
        if (mHostCallbacks.musicalTimeLocationProc(mHostCallbacks.hostUserData, &offset, &numerator,
                                                   &denominator, &downBeat) == noErr) {
            // A numerator that is not finite or lies outside ±1e6 becomes 0, and the denominator
            // is capped at 2^20, so both fit an int.
            info.mNumerator = std::isfinite(numerator) && numerator > -1e6f && numerator < 1e6f
                                  ? static_cast<int>(numerator)
                                  : 0;
            info.mDenominator = static_cast<int>(std::min<uint32_t>(denominator, 1u << 20));
        }
    }
    SetTimeInfo(info);
}

OSStatus IPlugAU::Render(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                         uint32_t numberFrames, AudioBufferList* ioData) {
    // Checks run in order: initialised, output buffers present, frames within both block size and
    // allocation, one host buffer per output channel, each supplied buffer long enough, and an
    // input callback. With a block of 512, a request for 1024 frames fails at the third.
    if (!mInitialized) return kAudioUnitErr_Uninitialized;
    if (mOutputDoubles.empty()) return kAudioUnitErr_FormatNotSupported;
    if (numberFrames > static_cast<uint32_t>(GetBlockSize()) || numberFrames > mAllocatedFrames)
        return kAudioUnitErr_TooManyFramesToProcess;
    if (!ioData || ioData->mNumberBuffers != static_cast<uint32_t>(mOutputChannels)) return kAudio_ParamError;
    const auto frames = static_cast<size_t>(numberFrames);
    for (uint32_t c = 0; c < ioData->mNumberBuffers; ++c) {
        AudioBuffer& b = ioData->mBuffers[c];
        // A null mData is allowed here; the host is given one of ours below.
        if (b.mData && b.mDataByteSize < frames * sizeof(float)) return kAudio_ParamError;
    }
    if (!mInputCallback.inputProc) return kAudioUnitErr_NoConnection;

    AudioTimeStamp stamp{};
    if (timeStamp) stamp = *timeStamp;
    // A missing time stamp or missing flags become zeros. Each pre-render notify gets its own copy
    // of the flags with kAudioUnitRenderAction_PreRender added.
    AudioUnitRenderActionFlags flags = ioActionFlags ? *ioActionFlags : 0;
    for (const auto& n : mRenderNotify) {
        AudioUnitRenderActionFlags pre = flags | kAudioUnitRenderAction_PreRender;
        n.proc(n.userData, &pre, &stamp, 0, numberFrames, ioData);
    }

    // Pull the input into our own buffers.
    auto* inputList = reinterpret_cast<AudioBufferList*>(mInputListStorage.data());
    // The list lives in mInputListStorage and points at our float buffers. The callback may swap
    // in its own pointers, so the buffers are read back from the list and checked again.
    inputList->mNumberBuffers = static_cast<uint32_t>(mInputChannels);
    for (int c = 0; c < mInputChannels; ++c) {
        inputList->mBuffers[c].mNumberChannels = 1;
        inputList->mBuffers[c].mDataByteSize = static_cast<uint32_t>(frames * sizeof(float));
        inputList->mBuffers[c].mData = mInputFloats[static_cast<size_t>(c)].data();
    }
    AudioUnitRenderActionFlags pullFlags = 0;
    // The pull asks for bus 0 with fresh flags, using the copied time stamp.
    const OSStatus pulled = mInputCallback.inputProc(mInputCallback.inputProcRefCon, &pullFlags, &stamp, 0,
                                                     numberFrames, inputList);
    // A failed pull returns the host's status without processing or post-render notification.
    if (pulled != noErr) return pulled;
    for (int c = 0; c < mInputChannels; ++c) {
        const AudioBuffer& b = inputList->mBuffers[c];
        const auto* src = static_cast<const float*>(b.mData);
        double* dst = mInputDoubles[static_cast<size_t>(c)].data();
        if (!src || b.mDataByteSize < frames * sizeof(float)) return kAudio_ParamError;
        // Input floats are widened into mInputDoubles, which mInputPointers point at.
        for (size_t i = 0; i < frames; ++i) dst[i] = static_cast<double>(src[i]);
    }

    RefreshTimeInfo();
    SetChannelConnections(mInputChannels, mOutputChannels);
    {
        // While a preparation runs the audio path is not ours to touch: the input passes through.
        const ScopedRender turn(mRenderGate);
        // Bypass takes the same base-class path as a render that cannot enter, so it never reaches
        // an override of ProcessBlock.
        if (GetBypassed() || !turn.entered())
            IPlugProcessor::ProcessBlock(mInputPointers.data(), mOutputPointers.data(),
                                         static_cast<int>(numberFrames));
        else
            ProcessBlock(mInputPointers.data(), mOutputPointers.data(), static_cast<int>(numberFrames));
    }

    for (uint32_t c = 0; c < ioData->mNumberBuffers; ++c) {
        AudioBuffer& b = ioData->mBuffers[c];
        if (!b.mData) b.mData = mOutputFloats[c].data();  // the host asked us to supply the buffer
        // A buffer supplied from mOutputFloats stays valid until AllocateBuffers reassigns those
        // vectors.
        b.mDataByteSize = static_cast<uint32_t>(frames * sizeof(float));
        auto* dst = static_cast<float*>(b.mData);
        const double* src = mOutputDoubles[c].data();
        for (size_t i = 0; i < frames; ++i) dst[i] = toHostSample(src[i]);
    }

    for (const auto& n : mRenderNotify) {
        // Post-render notifies see the same copied stamp and the filled output.
        AudioUnitRenderActionFlags post = flags | kAudioUnitRenderAction_PostRender;
        n.proc(n.userData, &post, &stamp, 0, numberFrames, ioData);
    }
    return noErr;
}

}  // namespace iplug
