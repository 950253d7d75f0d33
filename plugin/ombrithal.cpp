#include "plugin/ombrithal.hpp"

#include <memory>
#include <utility>

namespace ombrithal::plugin {

iplug::Config makeConfig() {
    iplug::Config config;
    config.nParams = kNumParams;
    config.nPresets = 1;
    config.channelIOStr = kChannelIO;
    config.pluginName = kPluginName;
    config.productName = kPluginName;
    config.mfrName = kMakerName;
    config.vendorVersion = kVersion;
    config.uniqueID = iplug::FourCC("CvOm");
    config.mfrID = iplug::FourCC("Cvnd");
    config.latency = 0;
    config.plugDoesMidiIn = false;
    config.plugDoesMidiOut = false;
    config.plugDoesMPE = false;
    config.plugDoesChunks = true;
    config.plugType = iplug::kEffect;
    config.plugHasUI = true;
    config.plugWidth = kEditorWidth;
    config.plugHeight = kEditorHeight;
    config.plugMinWidth = 407;
    config.plugMaxWidth = 1084;
    config.plugMinHeight = 455;
    config.plugMaxHeight = 1212;
    config.plugHostResize = true;
    config.bundleID = kBundleID;
    config.appGroupID = kAppGroupID;
    return config;
}

}  // namespace ombrithal::plugin

Ombrithal::Ombrithal(const iplug::InstanceInfo& info) : iplug::IPlugAU(info, ombrithal::plugin::makeConfig()) {
    defineParameters();
    SetTailSize(0);  // OnReset reports the real tail
    analyserRing.assign(kAnalyserSize, 0.0f);
    analyserWrite.store(0, std::memory_order_relaxed);
    analyserRead.store(0, std::memory_order_relaxed);
    accentIndex.store(5, std::memory_order_relaxed);
    auto updateConfig = ombrithal::plugin::updateCheckConfig();
    if (adjustUpdates) adjustUpdates(updateConfig, updateWorker.timing);
    updateCheck = std::make_shared<corvandell::updates::UpdateCheck>(std::move(updateConfig));
    // Closing stops the worker, which abandons a fetch in flight: the host never waits for the network.
    updateWorker.start(corvandell::updates::checkingStep(updateCheck, updateWorker.stopToken()));
    mMakeGraphicsFunc = [this] { return makeEditorGraphics(); };
    mLayoutFunc = [this](iplug::igraphics::IGraphics* graphics) { layout(graphics); };
}

Ombrithal::~Ombrithal() {
    // An editor still open would reach members that are about to go; close it while they all exist.
    CloseUI();
    shownStatusText.clear();
    dimmedControls.clear();
    // The worker's step keeps the update check alive until the worker has ended.
    updateCheck.reset();
    updateWorker.stop();
}
