#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/iplug/iplug_au.hpp"
#include "platform/iplug/lifetime.hpp"
#include "plugin/ducker.hpp"
#include "plugin/model_keys.hpp"
#include "plugin/params.hpp"
#include "plugin/pre_delay.hpp"
#include "presets/saved_preset.hpp"
#include "reverb/reverb_engine.hpp"
#include "reverb/wet_eq.hpp"
#include "reverb/width.hpp"
#include "updates/update_check.hpp"
#include "updates/update_worker.hpp"

class WDL_String;

namespace iplug::igraphics {
class IControl;
class IGraphics;
class ITextControl;
struct IColor;
struct IRECT;
}  // namespace iplug::igraphics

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

// The key under which the maker's update feed lists this plug-in.
inline constexpr const char* kProductKey = "ombrithal";

// The update check's configuration: product, version, the maker's shared folder in the user's data folder
// (none without one) and the feed. Its hooks are left to the update check's own.
corvandell::updates::Config updateCheckConfig();

}  // namespace ombrithal::plugin

// The reverb plug-in. Members are public: the editor's hooks and the audio path read them directly.
class Ombrithal : public iplug::IPlugAU {
  public:
    using Ducker = ombrithal::plugin::Ducker;

    static constexpr const auto& kModels = ombrithal::plugin::kModels;
    static constexpr std::size_t kAnalyserSize = 16384;  // floats, a power of two

    explicit Ombrithal(const iplug::InstanceInfo& info);
    ~Ombrithal() override;

    // Editor creation, scale and resize (editor/).
    iplug::igraphics::IGraphics* makeEditorGraphics();
    void layout(iplug::igraphics::IGraphics* graphics);
    float editorScale() const;
    void applyEditorScale(float scale);
    float platformScale() const;
    bool ConstrainEditorResize(int& width, int& height) const override;
    void OnParentWindowResize(int width, int height) override;
    void* OpenWindow(void* parent) override;
    bool SnapshotEditor(const char* pngPath, float scale, float* drawnScale = nullptr) override;

    // Reverb requests.
    // The row of kReverbVariants chosen by Model and Variant.
    int variantIndex() const;
    // The Decay value that gives the current variant a nominal (1 kHz) decay of `seconds`.
    double decayScaleForSeconds(double seconds) const;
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

    // Audio path.
    void OnReset() override;
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
    // The pre-delay in force, in ms, at a host tempo.
    double preDelayMsAt(double tempo) const;

    // State chunk.
    bool SerializeState(iplug::IByteChunk& chunk) const override;
    // The host's restore: the chunk's accent and editor size come with it.
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
    // A restore from any caller, whole under stateMutex; a factory preset's keeps the accent and the editor
    // size as they are.
    int restoreState(const iplug::IByteChunk& chunk, int startPos, bool factoryPreset);

    // Current preset and whether the sound still matches it.
    std::string presetName() const;
    bool presetIsFactory() const;
    std::vector<double> soundSnapshot() const;
    bool presetModified() const;
    void retakePresetSnapshot(bool modified);
    // The current preset's name and flags as one whole, so a state saved on the host's thread never pairs one
    // preset's name with another's modified mark.
    struct CurrentPreset {
        std::string name;
        bool factory = false;
        bool modified = false;
    };
    CurrentPreset currentPreset() const;
    // Makes `next` current (its modified mark through a snapshot request) and returns what was current.
    CurrentPreset exchangeCurrentPreset(CurrentPreset next);
    // A preset made current while an action that may still fail goes on, and the one it replaced.
    struct TentativePreset {
        CurrentPreset replaced;
        std::uint64_t exchange = 0;  // the exchange that made it current; 0 when none was made
    };
    TentativePreset makeCurrentTentatively(CurrentPreset next);
    // Makes the replaced preset current again only while the tentative one still is: a restore or a load that
    // came since stays whole.
    void putBackReplacedPreset(const TentativePreset& tentative);
    // The idle handler's snapshot step, once per tick on the main thread; redraws the open editor when the
    // preset's mark may have changed.
    void presetSnapshotStep();
    // The same without the redraw: true when the mark may have changed.
    bool takePresetSnapshotStep();
    std::filesystem::path presetDirectory() const;
    std::vector<corvandell::presets::SavedPreset> savedPresets() const;

