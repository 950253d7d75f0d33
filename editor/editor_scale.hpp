#pragma once

// The editor's one fixed design is drawn at a uniform scale. These are the rules for the window's size and
// scale; the plug-in's editor members apply them to its open editor and to what it remembers while closed.

#include <utility>

namespace iplug::igraphics {
class IGraphics;
}

namespace ombrithal::plugin {

inline constexpr int kEditorBaseWidth = 542;
inline constexpr int kEditorBaseHeight = 606;
inline constexpr int kEditorFrameRate = 60;
inline constexpr float kEditorAspect = 542.0f / 606.0f;  // 0.89438945 in single precision
inline constexpr int kEditorMinWidth = 407;
inline constexpr int kEditorMinHeight = 455;
inline constexpr int kEditorMaxWidth = 1084;  // at a platform scale of 1 or less
inline constexpr int kEditorMaxHeight = 1212;
inline constexpr float kScaleChangeThreshold = 0.001f;
inline constexpr float kRestoreTolerance = 0.01f;

// A platform window scale that is zero, negative or not a finite number counts as 1.
float usablePlatformScale(float p);

// The largest window: 1084 by 1212, grown by p when p > 1.
std::pair<int, int> editorMaximumSize(float p);

// The size rule: clamp each side to its limits (minimums never scaled), then bring the pair onto the aspect
// by recomputing one side. Returns whether the aspect step left both sides as they were.
bool applyEditorSizeRule(int& width, int& height, float p);

// The hook behind every resize: corrects the size in place; true only when it was acceptable unchanged.
bool constrainEditorSize(int& width, int& height, float p);

// The scale a new editor starts at, from the remembered size (device pixels) and the last platform scale:
// 1 when that gives nothing usable.
float initialEditorScale(int rememberedWidth, int rememberedHeight, float lastPlatformScale);

// The current scale: the open editor's, truncated to whole points of width; else from the remembered width.
float editorScaleOf(const iplug::igraphics::IGraphics* ui, int rememberedWidth, float lastPlatformScale);

// Resizes the open editor (and its window) to scale s within the limits.
void applyEditorScaleTo(iplug::igraphics::IGraphics& ui, float s);

// A host resized the window holding the editor to (width, height) device pixels: resizes when the scale moves
// by more than the threshold and returns the corrected size to remember.
std::pair<int, int> resizeForParentWindow(iplug::igraphics::IGraphics& ui, int width, int height);

}  // namespace ombrithal::plugin
