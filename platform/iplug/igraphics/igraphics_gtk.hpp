#pragma once

// The editor in a GTK 3 window: a drawing area, GtkMenu popups, a GtkEntry placed over the control, modal
// GtkMessageDialogs, named cursors, and HiDPI through the window's scale factor. Needs gtk_init_check first.

#include <string>
#include <vector>

#include "platform/iplug/igraphics/igraphics.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventButton GdkEventButton;
typedef struct _GdkEventMotion GdkEventMotion;
typedef struct _GdkEventCrossing GdkEventCrossing;
typedef struct _GdkEventScroll GdkEventScroll;
typedef struct _GdkEventKey GdkEventKey;
typedef struct _GdkEventFocus GdkEventFocus;
typedef struct _cairo cairo_t;
typedef struct _GtkCssProvider GtkCssProvider;

namespace iplug::igraphics {

class IGraphicsGtk : public IGraphics {
  public:
    IGraphicsGtk(IGEditorDelegate& delegate, int w, int h, int fps = 60, float scale = 1.f);
    ~IGraphicsGtk() override;

    // parent: a GtkContainer to put the editor in, or null for a top-level window of its own.
    void OpenWindow(void* parent) override;
    void CloseWindow() override;
    GtkWidget* GetWindow() const { return mWindow; }
    GtkWidget* GetDrawingArea() const { return mArea; }
    void SetWindowTitle(const std::string& title) { mTitle = title; }

  protected:
    void PlatformResize() override;
    void PlatformRepaint() override;
    void PlatformOpenPopupMenu(IPopupMenu& menu, const IRECT& bounds) override;
    void PlatformOpenTextEntry(const IText& text, const IRECT& bounds, const char* str,
                               int maxLength) override;
    void PlatformCommitTextEntry() override;
    void PlatformCloseInteractions() override;
    EMsgBoxResult PlatformMessageBox(const char* text, const char* caption, EMsgBoxType type) override;
    void PlatformSetCursor(ECursor cursor) override;
    bool PlatformOpenURL(const char* url) override;

  private:
    static int OnDraw(GtkWidget*, cairo_t* cr, void* self);
    static int OnButtonPress(GtkWidget*, GdkEventButton* event, void* self);
    static int OnButtonRelease(GtkWidget*, GdkEventButton* event, void* self);
    static int OnMotion(GtkWidget*, GdkEventMotion* event, void* self);
    static int OnLeave(GtkWidget*, GdkEventCrossing* event, void* self);
    static int OnScroll(GtkWidget*, GdkEventScroll* event, void* self);
    static int OnTimer(void* self);
    static int OnWindowDelete(GtkWidget*, void* event, void* self);
    static void OnScaleFactor(GtkWidget*, void* spec, void* self);
    static void OnEntryActivate(GtkWidget*, void* self);
    static int OnEntryKey(GtkWidget*, GdkEventKey* event, void* self);
    static int OnEntryFocusOut(GtkWidget*, GdkEventFocus* event, void* self);
    static void OnMenuItemActivate(GtkWidget* item, void* self);
    static void OnMenuDeactivate(GtkWidget*, void* self);
    static int OnMenuFinished(void* self);
    static int OnFollowPointer(void* self);

    void FinishEntry(bool commit);
    void PlaceEntry();
    void DestroyMenu();
    void FollowPointerAfterGrab();
    // Runs a pending FollowPointerAfterGrab before the next pointer event is handled.
    void FollowPointerIfDue();
    void ApplySize();
    float ToBase(double v) const { return static_cast<float>(v / GetDrawScale()); }

    std::string mTitle = "Ombrithal";
    GtkWidget* mWindow = nullptr;  // ours only when we made it
    bool mOwnsWindow = false;
    GtkWidget* mFixed = nullptr;
    GtkWidget* mArea = nullptr;
    GtkWidget* mEntry = nullptr;
    GtkCssProvider* mEntryStyle = nullptr;  // the open entry's look, given again when the scale changes
    IText mEntryText;
    GtkWidget* mMenu = nullptr;
    IPopupMenu* mMenuChosen = nullptr;  // the (sub)menu whose item was activated
    unsigned mMenuIdle = 0;
    unsigned mFollowIdle = 0;  // FollowPointerAfterGrab, due after a message box
    std::vector<GtkWidget*> mShownBoxes;  // message boxes whose loops run, innermost last
    unsigned mTimer = 0;
    bool mFinishingEntry = false;

    // The pointer's last position in the window's pixels, not in base points: a drag that resizes the editor
    // changes the scale between two events, and the delta must be the pointer's own movement.
    double mLastPointerX = 0.0;
    double mLastPointerY = 0.0;
    unsigned mPressedButtons = 0;
    unsigned mLastPressTime = 0;
    unsigned mLastPressButton = 0;
    double mLastPressX = -1e9;
    double mLastPressY = -1e9;
};

}  // namespace iplug::igraphics
