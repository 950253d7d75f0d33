// The plug-in's preset actions: load, apply, save and remove, and the message boxes that report on them. Main
// thread only. The current preset's name and flags change together, through exchangeCurrentPreset.

#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/iplug/igraphics/igraphics.hpp"
#include "plugin/ombrithal.hpp"
#include "plugin/state_chunk.hpp"
#include "presets/factory_presets.hpp"
#include "presets/files.hpp"
#include "presets/format.hpp"
#include "presets/preset_file.hpp"

namespace {

using corvandell::presets::SavedPreset;
using ombrithal::offline::kPresetFormat;

constexpr char kLoadCaption[] = "Load preset";
constexpr char kSaveCaption[] = "Save preset";
constexpr char kDeleteCaption[] = "Delete preset";
constexpr char kLoadFailed[] = "Could not load the preset: ";
constexpr char kSaveFailed[] = "Could not save the preset: ";
constexpr char kDeleteFailed[] = "Could not delete the preset: ";
constexpr char kNotAState[] = "Could not load the preset: it does not hold an Ombrithal state.";
constexpr char kDamagedState[] = "Could not load the preset: its state is damaged.";
constexpr char kStateNotTaken[] = "the state could not be taken";

constexpr float kBaseEditorWidth = 542.f;  // points at scale 1
constexpr float kScaleTolerance = 0.01f;   // a stored size this close to the open one is not applied

// Runs the work; a standard exception it throws is told after the prefix. Anything else passes on.
template <class Work>
void reportingFailures(Ombrithal& plug, const char* prefix, const char* caption, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        plug.tell(std::string(prefix) + e.what(), caption);
    }
}

bool startsWithStateTag(const std::vector<unsigned char>& state) {
    const std::uint32_t tag = ombrithal::plugin::kStateTag;
    return state.size() >= sizeof tag && std::memcmp(state.data(), &tag, sizeof tag) == 0;
}

// Blanks and tabs only; a line break in a name is stored as a blank, so it is one before trimming too.
std::string trimmedName(const std::string& name) {
    const std::string stored = corvandell::presets::storedName(name);
    const auto first = stored.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return stored.substr(first, stored.find_last_not_of(" \t") - first + 1);
}

// Neither "no file there" nor a status that could not be taken.
bool fileExists(const std::filesystem::path& path) {
    std::error_code code;
    const auto status = std::filesystem::status(path, code);
    return !code && status.type() != std::filesystem::file_type::not_found &&
           status.type() != std::filesystem::file_type::none;
}

}  // namespace

void Ombrithal::tell(const std::string& text, const std::string& caption) {
    if (iplug::igraphics::IGraphics* ui = GetUI())
        ui->ShowMessageBox(text.c_str(), caption.c_str(), iplug::igraphics::kMB_OK);
}

bool Ombrithal::ask(const std::string& question, const std::string& caption) {
    iplug::igraphics::IGraphics* ui = GetUI();
    if (!ui) return false;
    return ui->ShowMessageBox(question.c_str(), caption.c_str(), iplug::igraphics::kMB_YESNO) ==
           iplug::igraphics::kYES;
}

void Ombrithal::applyPreset(const SavedPreset& preset, bool factory) {
    if (!startsWithStateTag(preset.state)) {
        tell(kNotAState, kLoadCaption);
        return;
    }
    const iplug::IByteChunk chunk(preset.state.data(), static_cast<int>(preset.state.size()));
    // A tagged chunk that is cut short anywhere is refused before the restore touches anything: the restore
    // would otherwise have reset values, or read the header as values, before noticing.
    if (ombrithal::plugin::readStateChunk(chunk, 0).outcome !=
        ombrithal::plugin::StateReading::Outcome::kComplete) {
        tell(kDamagedState, kLoadCaption);
        return;
    }
    // The values, the current preset and what the host hears of them change as one: a save or a restore on
    // the host's thread comes wholly before or after, and the host asking from inside a gesture finds the
    // preset whole.
    bool restored = false;
    int width = 0;
    {
        std::lock_guard wholeLoad(stateMutex);
        restored = restoreState(chunk, 0, factory) >= 0;
        if (restored) {
            exchangeCurrentPreset({preset.name, factory, false});
            // One gesture over every parameter: all begins, all values, all ends.
            for (int i = 0; i < kNumParams; ++i) BeginInformHostOfParamChange(i);
            for (int i = 0; i < kNumParams; ++i) SendParameterValueFromUI(i, GetParam(i)->GetNormalized());
            for (int i = 0; i < kNumParams; ++i) EndInformHostOfParamChange(i);
            width = pendingEditorWidth.load(std::memory_order_relaxed);
        }
    }
    if (!restored) {
        tell(kDamagedState, kLoadCaption);
        return;
    }
    for (int i = 0; i < kNumParams; ++i)
        SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
    if (!factory && width > 0) {
        const float scale = static_cast<float>(width) / kBaseEditorWidth;
        if (std::fabs(scale - editorScale()) > kScaleTolerance) applyEditorScale(scale);
    }
}

