#include "platform/iplug/editor_delegate.hpp"

#include <bit>
#include <utility>

namespace iplug {

// A negative count creates no parameters; each slot is filled with its own default IParam.
IEditorDelegate::IEditorDelegate(int nParams) {
    mParams.reserve(static_cast<size_t>(nParams > 0 ? nParams : 0));
    for (int i = 0; i < nParams; ++i) mParams.push_back(std::make_unique<IParam>());
}

IEditorDelegate::~IEditorDelegate() = default;

// Out-of-range indices give null instead of touching the vector.
IParam* IEditorDelegate::GetParam(int paramIdx) {
    return paramIdx >= 0 && paramIdx < NParams() ? mParams[static_cast<size_t>(paramIdx)].get() : nullptr;
}

const IParam* IEditorDelegate::GetParam(int paramIdx) const {
    return paramIdx >= 0 && paramIdx < NParams() ? mParams[static_cast<size_t>(paramIdx)].get() : nullptr;
}

// The source and offset are dropped, so overriding only the one-argument form still sees changes
// from every source.
void IEditorDelegate::OnParamChange(int paramIdx, EParamSource source, int sampleOffset) {
    (void)source;
    (void)sampleOffset;
    OnParamChange(paramIdx);
}

// Passes sample offset -1 and notifies both the processing and UI hooks for every parameter.
void IEditorDelegate::OnParamReset(EParamSource source) {
    for (int i = 0; i < NParams(); ++i) {
        OnParamChange(i, source, -1);
        OnParamChangeUI(i, source);
    }
}

void IEditorDelegate::OnRestoreState() {
    // GetParam cannot be null here because i stays below NParams(); values are sent normalized.
    for (int i = 0; i < NParams(); ++i) SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
}

void IEditorDelegate::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    IParam* param = GetParam(paramIdx);
    // Stops when SetNormalized reports false, so no change hook fires in that case.
    if (!param || !param->SetNormalized(normalizedValue)) return;
    OnParamChange(paramIdx, kUI, -1);
}

int IEditorDelegate::GetEditorWidth() const {
    // Width and height share one atomic word, so a reader never mixes the width from one
    // SetEditorSize with the height from another; 800×600 is stored as 0x0000032000000258.
    return static_cast<int32_t>(static_cast<uint32_t>(mEditorSize.load(std::memory_order_acquire) >> 32));
}

int IEditorDelegate::GetEditorHeight() const {
    return static_cast<int32_t>(static_cast<uint32_t>(mEditorSize.load(std::memory_order_acquire)));
}

void IEditorDelegate::SetEditorSize(int width, int height) {
    const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) |
                            static_cast<uint64_t>(static_cast<uint32_t>(height));
    mEditorSize.store(packed, std::memory_order_release);
}

namespace igraphics {

IGEditorDelegate::IGEditorDelegate(int nParams) : IEditorDelegate(nParams) {}

IGEditorDelegate::~IGEditorDelegate() = default;

void IGEditorDelegate::AttachUI(EditorAttachment attachment) {
    mAttachment = std::move(attachment);
    // The editor counts as open only when the attachment carries a UI.
    mEditorOpen.store(mAttachment.ui != nullptr, std::memory_order_release);
}

void IGEditorDelegate::DetachUI() {
    mEditorOpen.store(false, std::memory_order_release);
    // Clearing the geometry makes later reads give width 0, height 0 and scale 0.0.
    mOpenGeometry.store(0, std::memory_order_release);
    mAttachment = EditorAttachment{};
}

void IGEditorDelegate::CloseUI() {
    if (!mAttachment.ui) return;
    // The closing sequence detaches; copy it first so it outlives the attachment it clears.
    auto close = mAttachment.close;
    if (close) {
        close();
    }
    // Detaches only if the close sequence did not already do so.
    if (mAttachment.ui) DetachUI();
}

void IGEditorDelegate::PublishEditorGeometry(EditorGeometry geometry) {
    // Width and height are cut to 16 bits and the scale keeps its raw float bits: 1200×800 at 2.0
    // packs to 0x04B0032040000000.
    const uint64_t packed = (static_cast<uint64_t>(static_cast<uint16_t>(geometry.width)) << 48) |
                            (static_cast<uint64_t>(static_cast<uint16_t>(geometry.height)) << 32) |
                            static_cast<uint64_t>(std::bit_cast<uint32_t>(geometry.scale));
    mOpenGeometry.store(packed, std::memory_order_release);
}

IGEditorDelegate::EditorGeometry IGEditorDelegate::GetOpenEditorGeometry() const {
    const uint64_t packed = mOpenGeometry.load(std::memory_order_acquire);
    EditorGeometry geometry;
    geometry.width = static_cast<uint16_t>(packed >> 48);
    geometry.height = static_cast<uint16_t>(packed >> 32);
    geometry.scale = std::bit_cast<float>(static_cast<uint32_t>(packed));
    return geometry;
}

void IGEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {
    // Does nothing while no UI is attached or no send callback was given.
    if (mAttachment.ui && mAttachment.sendToControls) mAttachment.sendToControls(paramIdx, value, normalized);
}

}  // namespace igraphics
}  // namespace iplug
