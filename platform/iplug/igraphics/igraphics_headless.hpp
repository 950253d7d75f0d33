#pragma once

// The editor drawn into an image, with scripted stand-ins for menus, text entries and message boxes. Nothing
// here needs a display.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/iplug/igraphics/igraphics.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace iplug::igraphics {

class IGraphicsHeadless : public IGraphics {
  public:
    struct MessageBoxShown {
        std::string text;
        std::string caption;
        EMsgBoxType type = kMB_OK;
    };

    IGraphicsHeadless(IGEditorDelegate& delegate, int w, int h, int fps = 60, float scale = 1.f);
    ~IGraphicsHeadless() override;

    void SetPlatformWindowScale(float p);

    // Draws the whole editor now, dirty or not.
    void Render();
    // Writes the last rendered image (rendering first when nothing was drawn yet).
    bool WritePNG(const std::string& path);
    int ImageWidth() const;
    int ImageHeight() const;
    // Colour of a device pixel of the last rendered image (unpremultiplied); transparent outside.
    IColor PixelAt(int px, int py) const;
    // Colour under a point in base coordinates.
    IColor PixelAtPoint(float x, float y) const;

    // Popup menu driver.
    const IPopupMenu* GetOpenPopupMenu() const { return mOpenMenu; }
    const IRECT& GetPopupMenuBounds() const { return mMenuBounds; }
    // Chooses item `path.back()` of the submenu reached through the earlier indices; false (menu stays open)
    // when the item cannot be chosen.
    bool ChoosePopupItem(const std::vector<int>& path);
    bool ChoosePopupItem(int index) { return ChoosePopupItem(std::vector<int>{index}); }
    void DismissPopupMenu();

    // Text entry driver.
    const std::string& GetTextEntryText() const { return mEntryText; }
    const IText& GetTextEntryStyle() const { return mEntryStyle; }
    int GetTextEntryMaxLength() const { return mEntryMaxLength; }
    // Return: the typed text (cut to the entry's length limit in characters) is handed over.
    void CommitTextEntry(const char* text);
    // Escape.
    void CancelTextEntry();

    // Message boxes: answers are taken from the queue, else from the handler, else OK / No. The handler runs
    // while the box shows, where a window's box runs the host's timers and messages: it may close the editor
    // as a host would, and the answer it gives then is dropped.
    void QueueMessageBoxResult(EMsgBoxResult result) { mAnswers.push_back(result); }
    std::function<EMsgBoxResult(const MessageBoxShown&)> mMessageBoxHandler;
    const std::vector<MessageBoxShown>& GetMessageBoxes() const { return mMessageBoxes; }

    const std::vector<std::string>& GetOpenedURLs() const { return mOpenedURLs; }
    int RepaintCount() const { return mRepaints; }

  protected:
    void PlatformResize() override;
    void PlatformRepaint() override;
    void PlatformOpenPopupMenu(IPopupMenu& menu, const IRECT& bounds) override;
    void PlatformOpenTextEntry(const IText& text, const IRECT& bounds, const char* str,
                               int maxLength) override;
    void PlatformCommitTextEntry() override;
    void PlatformCloseInteractions() override;
    EMsgBoxResult PlatformMessageBox(const char* text, const char* caption, EMsgBoxType type) override;
    void PlatformSetCursor(ECursor) override {}
    bool PlatformOpenURL(const char* url) override;

  private:
    void EnsureSurface();

    cairo_surface_t* mSurface = nullptr;
    bool mRendered = false;
    int mRepaints = 0;

    IPopupMenu* mOpenMenu = nullptr;
    IRECT mMenuBounds;
    std::string mEntryText;
    IText mEntryStyle;
    int mEntryMaxLength = 0;

    std::deque<EMsgBoxResult> mAnswers;
    std::vector<MessageBoxShown> mMessageBoxes;
    std::vector<std::string> mOpenedURLs;
};

}  // namespace iplug::igraphics
