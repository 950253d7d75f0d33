/*
 * Implements the framework's identity, version and parameter-only state: SerializeParams writes
 * one double per parameter in index order, and UnserializeParams reads that layout back after a
 * bounds check.
 */
#include "platform/iplug/iplug_plugin_base.hpp"

#include <cmath>

namespace iplug {

IPluginBase::IPluginBase(int nParams, int nPresets) : IGEditorDelegate(nParams) {
    // A negative preset count gives no slots.
    mPresets.resize(static_cast<size_t>(nPresets > 0 ? nPresets : 0));
}

IPluginBase::~IPluginBase() = default;

void IPluginBase::SetIdentity(const Config& config) {
    // Null config strings become empty, so the name getters never return a null pointer.
    mPluginName = config.pluginName ? config.pluginName : "";
    mProductName = config.productName ? config.productName : "";
    mMfrName = config.mfrName ? config.mfrName : "";
    mBundleID = config.bundleID ? config.bundleID : "";
    mAppGroupID = config.appGroupID ? config.appGroupID : "";
    mVersion = config.vendorVersion;
    mUniqueID = config.uniqueID;
    mMfrID = config.mfrID;
    mStateChunks = config.plugDoesChunks;
}

std::string IPluginBase::GetPluginVersionStr() const {
    // Major is in the top 16 bits, and minor and patch take one byte each: 0x00010203 gives
    // "1.2.3".
    const auto v = static_cast<unsigned>(mVersion);
    return std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string((v >> 8) & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

bool IPluginBase::SerializeParams(IByteChunk& chunk) const {
    for (int i = 0; i < NParams(); ++i) {
        const double value = GetParam(i)->Value();
        chunk.Put(&value);
    }
    return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos) {
    // Eight bytes per parameter, summed in 64 bits so a large startPos cannot wrap. For example,
    // 10 parameters from position 4 need 84 bytes, so an 80-byte chunk gives -1.
    const int64_t end = static_cast<int64_t>(startPos) + static_cast<int64_t>(NParams()) * 8;
    if (startPos < 0 || end > chunk.Size()) return -1;
    int pos = startPos;
    for (int i = 0; i < NParams(); ++i) {
        double value = 0.;
        pos = chunk.Get(&value, pos);
        IParam* param = GetParam(i);
        if (!param->Set(value)) param->SetToDefault();
    }
    OnParamReset(kPresetRecall);
    return pos;
}

void IPluginBase::PruneUninitializedPresets() {
    std::erase_if(mPresets, [](const Preset& p) { return !p.initialized; });
}

}  // namespace iplug
