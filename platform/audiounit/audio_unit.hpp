#pragma once

// Our Audio Unit interface, version-2 shaped: a plug-in library exports a factory that returns a component
// record; the host opens it and reaches every method through Lookup(selector). Plain C types only, so the
// record can cross a dlopen boundary. No C++ exception ever crosses it: every method returns a status.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef uint32_t AudioUnitPropertyID;
typedef uint32_t AudioUnitScope;
typedef uint32_t AudioUnitElement;
typedef uint32_t AudioUnitParameterID;
typedef float AudioUnitParameterValue;
typedef uint32_t AudioUnitRenderActionFlags;

// The host's handle for one open component; opaque to the plug-in, which keeps it.
typedef struct ComponentInstanceRecord* AudioComponentInstance;
typedef AudioComponentInstance AudioUnit;

enum {
    noErr = 0,
    kAudio_UnimplementedError = -4,
    kAudio_ParamError = -50,
    kAudio_MemFullError = -108,
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    // Something inside the plug-in failed (an exception was caught at the boundary).
    kAudioUnitErr_Internal = -10800,
    badComponentSelector = -2147450878,
};

// Component types and the description a host matches plug-ins by.
enum {
    kAudioUnitType_Effect = 0x61756678,  // 'aufx'
};

typedef struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
} AudioComponentDescription;

// Every method takes the factory record as `self`; Lookup hands out the method for a selector, cast to this
// type. Call it through the matching typed pointer below.
typedef OSStatus (*AudioComponentMethod)(void* self, ...);

typedef struct AudioComponentPlugInInterface {
    OSStatus (*Open)(void* self, AudioComponentInstance instance);
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(int16_t selector);
    void* reserved;
} AudioComponentPlugInInterface;

// The exported factory: returns a record that starts with AudioComponentPlugInInterface, or null.
typedef void* (*AudioComponentFactoryFunction)(void);

// Method selectors. Selectors without a method here (8, 12, 13) have none.
enum {
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitAddPropertyListenerSelect = 10,
    kAudioUnitRemovePropertyListenerSelect = 11,
    kAudioUnitRenderSelect = 14,
    kAudioUnitAddRenderNotifySelect = 15,
    kAudioUnitRemoveRenderNotifySelect = 16,
    kAudioUnitScheduleParametersSelect = 17,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 18,
};

enum {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

// Audio buffers: non-interleaved 32-bit float, one buffer per channel.
typedef struct AudioBuffer {
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void* mData;
} AudioBuffer;

typedef struct AudioBufferList {
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];  // mNumberBuffers of them
} AudioBufferList;

typedef struct AudioTimeStamp {
    double mSampleTime;
    uint64_t mHostTime;
    uint32_t mFlags;
} AudioTimeStamp;

enum {
    kAudioUnitRenderAction_PreRender = 1 << 2,
    kAudioUnitRenderAction_PostRender = 1 << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1 << 4,
};

typedef OSStatus (*AURenderCallback)(void* refCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* timeStamp, uint32_t busNumber,
                                     uint32_t numberFrames, AudioBufferList* ioData);

typedef struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
} AURenderCallbackStruct;

enum {
    kAudioFormatLinearPCM = 0x6C70636D,  // 'lpcm'
    kAudioFormatFlagIsFloat = 1 << 0,
    kAudioFormatFlagIsNonInterleaved = 1 << 5,
};

typedef struct AudioStreamBasicDescription {
    double mSampleRate;
    uint32_t mFormatID;
    uint32_t mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
} AudioStreamBasicDescription;

typedef struct AUChannelInfo {
    int16_t inChannels;
    int16_t outChannels;
} AUChannelInfo;