    // Preset actions, main thread only. Every failure is told in a message box while the editor is open and
    // leaves the sound, the current preset and the files as they were. The ...File forms are the work
    // without the guard that reports a standard exception.
    void loadPreset(const corvandell::presets::SavedPreset& listed);
    void loadPresetFile(const corvandell::presets::SavedPreset& listed);
    // Checks the whole state before anything of it is applied.
    void applyPreset(const corvandell::presets::SavedPreset& preset, bool factory);
    void loadFactoryPreset(const std::string& name);
    void savePreset(const std::string& name, bool askBeforeReplacing);
    void savePresetFile(const std::string& name, bool askBeforeReplacing);
    void removePreset(const corvandell::presets::SavedPreset& listed);
    void removePresetFile(const corvandell::presets::SavedPreset& listed);
    // A notice with OK; nothing while the editor is closed.
    void tell(const std::string& text, const std::string& caption);
    // Yes or No; false at once while the editor is closed.
    bool ask(const std::string& question, const std::string& caption);

    // Accent colours.
    iplug::igraphics::IColor resolvedAccent(int alpha) const;
    void setAccentIndex(int row);

    // Parameter panel, its state and the idle work (editor/).
    void OnIdle() override;
    void layoutField(iplug::igraphics::IGraphics* graphics, const iplug::igraphics::IColor& accent,
                     const iplug::igraphics::IColor& text, const iplug::igraphics::IColor& dim);
    // Shows the free or note controls, binds the equaliser controls to the selected node, dims under Bypass
    // and refreshes the decay summary. Main thread; does nothing without a laid-out panel.
    void showPanelState();
    // The decay multiplier and the user pre-delay (ms) in force, by the rules the audio path plays.
    double playingDecayScale() const;
    double playingPreDelayMs() const;
    // One complete host gesture setting a parameter to a plain value; every control bound to it follows.
    void setFromPanel(int paramIdx, double plainValue);
    // Every parameter's value to the open editor's controls.
    void sendValuesToEditor();
    // Drops every pointer into the panel's controls; called whenever the controls go.
    void forgetPanelControls();
    // The preset bar's save: at once, or, when it would replace another preset's file, at the next idle tick
    // after asking.
    void saveFromPresetBar(const std::string& name);
    // Narrows the title to end before the update pill (or widens it back when the pill is empty).
    void makeRoomForUpdatePill(const iplug::igraphics::IRECT& pill);

    // Display functions of Decay and Output.
    void decayDisplayText(double value, WDL_String& text) const;
    // Typed decay: a bare number is the scale itself; "2 s" (or "ms") is the nominal decay of the current
    // variant, refused when the variant cannot ring that long or that short.
    bool decayFromText(double number, std::string_view unit, double& value) const;
    static void outputDisplayText(double value, WDL_String& text);

