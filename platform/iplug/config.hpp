#pragma once

#include <cstdint>
#include <string>

namespace iplug {

// Where a parameter change came from; hooks receive it so they can tell a restore from a gesture.
enum EParamSource {
    kReset = 0,
    kHost = 1,
    kPresetRecall = 2,
    kUI = 3,
    kDelegate = 4,
    kUnknown = 5,
};

enum ERoute { kInput = 0, kOutput = 1 };

enum EIPlugPluginType { kEffect = 0, kInstrument = 1, kMIDIEffect = 2 };

// Everything fixed about a plug-in that the framework needs before the plug-in object exists.
struct Config {
    int nParams = 0;
    int nPresets = 0;
    const char* channelIOStr = "";
    const char* pluginName = "";
    const char* productName = "";
    const char* mfrName = "";
    int vendorVersion = 0;  // 0xMMMMmmbb
    int uniqueID = 0;       // four-character code
    int mfrID = 0;          // four-character code
    int latency = 0;        // samples
    bool plugDoesMidiIn = false;
    bool plugDoesMidiOut = false;
    bool plugDoesMPE = false;
    bool plugDoesChunks = false;
    int plugType = kEffect;
    bool plugHasUI = false;
    int plugWidth = 0;
    int plugHeight = 0;
    int plugMinWidth = 0;
    int plugMaxWidth = 0;
    int plugMinHeight = 0;
    int plugMaxHeight = 0;
    bool plugHostResize = false;
    const char* bundleID = "";
    const char* appGroupID = "";
};

// What the entry point knows about the instance it creates.
struct InstanceInfo {
    std::string mCocoaViewFactoryClassName;
};

// 'abcd' without relying on multi-character literals.
constexpr int FourCC(const char (&code)[5]) {
    return static_cast<int>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                            (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                            (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                            static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}

}  // namespace iplug