// Properties. Scope is global unless noted.
enum {
    kAudioUnitProperty_ClassInfo = 0,                  // AUClassInfo (see below), get and set
    kAudioUnitProperty_SetRenderCallback = 23,         // AURenderCallbackStruct, input scope, set
    kAudioUnitProperty_SampleRate = 2,                 // double, input or output scope
    kAudioUnitProperty_ParameterList = 3,              // AudioUnitParameterID[]
    kAudioUnitProperty_ParameterInfo = 4,              // AudioUnitParameterInfo, element = parameter
    kAudioUnitProperty_StreamFormat = 8,               // AudioStreamBasicDescription, input or output scope
    kAudioUnitProperty_ElementCount = 11,              // uint32_t, input or output scope
    kAudioUnitProperty_Latency = 12,                   // double seconds
    kAudioUnitProperty_SupportedNumChannels = 13,      // AUChannelInfo[]
    kAudioUnitProperty_MaximumFramesPerSlice = 14,     // uint32_t
    kAudioUnitProperty_ParameterValueStrings = 16,     // AUValueStrings (texts of a stepped parameter)
    kAudioUnitProperty_TailTime = 20,                  // double seconds
    kAudioUnitProperty_BypassEffect = 21,              // uint32_t 0 or 1
    kAudioUnitProperty_HostCallbacks = 27,             // HostCallbackInfo, set
    kAudioUnitProperty_CocoaUI = 31,                   // AUCocoaViewInfo
    kAudioUnitProperty_ParameterStringFromValue = 33,  // AudioUnitParameterStringFromValue, get
    kAudioUnitProperty_OfflineRender = 37,             // uint32_t 0 or 1
    kAudioUnitProperty_ParameterValueFromString = 38,  // AudioUnitParameterValueFromString, get
    // Our own, in the range kept for custom properties.
    kAudioUnitProperty_ComponentInfo = 64000,           // AUComponentInfo, get
    kAudioUnitProperty_ParameterEventListener = 64001,  // AUParameterEventListener, set (null proc removes)
    kAudioUnitProperty_MainLoopIdle = 64002,  // double: the host's steady clock in ms, set on the main thread
    kAudioUnitProperty_LatencySamples = 64003,  // uint32_t
    kAudioUnitProperty_TailSamples = 64004,     // uint32_t
    kAudioUnitProperty_EditorWindow = 64005,    // AUEditorWindow: set opens or closes, get tells; main thread
    kAudioUnitProperty_EditorSnapshot = 64006,  // AUEditorSnapshot: set draws the closed editor to a PNG file
};

// Opening (open = 1, inside parent when given) or closing (open = 0) the plug-in's editor.
typedef struct AUEditorWindow {
    void* parent;
    uint32_t open;
} AUEditorWindow;

// Drawing the editor without a window, at an editor scale, into a PNG file (main thread, editor closed).
typedef struct AUEditorSnapshot {
    const char* pngPath;
    float scale;
    float* drawnScale;  // when given, receives the scale drawn at: `scale` within the editor's limits
} AUEditorSnapshot;

// Who made the component and what it is, as the host shows it.
typedef struct AUComponentInfo {
    AudioComponentDescription description;
    uint32_t version;  // 0xMMMMmmbb
    char name[64];
    char manufacturerName[64];
    char channelIO[64];  // the configurations, "1-1 1-2 2-2"
} AUComponentInfo;

enum {
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
    kAudioUnitParameterFlag_HasDisplayTexts = 1u << 0,  // ParameterValueStrings answers for it
    kAudioUnitParameterFlag_IsStepped = 1u << 1,
    kAudioUnitParameterFlag_ExpShape = 1u << 2,
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 3,  // ParameterStringFromValue answers for it
};

typedef struct AudioUnitParameterInfo {
    char name[52];
    char unitName[16];  // the parameter's label
    uint32_t unit;      // the framework's unit code
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    double step;
    uint32_t flags;
} AudioUnitParameterInfo;

// Texts of a parameter with display texts: count entries of value and text.
typedef struct AUValueString {
    AudioUnitParameterValue value;
    char text[64];
} AUValueString;

typedef struct AUValueStrings {
    AudioUnitParameterID inParamID;
    uint32_t count;          // in: room in `strings`; out: how many the parameter has
    AUValueString* strings;  // caller's array
} AUValueStrings;

typedef struct AudioUnitParameterStringFromValue {
    AudioUnitParameterID inParamID;
    const AudioUnitParameterValue* inValue;  // null: the current value
    char outString[64];
} AudioUnitParameterStringFromValue;

// The value a text stands for, read as the plug-in reads a typed value (a unit may follow the number). The
// get fails with kAudioUnitErr_InvalidPropertyValue when the text is no value of the parameter.
typedef struct AudioUnitParameterValueFromString {
    AudioUnitParameterID inParamID;
    const char* inString;
    AudioUnitParameterValue outValue;
} AudioUnitParameterValueFromString;

typedef struct AUCocoaViewInfo {
    char viewClassName[64];
} AUCocoaViewInfo;

