/*
 * Hosts an Audio Unit by calling its component factory directly, with this object's address
 * standing for the AudioComponentInstance handle. Each operation looks up the plug-in's entry
 * point by selector and calls it on the record, and properties go through the get and set property
 * selectors. Parameters, display text and class info are built on those property calls. Rendering
 * hands the plug-in the caller's output buffers and serves its input pulls from pointers saved for
 * that call, while keeping a running sample time. Host callbacks report the stored tempo and
 * meter, and parameter events queue under a mutex until the caller drains them.
 */
#include "host/audio_unit_instance.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <utility>

namespace ombrithal::host {

namespace {

// Casts a looked-up method to the function type of its selector. Each caller pairs a selector with
// its Proc type.
template <class Proc>
Proc typed(AudioComponentMethod method) {
    return reinterpret_cast<Proc>(method);
}

}  // namespace

std::unique_ptr<AudioUnitInstance> AudioUnitInstance::open(AudioComponentFactoryFunction factory,
                                                           OSStatus& status) {
    // The parameter error stands until a later step sets another, so a null factory returns it.
    status = kAudio_ParamError;
    if (!factory) return nullptr;
    void* record = factory();
    if (!record) {
        // A factory that returns no record is reported as out of memory.
        status = kAudio_MemFullError;
        return nullptr;
    }
    auto* interface = static_cast<AudioComponentPlugInInterface*>(record);
    // The host's handle: our own object stands for it.
    std::unique_ptr<AudioUnitInstance> instance(new AudioUnitInstance(record));
    status = interface->Open(record, reinterpret_cast<AudioComponentInstance>(instance.get()));
    if (status != noErr) return nullptr;  // the destructor closes the record
    return instance;
}

AudioUnitInstance::AudioUnitInstance(void* record)
    : mRecord(record), mInterface(static_cast<AudioComponentPlugInInterface*>(record)) {}

AudioUnitInstance::~AudioUnitInstance() {
    // Closes the record whenever one was given, including after a failed Open.
    if (mRecord) mInterface->Close(mRecord);
}

AudioComponentMethod AudioUnitInstance::method(int16_t selector) const {
    return mInterface->Lookup(selector);
}

OSStatus AudioUnitInstance::initialize() {
    auto m = method(kAudioUnitInitializeSelect);
    // Like every wrapper here, this returns badComponentSelector when the plug-in's lookup has no
    // entry for the selector.
    return m ? typed<AudioUnitInitializeProc>(m)(mRecord) : badComponentSelector;
}

OSStatus AudioUnitInstance::uninitialize() {
    auto m = method(kAudioUnitUninitializeSelect);
    return m ? typed<AudioUnitUninitializeProc>(m)(mRecord) : badComponentSelector;
}

OSStatus AudioUnitInstance::reset() {
    auto m = method(kAudioUnitResetSelect);
    // Resets the global scope, element 0.
    return m ? typed<AudioUnitResetProc>(m)(mRecord, kAudioUnitScope_Global, 0) : badComponentSelector;
}

OSStatus AudioUnitInstance::propertyInfo(AudioUnitPropertyID prop, AudioUnitScope scope,
                                         AudioUnitElement elem, uint32_t& size, bool& writable) const {
    auto m = method(kAudioUnitGetPropertyInfoSelect);
    if (!m) return badComponentSelector;
    uint8_t w = 0;
    // The plug-in reports writability as a byte, which is widened to bool. writable is set even
    // when the call fails.
    const OSStatus status = typed<AudioUnitGetPropertyInfoProc>(m)(mRecord, prop, scope, elem, &size, &w);
    writable = w != 0;
    return status;
}

OSStatus AudioUnitInstance::getProperty(AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem,
                                        void* data, uint32_t& size) const {
    auto m = method(kAudioUnitGetPropertySelect);
    // On entry size holds the buffer's capacity, and on return it holds the bytes written.
    return m ? typed<AudioUnitGetPropertyProc>(m)(mRecord, prop, scope, elem, data, &size)
             : badComponentSelector;
}

OSStatus AudioUnitInstance::setProperty(AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem,
                                        const void* data, uint32_t size) {
    auto m = method(kAudioUnitSetPropertySelect);
    return m ? typed<AudioUnitSetPropertyProc>(m)(mRecord, prop, scope, elem, data, size)
             : badComponentSelector;
}

OSStatus AudioUnitInstance::getParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const {
    auto m = method(kAudioUnitGetParameterSelect);
    // Parameters are read and written at global scope, element 0. The set call passes 0 as its
    // buffer offset.
    return m ? typed<AudioUnitGetParameterProc>(m)(mRecord, id, kAudioUnitScope_Global, 0, &value)
             : badComponentSelector;
}

OSStatus AudioUnitInstance::setParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    auto m = method(kAudioUnitSetParameterSelect);
    return m ? typed<AudioUnitSetParameterProc>(m)(mRecord, id, kAudioUnitScope_Global, 0, value, 0)
             : badComponentSelector;
}

