#pragma once

// The editor's drawing surface and control host. Everything is laid out and drawn in base coordinates; the
// back end scales by the draw scale times the platform window scale. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"
#include "platform/iplug/igraphics/ilayer.hpp"
#include "platform/iplug/igraphics/ipopup_menu.hpp"
#include "platform/iplug/igraphics/isvg.hpp"
#include "platform/iplug/lifetime.hpp"

typedef struct _cairo cairo_t;

namespace iplug::igraphics {

class IPanelControl;
class StrokeCache;

using IMsgBoxCompletionHandlerFunc = std::function<void(EMsgBoxResult)>;

// One drawing call as the recorder keeps it: what was drawn, in which colour, at which weight, where.
struct DrawCall {
    std::string op;
    IColor colour;
    float weight = 1.f;  // blend weight applied to the colour's alpha
    IRECT bounds;        // the rectangle given or the bounding box of the geometry
    std::string text;    // for text
    float thickness = 0.f;
    std::vector<std::pair<float, float>>
        points;  // a filled or stroked path in order (arcs and shapes by corners)
};

class IGraphics {
  public:
    static constexpr float kMinScale = 0.5f;
    static constexpr float kMaxScale = 4.f;
    // Points around a changed control's rectangle that are drawn again with it.
    static constexpr float kDirtyMargin = 2.f;

    IGraphics(IGEditorDelegate& delegate, int w, int h, int fps = 60, float scale = 1.f);
    virtual ~IGraphics();
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    // ---- Size and scale ----
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int FPS() const { return mFPS; }
    float GetDrawScale() const { return mDrawScale; }
    float GetPlatformWindowScale() const { return mPlatformScale; }
    // Device pixels of the whole editor.
    int WindowWidthPixels() const;
    int WindowHeightPixels() const;
    // The delegate may correct (w, h) first; the scale is held within 0.5..4. Nothing happens when nothing
    // changes.
    void Resize(int w, int h, float scale, bool needsPlatformResize = true);
    void SetLayoutOnResize(bool layout) { mLayoutOnResize = layout; }
    bool GetLayoutOnResize() const { return mLayoutOnResize; }
    // Tells the delegate the size and scale a host thread may read.
    void PublishGeometry();
    IGEditorDelegate& GetDelegate() const { return mDelegate; }
    // Tells code that shows a message box (or calls what may) whether this editor still exists afterwards:
    // the host may close it while the box shows.
    iplug::Lifetime::Watch GetWatch() const { return mLifetime.GetWatch(); }

