#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/iplug/iplug_au.hpp"
#include "plugin/model_keys.hpp"
#include "plugin/params.hpp"
#include "reverb/reverb_engine.hpp"
#include "reverb/wet_eq.hpp"
#include "reverb/width.hpp"

class WDL_String;

namespace iplug::igraphics {
class IControl;
}

namespace ombrithal::plugin {

// Identity of the plug-in, as the host and the editor show it.
inline constexpr const char* kPluginName = "Ombrithal";
inline constexpr const char* kMakerName = "Corvandell";
inline constexpr int kVersion = 0x00010100;
inline constexpr const char* kVersionText = "1.1.0";
inline constexpr const char* kChannelIO = "1-1 1-2 2-2";
inline constexpr const char* kBundleID = "example.corvandell.ombrithal";
inline constexpr const char* kAppGroupID = "example.corvandell.shared";
inline constexpr const char* kViewClassName = "Ombrithal_View";
inline constexpr int kEditorWidth = 542;
inline constexpr int kEditorHeight = 606;

// The fixed configuration handed to the framework.
iplug::Config makeConfig();

}  // namespace ombrithal::plugin

// The reverb plug-in. Members are public: the editor's hooks and the audio path read them directly.
class Ombrithal : public iplug::IPlugAU {
public:
    // Envelope follower and gain of the ducker; every field is set in OnReset before it is used.
    struct Ducker {
        double sampleRate = 48000.0;
        double peakRelease = 0.0;
        double envAttack = 1.0;
        double envRelease = 0.0;
        double gainDown = 1.0;
        double gainUp = 1.0;
        double releaseMs = -1.0;
        double depthDb = 0.0;
        double peak = 0.0;
        double env = 0.0;
        double gainDb = 0.0;
        std::int64_t holdSamples = 0;
        std::int64_t holdCounter = 0;
    };

    static constexpr const auto& kModels = ombrithal::plugin::kModels;
    static constexpr std::size_t kAnalyserSize = 16384;  // floats, a power of two

    explicit Ombrithal(const iplug::InstanceInfo& info);
    ~Ombrithal() override;

    // Reverb requests.
    // The row of kReverbVariants chosen by Model and Variant.
    int variantIndex() const;
    // The decay scale before its clamp: Decay, or with Sync the note's length at this tempo and time
    // signature over the row's 1 kHz decay time.
    double unclampedDecayScale(double tempo, int numerator, int denominator) const;
    // The same, made finite and clamped so the 1 kHz decay stays within 0.1..16 s.
    double decayScale(double tempo, int numerator, int denominator) const;
    // The engine's request word for the current parameters.
    std::uint64_t requestWord(double tempo, int numerator, int denominator) const;
    // Posts that word to the engine and wakes its render thread. Any thread, audio included: one atomic store
    // and one semaphore signal.
    void requestReverb(double tempo, int numerator, int denominator);

    using iplug::IPlugAU::OnParamChange;  // the framework's (index, source, offset) route
    void OnParamChange(int paramIdx) override;
    void OnUIOpen() override;
    void OnUIClose() override;

    // Display functions of Decay and Output.
    void decayDisplayText(double value, WDL_String& text) const;
    static void outputDisplayText(double value, WDL_String& text);

    // Members, in the order they are built.
    ombrithal::reverb::ReverbEngine engine;
    std::vector<double> preDelayLine;
    std::uint64_t preDelayWrite = 0;
    std::uint64_t preDelayTap = 0;
    std::uint64_t preDelayTarget = 0;
    std::uint64_t preDelayPrevious = 0;
    int preDelayFade = 0;
    int preDelayFadeLength = 1;
    double preDelayRate = 48000.0;
    ombrithal::dsp::WetEq wetEq;
    corvandell::dsp::Width width;
    Ducker ducker;
    double outputDb = 0.0;
    double outputTargetDb = 0.0;
    double outputCoeff = 0.1;
    std::vector<float> analyserRing;
    std::atomic<std::uint64_t> analyserWrite{0};
    std::atomic<std::uint64_t> analyserRead{0};
    std::atomic<bool> uiOpen{false};  // relaxed loads and stores
    std::vector<double> monoIn;
    std::vector<double> delayedIn;
    std::vector<double> wetLeft;
    std::vector<double> wetRight;
    double dryGain = 0.0;
    double wetGain = 1.0;
    double mixCoeff = 0.0;
    double lastTempo = 0.0;
    int lastNumerator = 0;
    int lastDenominator = 0;
    int tempoWindow = 12000;
    int tempoCounter = 12000;
    int preparedBlock = 0;
    double preparedRate = 0.0;
    // Read by the state functions on the host's thread, written on the main thread.
    std::atomic<float> lastPlatformScale{1.0f};
    std::mutex presetMutex;  // guards currentPresetName and currentPresetFactory only
    std::string currentPresetName;
    bool currentPresetFactory = false;
    bool applyingFactoryPreset = false;
    std::vector<double> presetSnapshot;
    std::atomic<bool> changedSinceSnapshot{false};
    std::atomic<bool> modifiedAtSnapshot{false};
    std::atomic<bool> retakeSnapshot{false};
    std::optional<std::string> pendingOverwriteName;
    int pendingEditorWidth = 0;
    // The update worker and the update check take their place here.
    std::atomic<int> accentIndex{5};
    std::atomic<bool> rebuildEditor{false};
    int selectedEqNode = 1;
    std::vector<iplug::igraphics::IControl*> dimmedControls;
    int panelStateKey = -1;
    std::string shownStatusText;

private:
    void defineParameters();
};