std::optional<AUComponentInfo> AudioUnitInstance::componentInfo() const {
    AUComponentInfo info{};
    if (get(kAudioUnitProperty_ComponentInfo, info) != noErr) return std::nullopt;
    return info;
}

std::vector<AUChannelInfo> AudioUnitInstance::channelConfigurations() const {
    uint32_t size = 0;
    bool writable = false;
    if (propertyInfo(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, size, writable) !=
        noErr)
        return {};
    // The size from propertyInfo sets the element count. After the get, the list is trimmed to the
    // size actually returned.
    std::vector<AUChannelInfo> configs(size / sizeof(AUChannelInfo));
    if (getProperty(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, configs.data(),
                    size) != noErr)
        return {};
    configs.resize(size / sizeof(AUChannelInfo));
    return configs;
}

std::optional<uint32_t> AudioUnitInstance::latencySamples() const {
    uint32_t samples = 0;
    if (get(kAudioUnitProperty_LatencySamples, samples) != noErr) return std::nullopt;
    return samples;
}

std::optional<uint32_t> AudioUnitInstance::tailSamples() const {
    uint32_t samples = 0;
    if (get(kAudioUnitProperty_TailSamples, samples) != noErr) return std::nullopt;
    return samples;
}

std::vector<AudioUnitInstance::Parameter> AudioUnitInstance::parameters() const {
    uint32_t size = 0;
    bool writable = false;
    if (propertyInfo(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, size, writable) != noErr)
        return {};
    // Like channelConfigurations, this sizes the list from propertyInfo and reads into it.
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    if (getProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), size) != noErr)
        return {};
    std::vector<Parameter> parameters;
    for (AudioUnitParameterID id : ids) {
        Parameter p;
        p.id = id;
        // A parameter whose info the plug-in will not give is left out of the list.
        if (get(kAudioUnitProperty_ParameterInfo, p.info, kAudioUnitScope_Global, id) != noErr) continue;
        if (p.info.flags & kAudioUnitParameterFlag_HasDisplayTexts) {
            // The first request carries no buffer and reads back a count. p.texts is then sized to
            // that count and passed as the buffer. If the second request fails, the texts are
            // dropped but the parameter stays.
            AUValueStrings request{id, 0, nullptr};
            if (get(kAudioUnitProperty_ParameterValueStrings, request) == noErr && request.count) {
                p.texts.resize(request.count);
                request.strings = p.texts.data();
                if (get(kAudioUnitProperty_ParameterValueStrings, request) != noErr) p.texts.clear();
            }
        }
        // Value and display text are filled without checking for failure. displayText gives an
        // empty string when its request fails.
        getParameter(id, p.value);
        p.display = displayText(id);
        parameters.push_back(std::move(p));
    }
    return parameters;
}

std::string AudioUnitInstance::displayText(AudioUnitParameterID id,
                                           std::optional<AudioUnitParameterValue> value) const {
    AudioUnitParameterStringFromValue request{};
    request.inParamID = id;
    // Without a value the pointer is null, which asks the plug-in for the text of the current
    // value.
    request.inValue = value ? &*value : nullptr;
    if (get(kAudioUnitProperty_ParameterStringFromValue, request) != noErr) return {};
    // Forces the last byte to a terminator before copying, so even a full buffer ends the string.
    request.outString[sizeof request.outString - 1] = '\0';
    return request.outString;
}