    // Members, in the order they are built.
    ombrithal::reverb::ReverbEngine engine;
    ombrithal::plugin::PreDelay preDelay;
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
    std::vector<double> wetLeft;
    std::vector<double> wetRight;
    double dryGain = 0.0;
    double wetGain = 1.0;
    double mixValue = -1.0;  // the Mix whose gains targetDry and targetWet hold, recomputed on a change
    double targetDry = 0.0;
    double targetWet = 1.0;
    double mixCoeff = 0.0;
    double lastTempo = 0.0;
    int lastNumerator = 0;
    int lastDenominator = 0;
    int tempoWindow = 12000;
    int tempoCounter = 12000;
    int preparedBlock = 0;
    double preparedRate = 0.0;
    bool playedSincePreparation = false;  // a block has run the audio path since the last preparation
    // Read by the state functions on the host's thread, written on the main thread.
    std::atomic<float> lastPlatformScale{1.0f};
    // Held by a save, a restore and a preset load for all their work on the values and the current preset, so
    // a state saved on the host's thread is one moment, never half a load. Recursive: a load tells the host
    // of its values while holding it, and the host may ask for the state from inside that call. Taken before
    // presetMutex; never on the audio thread, never across file access or a message box.
    mutable std::recursive_mutex stateMutex;
    // Guards currentPresetName, currentPresetFactory and presetExchanges, and is held around a retake or a
    // reading of the modified mark that must go with them (snapshotMutex inside it, never the other way round).
    mutable std::mutex presetMutex;
    std::string currentPresetName;
    bool currentPresetFactory = false;
    std::uint64_t presetExchanges = 0;  // every change of the current preset counts one
    // The modified detection. A retake may come from the host's thread: it and the idle step each run whole
    // under snapshotMutex, so a retake can never fall between the step taking a request and writing the
    // flags. Never taken on the audio thread, nor with presetMutex taken inside it.
    mutable std::mutex snapshotMutex;
    std::vector<double> presetSnapshot;  // the idle step's alone
    bool changedSinceSnapshot = false;
    bool modifiedAtSnapshot = false;
    std::atomic<bool> retakeSnapshot{false};
    std::optional<std::string> pendingOverwriteName;
    // The idle handler's question runs a message box's loop, in which the host may remove the plug-in.
    iplug::Lifetime lifetime;
    // Written by a restore on the host's thread, read by the preset actions on the main thread.
    std::atomic<int> pendingEditorWidth{0};
    // Update check. The worker comes first so that it is stopped after the plug-in has dropped its reference;
    // the worker's step holds the other one.
    corvandell::updates::UpdateWorker updateWorker;
    std::shared_ptr<corvandell::updates::UpdateCheck> updateCheck;
    // Lets a test point the plug-ins it creates afterwards at its own server and schedule; empty otherwise.
    static inline std::function<void(corvandell::updates::Config&, corvandell::updates::UpdateWorker::Timing&)>
        adjustUpdates;
    std::atomic<int> accentIndex{5};
    std::atomic<bool> rebuildEditor{false};
    int selectedEqNode = 1;
    // The panel's controls that its state changes; the framework owns them, so all are null while there is
    // no panel.
    struct PanelControls {
        iplug::igraphics::IControl* decayKnob = nullptr;
        iplug::igraphics::IControl* decayCaption = nullptr;
        iplug::igraphics::IControl* decayNoteKnob = nullptr;
        iplug::igraphics::IControl* decayNoteCaption = nullptr;
        iplug::igraphics::IControl* preDelayKnob = nullptr;
        iplug::igraphics::IControl* preDelayCaption = nullptr;
        iplug::igraphics::IControl* preDelayNoteKnob = nullptr;
        iplug::igraphics::IControl* preDelayNoteCaption = nullptr;
        iplug::igraphics::IControl* eqFreqKnob = nullptr;
        iplug::igraphics::IControl* eqGainKnob = nullptr;
        iplug::igraphics::IControl* eqQKnob = nullptr;
        iplug::igraphics::IControl* eqFreqCaption = nullptr;
        iplug::igraphics::IControl* eqGainCaption = nullptr;
        iplug::igraphics::IControl* eqQCaption = nullptr;
        iplug::igraphics::IControl* eqQDash = nullptr;
        iplug::igraphics::ITextControl* eqNodeLabel = nullptr;
        iplug::igraphics::ITextControl* decaySummary = nullptr;
    };
    PanelControls panelControls;
    std::vector<iplug::igraphics::IControl*> dimmedControls;
    int panelStateKey = -1;
    std::string shownStatusText;

  private:
    // exchangeCurrentPreset's work, with presetMutex held.
    CurrentPreset exchangeCurrentPresetLocked(CurrentPreset next);
    void defineParameters();
    static void passThrough(double** inputs, double** outputs, int nIn, int nOut, int nFrames);
    void watchTempo(double tempo, int numerator, int denominator, int nFrames, bool sync);
    // Every parameter's value, read once.
    std::array<double, kNumParams> parameterValues() const;
    // What the stages glide towards, from one reading of the parameters at a host tempo.
    void setTargets(const std::array<double, kNumParams>& value, double tempo);
    // Every stage that glides starts at its target (at the parameters' settings): nothing glides in from a
    // default, or from settings that changed between a preparation and the first block.
    void startAtParameters(double tempo);
    void startAtTargets();
    // Towards outputTargetDb.
    void applyOutputGain(double** outputs, int nOut, int nFrames);
};
