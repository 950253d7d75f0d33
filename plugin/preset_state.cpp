#include <cmath>
#include <mutex>
#include <utility>

#include "platform/iplug/igraphics/igraphics.hpp"
#include "plugin/ombrithal.hpp"
#include "presets/user_presets.hpp"

namespace {

constexpr double kMoveTolerance = 1e-6;  // relative above 1 in magnitude, absolute below

bool moved(double current, double snapshot) {
    return std::fabs(current - snapshot) > std::max(std::fabs(current), 1.0) * kMoveTolerance;
}

}  // namespace

std::string Ombrithal::presetName() const {
    std::lock_guard lock(presetMutex);
    return currentPresetName;
}

bool Ombrithal::presetIsFactory() const {
    std::lock_guard lock(presetMutex);
    return currentPresetFactory;
}

std::vector<double> Ombrithal::soundSnapshot() const {
    std::vector<double> values;
    values.reserve(kNumParams);
    for (int i = 0; i < kNumParams; ++i) values.push_back(GetParam(i)->Value());
    return values;
}

bool Ombrithal::presetModified() const {
    std::lock_guard lock(snapshotMutex);
    return changedSinceSnapshot || modifiedAtSnapshot;
}

void Ombrithal::retakePresetSnapshot(bool modified) {
    // May run on the host's thread: the snapshot itself belongs to the idle step, which replaces it when it
    // takes the request, so only the flags are written here.
    std::lock_guard lock(snapshotMutex);
    modifiedAtSnapshot = modified;
    changedSinceSnapshot = false;
    retakeSnapshot.store(true, std::memory_order_release);
}

Ombrithal::CurrentPreset Ombrithal::currentPreset() const {
    std::lock_guard lock(presetMutex);
    return {currentPresetName, currentPresetFactory, presetModified()};
}

Ombrithal::CurrentPreset Ombrithal::exchangeCurrentPreset(CurrentPreset next) {
    std::lock_guard lock(presetMutex);
    return exchangeCurrentPresetLocked(std::move(next));
}

Ombrithal::CurrentPreset Ombrithal::exchangeCurrentPresetLocked(CurrentPreset next) {
    CurrentPreset previous{std::exchange(currentPresetName, std::move(next.name)),
                           std::exchange(currentPresetFactory, next.factory), presetModified()};
    retakePresetSnapshot(next.modified);
    ++presetExchanges;
    return previous;
}

Ombrithal::TentativePreset Ombrithal::makeCurrentTentatively(CurrentPreset next) {
    std::lock_guard lock(presetMutex);
    CurrentPreset replaced = exchangeCurrentPresetLocked(std::move(next));
    return {std::move(replaced), presetExchanges};
}

void Ombrithal::putBackReplacedPreset(const TentativePreset& tentative) {
    std::lock_guard lock(presetMutex);
    if (tentative.exchange != 0 && tentative.exchange == presetExchanges)
        exchangeCurrentPresetLocked(tentative.replaced);
}

bool Ombrithal::takePresetSnapshotStep() {
    {
        std::lock_guard lock(snapshotMutex);
        if (retakeSnapshot.exchange(false, std::memory_order_acq_rel)) {
            presetSnapshot = soundSnapshot();
            changedSinceSnapshot = modifiedAtSnapshot;
            modifiedAtSnapshot = false;
            return true;  // a new name or flag may be on show
        }
        if (changedSinceSnapshot) return false;
    }
    // The name is taken outside snapshotMutex, so the two locks are never held together.
    if (presetName().empty()) return false;
    const std::vector<double> current = soundSnapshot();
    if (presetSnapshot.empty() || current.empty() || current.size() != presetSnapshot.size()) return false;
    std::lock_guard lock(snapshotMutex);
    // A retake that came in meanwhile is the next tick's to take; the old snapshot no longer counts.
    if (retakeSnapshot.load(std::memory_order_acquire) || changedSinceSnapshot) return false;
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (moved(current[i], presetSnapshot[i])) {
            changedSinceSnapshot = true;
            return true;
        }
    }
    return false;
}

void Ombrithal::presetSnapshotStep() {
    if (takePresetSnapshotStep())
        if (iplug::igraphics::IGraphics* ui = GetUI()) ui->SetAllControlsDirty();
}

std::filesystem::path Ombrithal::presetDirectory() const { return ombrithal::offline::presetDirectory(); }

std::vector<corvandell::presets::SavedPreset> Ombrithal::savedPresets() const {
    return ombrithal::offline::savedPresets();
}
