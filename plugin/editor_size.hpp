#pragma once

namespace ombrithal::plugin {

// The editor size a state carries: points on the way in and out, device pixels (points times the platform
// window scale) in what the framework remembers while the editor is closed.
struct EditorSize {
    int width = 0;
    int height = 0;
    bool operator==(const EditorSize&) const = default;
};

// A size read from a state: off the editor's aspect by more than the restore tolerance it becomes the base
// size. Sizes with a side of 0 or less come back as they are (no size stored).
EditorSize storedEditorSize(int width, int height);

// The remembered size for a stored size in points, brought within the limits and onto the aspect.
EditorSize rememberedEditorSize(EditorSize stored, float platformScale);

// The size in points to store for a remembered size.
EditorSize pointsOfRememberedSize(EditorSize remembered, float platformScale);

}  // namespace ombrithal::plugin
