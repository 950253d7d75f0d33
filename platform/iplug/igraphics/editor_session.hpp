#pragma once

// Opening and closing the editor on behalf of the host (main thread).

#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"

namespace iplug::igraphics {

// Opens the editor: the make-graphics hook creates the graphics; the last editor's size and scale are applied
// when all three are known; the graphics are attached to the delegate; the layout hook runs once on the empty
// editor; the platform window opens (inside parent when given); then OnUIOpen. Returns the open editor, or
// null when there is no make-graphics hook or it made nothing. Opening an open editor returns it unchanged.
IGraphics* OpenEditor(IGEditorDelegate& delegate, void* parent = nullptr);

// Closes the open editor: remembers its size and scale, dismisses entries and menus without calling back,
// ends gestures controls had open, deletes the controls, the window and the graphics, then OnUIClose.
void CloseEditor(IGEditorDelegate& delegate);

}  // namespace iplug::igraphics
