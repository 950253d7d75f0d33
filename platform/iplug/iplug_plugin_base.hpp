#pragma once

#include <string>
#include <vector>

#include "platform/iplug/config.hpp"
#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/ibyte_chunk.hpp"

namespace iplug {

// What every plug-in is, whatever the plug-in interface: its identity, its parameters and its state.
class IPluginBase : public igraphics::IGEditorDelegate {
public:
    IPluginBase(int nParams, int nPresets);
    ~IPluginBase() override;

    const char* GetPluginName() const { return mPluginName.c_str(); }
    const char* GetProductName() const { return mProductName.c_str(); }
    const char* GetMfrName() const { return mMfrName.c_str(); }
    int GetPluginVersion() const { return mVersion; }
    // "1.1.0" for 0x00010100.
    std::string GetPluginVersionStr() const;
    int GetUniqueID() const { return mUniqueID; }
    int GetMfrID() const { return mMfrID; }
    bool DoesStateChunks() const { return mStateChunks; }
    const char* GetBundleID() const { return mBundleID.c_str(); }
    const char* GetAppGroupID() const { return mAppGroupID.c_str(); }

    // State as the host keeps it. The default is the parameter-only chunk.
    virtual bool SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }
    virtual int UnserializeState(const IByteChunk& chunk, int startPos) {
        return UnserializeParams(chunk, startPos);
    }

    // The parameter-only chunk: every parameter's value as a double, in index order.
    bool SerializeParams(IByteChunk& chunk) const;
    // Reads those values from startPos and returns the position after them. A chunk too short, or a start out
    // of range, gives -1 with nothing changed; a value that is not finite becomes the parameter's default.
    // After a successful read every parameter is notified (OnParamChange and OnParamChangeUI with the source
    // kPresetRecall), so whatever depends on the values follows them.
    int UnserializeParams(const IByteChunk& chunk, int startPos);

    // Preset slots the framework keeps. A slot is initialised once a state is stored into it.
    int NPresets() const { return static_cast<int>(mPresets.size()); }
    void PruneUninitializedPresets();

protected:
    void SetIdentity(const Config& config);

private:
    struct Preset {
        bool initialized = false;
        std::string name;
        IByteChunk chunk;
    };

    std::string mPluginName;
    std::string mProductName;
    std::string mMfrName;
    std::string mBundleID;
    std::string mAppGroupID;
    int mVersion = 0;
    int mUniqueID = 0;
    int mMfrID = 0;
    bool mStateChunks = false;
    std::vector<Preset> mPresets;
};

}  // namespace iplug
