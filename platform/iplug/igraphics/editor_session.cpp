/*
 * Opens and closes the editor for the host on the main thread. OpenEditor creates the graphics
 * through the delegate's hook and attaches them together with two closures that capture the raw
 * graphics pointer and the delegate. Closing goes through the delegate's CloseUI, which runs the
 * attached close closure, so CloseAttached does the whole teardown and detaches before it deletes.
 */
#include "platform/iplug/igraphics/editor_session.hpp"

#include <memory>

namespace iplug::igraphics {

namespace {

void CloseAttached(IGEditorDelegate& delegate, IGraphics* ui) {
    // A close closure whose graphics are no longer the attached ones does nothing.
    if (!ui || delegate.GetUI() != ui) return;
    // Read before teardown; OpenEditor applies it to the next editor.
    delegate.SetLastEditor({ui->Width(), ui->Height(), ui->GetDrawScale()});
    ui->DismissInteractions();
    ui->ReleaseMouseCapture();
    ui->RemoveAllControls();  // controls end the gestures they had open as they go
    ui->CloseWindow();
    delegate.DetachUI();
    delete ui;
    delegate.OnUIClose();
}

}  // namespace

IGraphics* OpenEditor(IGEditorDelegate& delegate, void* parent) {
    if (IGraphics* open = delegate.GetUI()) return open;
    if (!delegate.mMakeGraphicsFunc) return nullptr;
    // Owned here until attached; the release below hands the graphics to the attachment, and
    // CloseAttached deletes them.
    std::unique_ptr<IGraphics> ui(delegate.mMakeGraphicsFunc());
    if (!ui) return nullptr;

    IGEditorDelegate::EditorGeometry last = delegate.GetLastEditor();
    if (last.width != 0 && last.height != 0 && last.scale != 0.f)
        ui->Resize(last.width, last.height, last.scale, true);

    IGraphics* raw = ui.get();
    IGEditorDelegate::EditorAttachment attachment;
    attachment.ui = raw;
    attachment.sendToControls = [raw, &delegate](int paramIdx, double value, bool normalized) {
        if (!normalized) {
            const IParam* param = delegate.GetParam(paramIdx);
            if (!param) return;
            value = param->ToNormalized(value);
        }
        raw->SetControlValueFromDelegate(paramIdx, value);
    };
    attachment.close = [raw, &delegate] { CloseAttached(delegate, raw); };
    delegate.AttachUI(std::move(attachment));
    ui.release();
    raw->PublishGeometry();

    if (delegate.mLayoutFunc) delegate.mLayoutFunc(raw);
    raw->OpenWindow(parent);
    delegate.OnUIOpen();
    return raw;
}

void CloseEditor(IGEditorDelegate& delegate) { delegate.CloseUI(); }

}  // namespace iplug::igraphics