std::optional<AudioUnitParameterValue> AudioUnitInstance::valueFromText(AudioUnitParameterID id,
                                                                        const std::string& text) const {
    // The text is read through the request's pointer only during the call. outValue starts at 0.
    AudioUnitParameterValueFromString request{id, text.c_str(), 0.f};
    if (get(kAudioUnitProperty_ParameterValueFromString, request) != noErr) return std::nullopt;
    return request.outValue;
}

std::optional<std::vector<uint8_t>> AudioUnitInstance::classInfo() const {
    uint32_t size = 0;
    bool writable = false;
    if (propertyInfo(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, size, writable) != noErr)
        return std::nullopt;
    std::vector<uint8_t> bytes(size);
    if (getProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, bytes.data(), size) != noErr)
        return std::nullopt;
    // Trimmed to the size the get reports.
    bytes.resize(size);
    return bytes;
}

OSStatus AudioUnitInstance::setClassInfo(const std::vector<uint8_t>& bytes) {
    return setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, bytes.data(),
                       static_cast<uint32_t>(bytes.size()));
}

void AudioUnitInstance::onParameterEvent(void* userData, const AudioUnitEvent* event) {
    auto* self = static_cast<AudioUnitInstance*>(userData);
    // The queue is shared with takeParameterEvents, which swaps it out under the same mutex.
    std::lock_guard lock(self->mEventMutex);
    self->mEvents.push_back(*event);
}

OSStatus AudioUnitInstance::listenToParameterEvents() {
    // this is the listener's user data, so the instance must outlive the registration.
    AUParameterEventListener listener{&AudioUnitInstance::onParameterEvent, this};
    return set(kAudioUnitProperty_ParameterEventListener, listener);
}

std::vector<AudioUnitEvent> AudioUnitInstance::takeParameterEvents() {
    std::lock_guard lock(mEventMutex);
    // Returns all queued events and leaves an empty queue.
    return std::exchange(mEvents, {});
}

OSStatus AudioUnitInstance::idle() {
    // Passes the steady clock's reading, in milliseconds, as the property value.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return set(kAudioUnitProperty_MainLoopIdle, ms);
}

OSStatus AudioUnitInstance::setStreamFormat(int inputChannels, int outputChannels, double sampleRate) {
    // Each bus uses non-interleaved 32-bit float. Every buffer holds one channel, so a frame and a
    // packet are each one 4-byte float.
    auto format = [&](int channels) {
        AudioStreamBasicDescription f{};
        f.mSampleRate = sampleRate;
        f.mFormatID = kAudioFormatLinearPCM;
        f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;
        f.mBytesPerPacket = f.mBytesPerFrame = sizeof(float);
        f.mFramesPerPacket = 1;
        f.mChannelsPerFrame = static_cast<uint32_t>(channels);
        f.mBitsPerChannel = 32;
        return f;
    };
    // Input is set first, then output, and the first failure is returned. The render callback is
    // installed only after both succeed.
    if (OSStatus s = set(kAudioUnitProperty_StreamFormat, format(inputChannels), kAudioUnitScope_Input);
        s != noErr)
        return s;
    if (OSStatus s = set(kAudioUnitProperty_StreamFormat, format(outputChannels), kAudioUnitScope_Output);
        s != noErr)
        return s;
    AURenderCallbackStruct callback{&AudioUnitInstance::pullInput, this};
    // The plug-in pulls its input through pullInput, which reads the pointers that render saves.
    return set(kAudioUnitProperty_SetRenderCallback, callback, kAudioUnitScope_Input);
}

OSStatus AudioUnitInstance::setMaximumFrames(uint32_t frames) {
    return set(kAudioUnitProperty_MaximumFramesPerSlice, frames);
}

OSStatus AudioUnitInstance::setMusicalTime(double tempo, float numerator, uint32_t denominator) {
    mTempo.store(tempo, std::memory_order_relaxed);
    mNumerator.store(numerator, std::memory_order_relaxed);
    mDenominator.store(denominator, std::memory_order_relaxed);
    // The values are stored on every call. The callbacks are installed once and read these atomics
    // when asked, so later tempo changes need no new property set. A failed install is tried again
    // on the next call.
    if (mCallbacksInstalled) return noErr;
    HostCallbackInfo callbacks{};
    callbacks.hostUserData = this;
    callbacks.beatAndTempoProc = &AudioUnitInstance::beatAndTempo;
    callbacks.musicalTimeLocationProc = &AudioUnitInstance::musicalTimeLocation;
    const OSStatus status = set(kAudioUnitProperty_HostCallbacks, callbacks);
    mCallbacksInstalled = status == noErr;
    return status;
}

