#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin_library.hpp"
#include "platform/audiounit/audio_unit.hpp"

namespace ombrithal::host {

// One open component, driven only through the component interface, as a DAW drives it.
class AudioUnitInstance {
  public:
    // Calls the factory and opens the record; null when the factory gives nothing or Open fails (the
    // record is then closed again). `status` tells why.
    static std::unique_ptr<AudioUnitInstance> open(AudioComponentFactoryFunction factory, OSStatus& status);
    ~AudioUnitInstance();  // closes
    AudioUnitInstance(const AudioUnitInstance&) = delete;
    AudioUnitInstance& operator=(const AudioUnitInstance&) = delete;

    void* record() const { return mRecord; }
    AudioComponentMethod method(int16_t selector) const;

    OSStatus initialize();
    OSStatus uninitialize();
    OSStatus reset();
    OSStatus propertyInfo(AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem,
                          uint32_t& size, bool& writable) const;
    OSStatus getProperty(AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem, void* data,
                         uint32_t& size) const;
    OSStatus setProperty(AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem,
                         const void* data, uint32_t size);

    template <class T>
    OSStatus get(AudioUnitPropertyID prop, T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement elem = 0) const {
        uint32_t size = sizeof(T);
        return getProperty(prop, scope, elem, &value, size);
    }
    template <class T>
    OSStatus set(AudioUnitPropertyID prop, const T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement elem = 0) {
        return setProperty(prop, scope, elem, &value, sizeof(T));
    }

    OSStatus getParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const;
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitParameterValue value);

    // What the host shows about the component.
    std::optional<AUComponentInfo> componentInfo() const;
    std::vector<AUChannelInfo> channelConfigurations() const;
    std::optional<uint32_t> latencySamples() const;
    std::optional<uint32_t> tailSamples() const;

    struct Parameter {
        AudioUnitParameterID id = 0;
        AudioUnitParameterInfo info{};
        std::vector<AUValueString> texts;
        AudioUnitParameterValue value = 0.f;
        std::string display;  // the text of the current value
    };
    std::vector<Parameter> parameters() const;
    // The plug-in's text for a value (the current one when none is given); empty when refused.
    std::string displayText(AudioUnitParameterID id, std::optional<AudioUnitParameterValue> value = {}) const;
    // The plug-in's reading of a typed value ("2 s", "-3dB"); nothing when it is no value of the parameter.
    std::optional<AudioUnitParameterValue> valueFromText(AudioUnitParameterID id,
                                                         const std::string& text) const;

    std::optional<std::vector<uint8_t>> classInfo() const;
    OSStatus setClassInfo(const std::vector<uint8_t>& bytes);

    // Records every parameter event the plug-in sends (begin, value, end), in order.
    OSStatus listenToParameterEvents();
    std::vector<AudioUnitEvent> takeParameterEvents();

    // Gives the plug-in's main-thread timers their turn, at the host's steady clock.
    OSStatus idle();

    // Audio. Formats: float, non-interleaved.
    OSStatus setStreamFormat(int inputChannels, int outputChannels, double sampleRate);
    OSStatus setMaximumFrames(uint32_t frames);
    // Tempo and time signature the plug-in reads before each render. The callbacks are installed on the first
    // call; later calls change only what they answer, so the transport may change them while audio plays.
    OSStatus setMusicalTime(double tempo, float numerator, uint32_t denominator);
    // Renders n frames: `inputs` are pulled by the plug-in, `outputs` receive the result.
    OSStatus render(const std::vector<const float*>& inputs, const std::vector<float*>& outputs, uint32_t n);
    // Parameter changes for the next render, from the audio thread.
    OSStatus scheduleParameters(const AudioUnitParameterEvent* events, uint32_t count);

  private:
    explicit AudioUnitInstance(void* record);
    static OSStatus pullInput(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                              uint32_t bus, uint32_t frames, AudioBufferList* data);
    static void onParameterEvent(void* userData, const AudioUnitEvent* event);
    static OSStatus beatAndTempo(void* userData, double* beat, double* tempo);
    static OSStatus musicalTimeLocation(void* userData, uint32_t* offset, float* numerator,
                                        uint32_t* denominator, double* downBeat);

    void* mRecord;
    AudioComponentPlugInInterface* mInterface;
    std::mutex mEventMutex;
    std::vector<AudioUnitEvent> mEvents;
    std::vector<const float*> mPullInputs;
    std::vector<uint8_t> mOutputList;  // an AudioBufferList, grown once, so rendering allocates nothing
    double mSampleTime = 0.;
    // Set by the host's transport, read by the plug-in's audio thread.
    std::atomic<double> mTempo{120.};
    std::atomic<float> mNumerator{4.f};
    std::atomic<uint32_t> mDenominator{4};
    bool mCallbacksInstalled = false;
};

}  // namespace ombrithal::host