// Tempo and time signature, asked before every render call. Any proc may be null.
typedef struct HostCallbackInfo {
    void* hostUserData;
    OSStatus (*beatAndTempoProc)(void* hostUserData, double* outCurrentBeat, double* outCurrentTempo);
    OSStatus (*musicalTimeLocationProc)(void* hostUserData, uint32_t* outDeltaSampleOffsetToNextBeat,
                                        float* outTimeSigNumerator, uint32_t* outTimeSigDenominator,
                                        double* outCurrentMeasureDownBeat);
    OSStatus (*transportStateProc)(void* hostUserData, uint8_t* outIsPlaying,
                                   uint8_t* outTransportStateChanged, double* outCurrentSampleInTimeLine,
                                   uint8_t* outIsCycling, double* outCycleStartBeat, double* outCycleEndBeat);
} HostCallbackInfo;

// Parameter events the plug-in sends to the host: a gesture is one begin, values, one end.
enum {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
};

typedef struct AudioUnitEvent {
    uint32_t eventType;
    AudioUnitParameterID parameterID;
    AudioUnitParameterValue value;  // the new value for a value change
} AudioUnitEvent;

typedef struct AUParameterEventListener {
    void (*proc)(void* userData, const AudioUnitEvent* event);
    void* userData;
} AUParameterEventListener;

typedef void (*AudioUnitPropertyListenerProc)(void* userData, AudioUnit unit, AudioUnitPropertyID property,
                                              AudioUnitScope scope, AudioUnitElement element);

enum {
    kParameterEvent_Immediate = 1,
    kParameterEvent_Ramped = 2,
};

typedef struct AudioUnitParameterEvent {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    uint32_t eventType;
    uint32_t bufferOffset;          // immediate: frames into the buffer
    AudioUnitParameterValue value;  // immediate: the value; ramped: the end value
    uint32_t durationInFrames;      // ramped only
} AudioUnitParameterEvent;

// Typed forms of the methods behind the selectors.
typedef OSStatus (*AudioUnitInitializeProc)(void* self);
typedef OSStatus (*AudioUnitUninitializeProc)(void* self);
typedef OSStatus (*AudioUnitGetPropertyInfoProc)(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                                 AudioUnitElement elem, uint32_t* outDataSize,
                                                 uint8_t* outWritable);
typedef OSStatus (*AudioUnitGetPropertyProc)(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                             AudioUnitElement elem, void* outData, uint32_t* ioDataSize);
typedef OSStatus (*AudioUnitSetPropertyProc)(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                             AudioUnitElement elem, const void* inData, uint32_t inDataSize);
typedef OSStatus (*AudioUnitGetParameterProc)(void* self, AudioUnitParameterID param, AudioUnitScope scope,
                                              AudioUnitElement elem, AudioUnitParameterValue* outValue);
typedef OSStatus (*AudioUnitSetParameterProc)(void* self, AudioUnitParameterID param, AudioUnitScope scope,
                                              AudioUnitElement elem, AudioUnitParameterValue value,
                                              uint32_t bufferOffsetInFrames);
typedef OSStatus (*AudioUnitResetProc)(void* self, AudioUnitScope scope, AudioUnitElement elem);
typedef OSStatus (*AudioUnitAddPropertyListenerProc)(void* self, AudioUnitPropertyID prop,
                                                     AudioUnitPropertyListenerProc proc, void* userData);
typedef OSStatus (*AudioUnitRemovePropertyListenerProc)(void* self, AudioUnitPropertyID prop,
                                                        AudioUnitPropertyListenerProc proc);
typedef OSStatus (*AudioUnitRemovePropertyListenerWithUserDataProc)(void* self, AudioUnitPropertyID prop,
                                                                    AudioUnitPropertyListenerProc proc,
                                                                    void* userData);
typedef OSStatus (*AudioUnitRenderProc)(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* timeStamp, uint32_t outputBusNumber,
                                        uint32_t numberFrames, AudioBufferList* ioData);
typedef OSStatus (*AudioUnitAddRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);
typedef OSStatus (*AudioUnitRemoveRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);
typedef OSStatus (*AudioUnitScheduleParametersProc)(void* self, const AudioUnitParameterEvent* events,
                                                    uint32_t numEvents);

// The older component entry point. `what` is a selector above or one of the component selectors below;
// params holds the method's arguments after `self`, in order.
enum {
    kComponentOpenSelect = -1,   // params[0]: AudioComponentInstance; params[1]: void** receives the storage
    kComponentCloseSelect = -2,  // the storage is the entry's second argument
    kComponentCanDoSelect = -3,  // params[0]: the selector asked about
    kComponentVersionSelect = -4,  // returns the version
};

typedef struct ComponentParameters {
    uint8_t flags;
    uint8_t paramSize;
    int16_t what;
    intptr_t params[8];
} ComponentParameters;

typedef OSStatus (*ComponentEntryFunction)(ComponentParameters* params, void* storage);

#ifdef __cplusplus
}
#endif
