#include <cmath>
#include <mutex>
#include <utility>

#include "plugin/accents.hpp"
#include "plugin/editor_size.hpp"
#include "plugin/ombrithal.hpp"
#include "plugin/state_chunk.hpp"

namespace {

using ombrithal::plugin::EditorSize;

}  // namespace

bool Ombrithal::SerializeState(iplug::IByteChunk& chunk) const {
    std::lock_guard oneMoment(stateMutex);
    ombrithal::plugin::StateChunk state;
    state.accent = static_cast<std::uint32_t>(accentIndex.load(std::memory_order_acquire));

    // The open editor's size as the graphics layer last published it; the remembered one once it has closed.
    const auto open = GetOpenEditorGeometry();
    if (open.width > 0 && open.height > 0) {
        state.width = static_cast<std::int32_t>(static_cast<float>(open.width) * open.scale);
        state.height = static_cast<std::int32_t>(static_cast<float>(open.height) * open.scale);
    } else {
        const EditorSize points = ombrithal::plugin::pointsOfRememberedSize(
            {GetEditorWidth(), GetEditorHeight()}, lastPlatformScale.load(std::memory_order_relaxed));
        state.width = points.width;
        state.height = points.height;
    }

    CurrentPreset current = currentPreset();
    state.name = std::move(current.name);
    state.factory = current.factory;
    state.modified = current.modified;
    state.values.reserve(kNumParams);
    for (int i = 0; i < kNumParams; ++i) state.values.push_back(GetParam(i)->Value());
    state.hostBypass = GetBypassed();
    ombrithal::plugin::writeStateChunk(chunk, state);
    return true;
}

int Ombrithal::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
    return restoreState(chunk, startPos, false);
}

int Ombrithal::restoreState(const iplug::IByteChunk& chunk, int startPos, bool factoryPreset) {
    std::lock_guard whole(stateMutex);
    using Outcome = ombrithal::plugin::StateReading::Outcome;
    const auto reading = ombrithal::plugin::readStateChunk(chunk, startPos);
    if (reading.outcome == Outcome::kNotOurs) return UnserializeParams(chunk, startPos);
    // Checked before anything is applied: a damaged state leaves the sound, the accent and the size alone.
    if (reading.outcome == Outcome::kDamaged) return -1;
    const auto& state = reading.state;

    if (!factoryPreset)
        ombrithal::plugin::exchangeAccent(accentIndex, rebuildEditor,
                                          ombrithal::plugin::accentRow(state.accent));

    const EditorSize stored = ombrithal::plugin::storedEditorSize(state.width, state.height);
    if (!factoryPreset) pendingEditorWidth.store(stored.width, std::memory_order_relaxed);
    if (!EditorIsOpen() && stored.width > 0 && stored.height > 0) {
        const EditorSize remembered = ombrithal::plugin::rememberedEditorSize(
            stored, lastPlatformScale.load(std::memory_order_relaxed));
        SetEditorSize(remembered.width, remembered.height);
    }

    // Each parameter is stored once with its final value, so the audio thread never hears the defaults in
    // between. Values missing from the chunk, or not finite, take the default.
    for (int i = 0; i < kNumParams; ++i) {
        iplug::IParam* param = GetParam(i);
        const auto index = static_cast<std::size_t>(i);
        const double value = index < state.values.size() && std::isfinite(state.values[index])
                                 ? state.values[index]
                                 : param->GetDefault();
        param->Set(value);
    }

    exchangeCurrentPreset({state.name, state.factory, state.modified});

    for (int i = 0; i < kNumParams; ++i) {
        IEditorDelegate::OnParamChange(i, iplug::kPresetRecall, -1);
        OnParamChangeUI(i, iplug::kPresetRecall);
    }
    return reading.end;
}
