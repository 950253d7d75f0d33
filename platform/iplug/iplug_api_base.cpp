#include "platform/iplug/iplug_api_base.hpp"

namespace iplug {

IPlugAPIBase::IPlugAPIBase(const Config& config) : IPluginBase(config.nParams, config.nPresets) {
    SetIdentity(config);
    mIdleTimer = CreateTimer([this](Timer&) { OnIdle(); }, kIdleTimerMs);
}

IPlugAPIBase::~IPlugAPIBase() = default;

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    IParam* param = GetParam(paramIdx);
    if (!param || !param->SetNormalized(normalizedValue)) return;
    InformHostOfParamChange(paramIdx, param->GetNormalized());
    OnParamChange(paramIdx, kUI, -1);
}

}  // namespace iplug