void Ombrithal::loadPresetFile(const SavedPreset& listed) {
    // The file as it is now counts, not the listing's copy of it.
    SavedPreset fresh;
    std::string error;
    if (!corvandell::presets::readPreset(kPresetFormat, listed.path, fresh, error)) {
        tell(kLoadFailed + error, kLoadCaption);
        return;
    }
    applyPreset(fresh, false);
}

void Ombrithal::loadPreset(const SavedPreset& listed) {
    reportingFailures(*this, kLoadFailed, kLoadCaption, [&] { loadPresetFile(listed); });
}

void Ombrithal::loadFactoryPreset(const std::string& name) {
    reportingFailures(*this, kLoadFailed, kLoadCaption, [&] {
        for (const SavedPreset& preset : ombrithal::offline::factoryPresets()) {
            if (preset.name == name) {
                applyPreset(preset, true);
                return;
            }
        }
    });
}

void Ombrithal::savePresetFile(const std::string& name, bool askBeforeReplacing) {
    const std::string trimmed = trimmedName(name);
    if (trimmed.empty()) return;
    const std::filesystem::path folder = presetDirectory();
    if (askBeforeReplacing &&
        fileExists(corvandell::presets::presetPathForName(kPresetFormat, folder, trimmed)) &&
        !ask("A preset named \"" + trimmed + "\" already exists. Replace it?", kSaveCaption))
        return;

    // The chunk written to the file must already carry the new name, unmodified. The name and the chunk are
    // one moment, so a host restoring meanwhile comes wholly before them or after; the put-back of a failed
    // save then leaves a restore that came after alone.
    TentativePreset tentative;
    auto putBack = [&] {
        std::lock_guard oneMoment(stateMutex);
        putBackReplacedPreset(tentative);
    };
    std::string error;
    bool saved = false;
    try {
        std::optional<std::vector<unsigned char>> bytes;
        {
            std::lock_guard oneMoment(stateMutex);
            tentative = makeCurrentTentatively({trimmed, false, false});
            iplug::IByteChunk chunk;
            if (SerializeState(chunk)) bytes.emplace(chunk.GetData(), chunk.GetData() + chunk.Size());
        }
        if (bytes) saved = corvandell::presets::writePreset(kPresetFormat, folder, trimmed, *bytes, error);
    } catch (...) {
        putBack();  // an exception loses nothing either
        throw;
    }
    if (saved) return;
    putBack();
    tell(kSaveFailed + (error.empty() ? std::string(kStateNotTaken) : error), kSaveCaption);
}

void Ombrithal::savePreset(const std::string& name, bool askBeforeReplacing) {
    reportingFailures(*this, kSaveFailed, kSaveCaption, [&] { savePresetFile(name, askBeforeReplacing); });
}

void Ombrithal::removePresetFile(const SavedPreset& listed) {
    // The current preset stays current even when its file goes.
    std::string error;
    if (!corvandell::files::deleteNamedFile(listed.path, error)) tell(kDeleteFailed + error, kDeleteCaption);
}

void Ombrithal::removePreset(const SavedPreset& listed) {
    reportingFailures(*this, kDeleteFailed, kDeleteCaption, [&] { removePresetFile(listed); });
}
