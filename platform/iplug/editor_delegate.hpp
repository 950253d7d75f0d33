#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/iplug/config.hpp"
#include "platform/iplug/iparam.hpp"

namespace iplug {

namespace igraphics {
class IGraphics;
}

// The side of the framework that an editor talks to: the parameters, the hooks the plug-in overrides, and the
// routes from the editor to the host and from the plug-in to the editor.
class IEditorDelegate {
public:
    explicit IEditorDelegate(int nParams);
    virtual ~IEditorDelegate();
    IEditorDelegate(const IEditorDelegate&) = delete;
    IEditorDelegate& operator=(const IEditorDelegate&) = delete;

    int NParams() const { return static_cast<int>(mParams.size()); }
    // Null for an index out of range.
    IParam* GetParam(int paramIdx);
    const IParam* GetParam(int paramIdx) const;

    // Hooks for the plug-in.
    virtual void OnParamChange(int paramIdx) { (void)paramIdx; }
    // The framework's route for a stored value: calls OnParamChange(paramIdx).
    virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1);
    virtual void OnParamChangeUI(int paramIdx, EParamSource source = kUnknown) {
        (void)paramIdx;
        (void)source;
    }
    // OnParamChange and OnParamChangeUI for every parameter, in index order.
    virtual void OnParamReset(EParamSource source);
    // Every parameter's normalised value to the open editor.
    virtual void OnRestoreState();
    virtual void OnUIOpen() {}
    virtual void OnUIClose() {}
    virtual void OnParentWindowResize(int width, int height) {
        (void)width;
        (void)height;
    }
    // Called at the start of every editor resize; the values left in width and height are used.
    virtual bool ConstrainEditorResize(int& width, int& height) const {
        (void)width;
        (void)height;
        return true;
    }

    // From the editor to the host: a gesture is begin, values, end.
    virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
    virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;
    // Stores the value, tells the host and calls OnParamChange(paramIdx).
    virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue);

    // From the plug-in to every control bound to the parameter; nothing happens while no editor is open.
    virtual void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {
        (void)paramIdx;
        (void)value;
        (void)normalized;
    }

    // The remembered editor size, in device pixels; 0 by 0 until set. Any thread: it is stored as one word so
    // a host thread saving state never sees half of an update.
    int GetEditorWidth() const;
    int GetEditorHeight() const;
    void SetEditorSize(int width, int height);

private:
    std::vector<std::unique_ptr<IParam>> mParams;
    std::atomic<uint64_t> mEditorSize{0};
};

namespace igraphics {

// The editor delegate the plug-in derives from. It holds the two editor hooks, knows the open editor and
// keeps what the framework remembers about the last one. It never looks inside IGraphics: the graphics layer
// attaches an open editor together with the operations the delegate needs on it.
class IGEditorDelegate : public IEditorDelegate {
public:
    using MakeGraphicsFunc = std::function<IGraphics*()>;
    using LayoutFunc = std::function<void(IGraphics*)>;

    // Installed by the plug-in's constructor. The graphics layer calls the first when the host opens the
    // editor, then the second on the new, empty graphics.
    MakeGraphicsFunc mMakeGraphicsFunc;
    LayoutFunc mLayoutFunc;

    // An open editor as the graphics layer attaches it.
    struct EditorAttachment {
        IGraphics* ui = nullptr;
        // Value to every control bound to the parameter (normalised when the flag says so).
        std::function<void(int paramIdx, double value, bool normalized)> sendToControls;
        // The whole closing sequence; it ends by calling DetachUI.
        std::function<void()> close;
    };

    // Size and draw scale of an editor.
    struct EditorGeometry {
        int width = 0;
        int height = 0;
        float scale = 0.f;
    };

    explicit IGEditorDelegate(int nParams);
    ~IGEditorDelegate() override;

    // The open editor, or null. Main thread.
    IGraphics* GetUI() const { return mAttachment.ui; }
    // Any thread.
    bool EditorIsOpen() const { return mEditorOpen.load(std::memory_order_acquire); }

    // Graphics layer: attach after creating the graphics, detach before deleting them (main thread).
    void AttachUI(EditorAttachment attachment);
    void DetachUI();
    // Runs the attached closing sequence when an editor is open. Main thread.
    void CloseUI();

    // The host opens and closes the editor through these (main thread). A plug-in built with a graphics layer
    // overrides OpenWindow to open its editor; without one there is no editor and it gives null.
    virtual void* OpenWindow(void* parent) {
        (void)parent;
        return nullptr;
    }
    virtual void CloseWindow() { CloseUI(); }
    // Draws the editor without a window at an editor scale into a PNG file, and gives the scale drawn at (the
    // editor's limits applied) when asked; false when there is no editor, one is open, or the file cannot be
    // written.
    virtual bool SnapshotEditor(const char* pngPath, float scale, float* drawnScale = nullptr) {
        (void)pngPath;
        (void)scale;
        (void)drawnScale;
        return false;
    }

    // The open editor's base size and draw scale, published by the graphics layer on every resize so that a
    // host thread saving state reads a consistent triple. Zero while closed.
    void PublishEditorGeometry(EditorGeometry geometry);
    EditorGeometry GetOpenEditorGeometry() const;

    // What the framework remembers of the last editor when it closes (main thread); all zero at first.
    void SetLastEditor(EditorGeometry geometry) { mLastEditor = geometry; }
    EditorGeometry GetLastEditor() const { return mLastEditor; }

    void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override;

private:
    EditorAttachment mAttachment;
    EditorGeometry mLastEditor;
    std::atomic<bool> mEditorOpen{false};
    // Width and height (16 bits each) and the scale's bits, in one word.
    std::atomic<uint64_t> mOpenGeometry{0};
};

}  // namespace igraphics
}  // namespace iplug