    // ---- Drawing (only inside a frame; base coordinates) ----
    void FillRect(const IColor& colour, const IRECT& bounds, const IBlend* blend = nullptr);
    void DrawRect(const IColor& colour, const IRECT& bounds, const IBlend* blend = nullptr,
                  float thickness = 1.f);
    void FillRoundRect(const IColor& colour, const IRECT& bounds, float cornerRadius = 5.f,
                       const IBlend* blend = nullptr);
    void DrawRoundRect(const IColor& colour, const IRECT& bounds, float cornerRadius = 5.f,
                       const IBlend* blend = nullptr, float thickness = 1.f);
    void DrawLine(const IColor& colour, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                  float thickness = 1.f);
    void FillTriangle(const IColor& colour, float x1, float y1, float x2, float y2, float x3, float y3,
                      const IBlend* blend = nullptr);
    void DrawTriangle(const IColor& colour, float x1, float y1, float x2, float y2, float x3, float y3,
                      const IBlend* blend = nullptr, float thickness = 1.f);
    void FillEllipse(const IColor& colour, const IRECT& bounds, const IBlend* blend = nullptr);
    void DrawEllipse(const IColor& colour, const IRECT& bounds, const IBlend* blend = nullptr,
                     float thickness = 1.f);
    void FillCircle(const IColor& colour, float cx, float cy, float r, const IBlend* blend = nullptr);
    void DrawCircle(const IColor& colour, float cx, float cy, float r, const IBlend* blend = nullptr,
                    float thickness = 1.f);
    // Angles in degrees, 0 straight up, growing clockwise.
    void DrawArc(const IColor& colour, float cx, float cy, float r, float a1, float a2,
                 const IBlend* blend = nullptr, float thickness = 1.f);
    void FillArc(const IColor& colour, float cx, float cy, float r, float a1, float a2,
                 const IBlend* blend = nullptr);
    void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);
    // Width of str in the text's font; bounds becomes the text's box, placed by the alignment inside bounds
    // when bounds was not empty, else at the origin.
    float MeasureText(const IText& text, const char* str, IRECT& bounds) const;
    void DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend = nullptr);

    void PathClear();
    void PathMoveTo(float x, float y);
    void PathLineTo(float x, float y);
    void PathClose();
    void PathArc(float cx, float cy, float r, float a1, float a2);
    void PathRect(const IRECT& bounds);
    void PathCircle(float cx, float cy, float r);
    void PathFill(const IPattern& pattern, const IFillOptions& options = {}, const IBlend* blend = nullptr);
    void PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options = {},
                    const IBlend* blend = nullptr);

    // ---- Layers ----
    // The drawing calls up to EndLayer go into an offscreen picture of bounds (base coordinates) on this
    // frame's pixel grid, nothing to the screen. Layers nest. Outside a frame the calls are only recorded.
    void StartLayer(const IRECT& bounds);
    // The picture drawn since the matching StartLayer; null without one.
    ILayerPtr EndLayer();
    // Whether the layer can be put on screen as it is: it exists, nobody invalidated it and it was drawn for
    // this frame's pixel grid.
    bool CheckLayer(const ILayerPtr& layer) const;
    // Puts the layer on screen where it was drawn; the blend's weight fades it as a whole.
    void DrawLayer(const ILayerPtr& layer, const IBlend* blend = nullptr);
    // Makes the layer stale (a null layer is left alone).
    static void InvalidateLayer(const ILayerPtr& layer);

    // Records every drawing call while set (null stops recording).
    void SetDrawRecorder(std::vector<DrawCall>* recorder) { mRecorder = recorder; }

    // ---- Resources ----
    // Loads a font file (a path, or a name in the resource folder) under an identifier; false when
    // unreadable. Text in an unknown font falls back to a default face.
    bool LoadFont(const char* fontID, const char* fileNameOrPath);
    bool FontIsLoaded(const char* fontID) const;
    // The file behind a font identifier (the default face's for one nobody loaded); empty when there is none.
    std::string FontFile(const char* fontID) const;
    ISVG LoadSVG(const char* fileNameOrPath, const char* units = "px", float dpi = 72.f);
    void SetResourceFolder(const std::string& folder) { mResourceFolder = folder; }
    const std::string& GetResourceFolder() const { return mResourceFolder; }
    std::string ResolveResource(const char* fileNameOrPath) const;
    // The process default: $IGRAPHICS_RESOURCE_DIR when set, else the build's resource folder.
    static std::string DefaultResourceFolder();

    // ---- Controls ----
    void AttachPanelBackground(const IPattern& pattern);
    IControl* AttachControl(IControl* control, int tag = kNoTag, const char* group = "");
    IControl* GetControl(int index) const;
    int NControls() const { return static_cast<int>(mControls.size()); }
    IControl* GetBackgroundControl() const;
    IControl* GetControlWithTag(int tag) const;
    void ForControlWithParam(int paramIdx, const std::function<void(IControl&)>& func);
    void ForAllControls(const std::function<void(IControl&)>& func);
    // Dismisses open menus and entries without calling back, releases the mouse and deletes every control.
    void RemoveAllControls();
    void SetAllControlsDirty();
    // The whole editor is drawn at the next frame (the framework's own redraws; not counted below).
    void RequestFullRedraw() { mFullRedraw = true; }
    // How often SetAllControlsDirty was called: lets tests see that an unchanged state redraws nothing.
    int SetAllControlsDirtyCalls() const { return mSetAllDirtyCalls; }
    void EnableMouseOver(bool enable) { mMouseOverEnabled = enable; }
    bool MouseOverEnabled() const { return mMouseOverEnabled; }
    // Shows a parameter's value on every control bound to it, except the one it came from, in this frame; the
    // controls send nothing back. Every value reaches the other controls this way: the host's, one a control
    // sends and one typed.
    void SetControlValueFromDelegate(int paramIdx, double normalized, const IControl* sender = nullptr);

    // ---- Mouse (base coordinates) ----
    void OnMouseDown(float x, float y, const IMouseMod& mod);
    void OnMouseUp(float x, float y, const IMouseMod& mod);
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
    void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    // Pointer moved with no button held; tracks over/out.
    void OnMouseOver(float x, float y, const IMouseMod& mod);
    // Pointer left the editor.
    void OnMouseOut();
    // Topmost visible control that takes the mouse at (x, y), or null.
    IControl* GetMouseControl(float x, float y) const;
    IControl* GetCapturedControl() const { return mCapturedControl; }
    IControl* GetMouseOverControl() const { return mMouseOverControl; }
    void ReleaseMouseCapture();

    // ---- Redraw ----
    // Polls IsDirty on every control (it has side effects), collects the areas to draw again and tells
    // whether a redraw is due.
    bool PollDirty();
    // True when the next frame must draw the whole editor; else only DirtyAreas changed.
    bool FullRedrawDue() const { return mFullRedraw; }
    // Base coordinates of what changed at the last poll (each control's rectangle with a margin for
    // antialiasing), when not the whole editor.
    const std::vector<IRECT>& DirtyAreas() const { return mDirtyAreas; }
    // Draws the editor into cr, whose device units are pixels, within cr's clip: only the controls that
    // reach into the clip are drawn, and only they are cleaned. Without a clip everything is drawn.
    void DrawFrame(cairo_t* cr, float pixelScale);
    // One tick of the redraw loop: poll, and when something is dirty, repaint what changed through the back
    // end.
    void Tick();
    int FramesDrawn() const { return mFramesDrawn; }
    // Controls drawn by the last frame.
    int ControlsDrawnLastFrame() const { return mControlsDrawn; }

    // ---- Popups, text entry, message boxes, cursor, browser ----
    // A choice calls control.OnPopupMenuSelection with the menu holding the item (its chosen index set); a
    // dismissal calls it with null.
    IPopupMenu* CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx = 0);
    // An entry already open is cancelled. A press outside an open entry ends it as Return does and then
    // reaches the control under it, which may not open an entry of its own: the request is ignored.
    void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str = "",
                         int valIdx = 0);
    bool IsPopupMenuOpen() const { return mPopupControl != nullptr; }
    bool IsTextEntryOpen() const { return mTextEntryControl != nullptr; }
    IControl* GetTextEntryControl() const { return mTextEntryControl; }
    const IRECT& GetTextEntryBounds() const { return mTextEntryBounds; }
    // Synchronous: returns the answer; no redraw tick or editor idle runs while the box shows. The host's own
    // timers and messages do run, and closing the editor dismisses the box: then the answer is kNoResult, the
    // completion handler is not called, and the caller must touch nothing of the editor or its controls.
    EMsgBoxResult ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                                 IMsgBoxCompletionHandlerFunc completionHandler = nullptr);
    static bool ModalIsShowing();
    // Returns the cursor that was in force.
    ECursor SetMouseCursor(ECursor cursor = ECursor::ARROW);
    ECursor GetMouseCursor() const { return mCursor; }
    // Only https addresses are opened.
    bool OpenURL(const char* url, const char* msgWindowTitle = nullptr, const char* confirmMsg = nullptr,
                 const char* errMsgOnFailure = nullptr);

    // ---- Platform window ----
    // Shows the editor in a window (inside parent when given); the headless back end has none.
    virtual void OpenWindow(void* parent) { (void)parent; }
    virtual void CloseWindow() {}

    // ---- Back end hooks ----
    // Closes any open menu and entry without calling back (used on removal and on closing).
    void DismissInteractions();
    // Back ends report the end of a menu or entry here.
    void CompletePopupMenu(IPopupMenu* chosenMenu);
    void CompleteTextEntry(const char* str);

  protected:
    virtual void PlatformResize() = 0;
    virtual void PlatformRepaint() = 0;
    virtual void PlatformOpenPopupMenu(IPopupMenu& menu, const IRECT& bounds) = 0;
    virtual void PlatformOpenTextEntry(const IText& text, const IRECT& bounds, const char* str,
                                       int maxLength) = 0;
    // Hands the open entry's text to CompleteTextEntry, as Return does.
    virtual void PlatformCommitTextEntry() = 0;
    virtual void PlatformCloseInteractions() = 0;
    virtual EMsgBoxResult PlatformMessageBox(const char* text, const char* caption, EMsgBoxType type) = 0;
    virtual void PlatformSetCursor(ECursor cursor) = 0;
    virtual bool PlatformOpenURL(const char* url) = 0;

    void SetPlatformScale(float p);

  private:
    struct FontFace;
    struct PathPoint;

    void Record(const char* op, const IColor& colour, const IBlend* blend, const IRECT& bounds,
                float thickness = 0.f, const char* text = nullptr);
    bool Drawing() const { return mCr != nullptr; }
    void SetSource(const IColor& colour, const IBlend* blend);
    void Fill(const IColor& colour, const IBlend* blend);
    void Stroke(const IColor& colour, const IBlend* blend, float thickness);
    void RoundRectPath(const IRECT& bounds, float r);
    void ArcPath(float cx, float cy, float r, float a1, float a2);
    void Capture(IControl* c);
    // A press or double-click: the control under the pointer takes the mouse and the handler.
    void Press(float x, float y, const IMouseMod& mod,
               void (IControl::*handler)(float, float, const IMouseMod&));
    // Whether a press at (x, y) goes on to the controls; a press outside an open entry first ends it (false
    // too when the editor went meanwhile).
    bool PressReachesControls(float x, float y);
    void SelectFont(cairo_t* cr, const IText& text) const;
    static std::shared_ptr<FontFace> OpenFace(const std::string& path);
    IRECT PathBounds() const;

    IGEditorDelegate& mDelegate;
    iplug::Lifetime mLifetime;
    int mWidth;
    int mHeight;
    int mFPS;
    float mDrawScale;
    float mPlatformScale = 1.f;
    bool mLayoutOnResize = true;
    bool mMouseOverEnabled = false;

    std::unique_ptr<IPanelControl> mBackground;
    std::vector<std::unique_ptr<IControl>> mControls;
    IControl* mCapturedControl = nullptr;
    IControl* mMouseOverControl = nullptr;
    bool mFullRedraw = true;
    std::vector<IRECT> mDirtyAreas;
    int mSetAllDirtyCalls = 0;
    int mFramesDrawn = 0;
    int mControlsDrawn = 0;

    IControl* mPopupControl = nullptr;
    IPopupMenu* mPopupMenu = nullptr;
    int mPopupValIdx = 0;
    IControl* mTextEntryControl = nullptr;
    int mTextEntryValIdx = 0;
    IRECT mTextEntryBounds;
    bool mPressEndedTextEntry = false;  // while that press is handled: it opens no entry
    ECursor mCursor = ECursor::ARROW;

    std::string mResourceFolder;
    std::map<std::string, std::shared_ptr<FontFace>> mFonts;  // by identifier
    std::shared_ptr<FontFace> mFallbackFont;

    cairo_t* mCr = nullptr;  // set while a frame draws
    struct OpenLayer {
        cairo_t* outer;  // where drawing goes again after EndLayer
        ILayerPtr layer;
    };
    std::vector<OpenLayer> mOpenLayers;
    std::unique_ptr<StrokeCache>
        mStrokeCache;  // paths stroked again exactly as before are not rasterised again
    std::vector<std::pair<float, float>> mPathPoints;  // for the recorder's bounding boxes
    std::vector<DrawCall>* mRecorder = nullptr;
};

}  // namespace iplug::igraphics
