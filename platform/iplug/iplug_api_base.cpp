/*
 * Connects the plug-in to its host. A main-thread idle timer forwards host-set parameter values to
 * the open editor and then calls OnIdle, while UI edits are stored and reported to the host.
 */
#include "platform/iplug/iplug_api_base.hpp"

namespace iplug {

IPlugAPIBase::IPlugAPIBase(const Config& config) : IPluginBase(config.nParams, config.nPresets) {
    SetIdentity(config);
    // One flag per parameter, set with release by NoteHostChange from any thread and cleared with
    // acquire by the idle tick.
    mHostChanged = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(NParams()));
    mIdleTimer = CreateTimer(
        [this](Timer&) {
            DeliverHostChanges();
            OnIdle();
        },
        kIdleTimerMs);
}

IPlugAPIBase::~IPlugAPIBase() = default;

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    IParam* param = GetParam(paramIdx);
    if (!param || !param->SetNormalized(normalizedValue)) return;
    // The host is told the stored normalised value, so a snapped or clamped edit reports what was
    // kept.
    InformHostOfParamChange(paramIdx, param->GetNormalized());
    OnParamChange(paramIdx, kUI, -1);
}

void IPlugAPIBase::NoteHostChange(int paramIdx) {
    if (paramIdx >= 0 && paramIdx < NParams())
        mHostChanged[static_cast<size_t>(paramIdx)].store(true, std::memory_order_release);
}

void IPlugAPIBase::OnRestoreState() {
    for (int i = 0; i < NParams(); ++i) NoteHostChange(i);
}

void IPlugAPIBase::DeliverHostChanges() {
    const bool open = EditorIsOpen();
    for (int i = 0; i < NParams(); ++i) {
        if (!mHostChanged[static_cast<size_t>(i)].exchange(false, std::memory_order_acquire)) continue;
        // A closed editor shows every value when it opens, so only an open one needs the change.
        if (open) SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
    }
}

}  // namespace iplug