OSStatus AudioUnitInstance::beatAndTempo(void* userData, double* beat, double* tempo) {
    auto* self = static_cast<AudioUnitInstance*>(userData);
    // The beat position here is always 0; only the stored tempo changes.
    if (beat) *beat = 0.;
    if (tempo) *tempo = self->mTempo.load(std::memory_order_relaxed);
    return noErr;
}

OSStatus AudioUnitInstance::musicalTimeLocation(void* userData, uint32_t* offset, float* numerator,
                                                uint32_t* denominator, double* downBeat) {
    auto* self = static_cast<AudioUnitInstance*>(userData);
    // Reports offset 0 and down beat 0 alongside the stored meter.
    if (offset) *offset = 0;
    if (numerator) *numerator = self->mNumerator.load(std::memory_order_relaxed);
    if (denominator) *denominator = self->mDenominator.load(std::memory_order_relaxed);
    if (downBeat) *downBeat = 0.;
    return noErr;
}

OSStatus AudioUnitInstance::pullInput(void* refCon, AudioUnitRenderActionFlags* flags,
                                      const AudioTimeStamp* stamp, uint32_t bus, uint32_t frames,
                                      AudioBufferList* data) {
    (void)flags;
    (void)stamp;
    (void)bus;
    auto* self = static_cast<AudioUnitInstance*>(refCon);
    for (uint32_t c = 0; c < data->mNumberBuffers; ++c) {
        auto* dst = static_cast<float*>(data->mBuffers[c].mData);
        // A buffer beyond the saved inputs, or one whose input pointer is null, is filled with
        // silence. For example, a stereo bus pulled with one input gets channel 0 copied and
        // channel 1 zeroed.
        const float* src = c < self->mPullInputs.size() ? self->mPullInputs[c] : nullptr;
        if (src)
            std::memcpy(dst, src, frames * sizeof(float));
        else
            std::memset(dst, 0, frames * sizeof(float));
    }
    return noErr;
}

OSStatus AudioUnitInstance::render(const std::vector<const float*>& inputs,
                                   const std::vector<float*>& outputs, uint32_t n) {
    auto m = method(kAudioUnitRenderSelect);
    if (!m) return badComponentSelector;
    // Saved before the render call, because pullInput reads them during it.
    mPullInputs.assign(inputs.begin(), inputs.end());
    // An AudioBufferList ends in a variable-length buffer array. The bytes needed are its header
    // plus one AudioBuffer per output, at least one, and the storage only ever grows.
    const size_t listBytes =
        offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * std::max<size_t>(outputs.size(), 1);
    if (mOutputList.size() < listBytes) mOutputList.resize(listBytes);
    auto* list = reinterpret_cast<AudioBufferList*>(mOutputList.data());
    list->mNumberBuffers = static_cast<uint32_t>(outputs.size());
    for (size_t c = 0; c < outputs.size(); ++c) {
        // Each buffer holds one channel and points straight at the caller's output memory.
        list->mBuffers[c].mNumberChannels = 1;
        list->mBuffers[c].mDataByteSize = n * static_cast<uint32_t>(sizeof(float));
        list->mBuffers[c].mData = outputs[c];
    }
    AudioTimeStamp stamp{};
    // The sample time counts the frames of every successful render since construction. A failed
    // call does not advance it.
    stamp.mSampleTime = mSampleTime;
    AudioUnitRenderActionFlags flags = 0;
    // Renders bus 0.
    const OSStatus status = typed<AudioUnitRenderProc>(m)(mRecord, &flags, &stamp, 0, n, list);
    if (status == noErr) mSampleTime += n;
    return status;
}

OSStatus AudioUnitInstance::scheduleParameters(const AudioUnitParameterEvent* events, uint32_t count) {
    auto m = method(kAudioUnitScheduleParametersSelect);
    return m ? typed<AudioUnitScheduleParametersProc>(m)(mRecord, events, count) : badComponentSelector;
}

}  // namespace ombrithal::host
