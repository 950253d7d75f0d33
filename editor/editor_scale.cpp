/*
 * Converts between the window size and the uniform draw scale of the fixed 542 by 606 design.
 * applyEditorSizeRule clamps each side to the limits from editorMaximumSize, then recomputes one
 * side onto the design's aspect. usablePlatformScale turns an unusable platform scale into 1
 * before any multiply or divide. For an open editor, applyEditorScaleTo and resizeForParentWindow
 * call Resize with the base size and a scale taken from the corrected size. While the editor is
 * closed, initialEditorScale and editorScaleOf divide a remembered device-pixel size by the base
 * size times the platform scale.
 */
#include "editor/editor_scale.hpp"

#include <algorithm>
#include <cmath>

#include "platform/iplug/igraphics/igraphics.hpp"

namespace ombrithal::plugin {

namespace {

constexpr float kBaseWidth = static_cast<float>(kEditorBaseWidth);
constexpr float kBaseHeight = static_cast<float>(kEditorBaseHeight);

int roundToInt(float v) { return static_cast<int>(std::lroundf(v)); }

}  // namespace

float usablePlatformScale(float p) { return std::isfinite(p) && p > 0.0f ? p : 1.0f; }

std::pair<int, int> editorMaximumSize(float p) {
    p = usablePlatformScale(p);
    // With p = 1.5 the limit becomes 1626 by 1818; at p of 1 or less it stays 1084 by 1212.
    if (p > 1.0f) return {roundToInt(kEditorMaxWidth * p), roundToInt(kEditorMaxHeight * p)};
    return {kEditorMaxWidth, kEditorMaxHeight};
}

bool applyEditorSizeRule(int& width, int& height, float p) {
    auto [maxW, maxH] = editorMaximumSize(p);
    width = width < kEditorMinWidth ? kEditorMinWidth : std::min(width, maxW);
    height = height < kEditorMinHeight ? kEditorMinHeight : std::min(height, maxH);
    const int w = width;
    const int h = height;
    // For 1000 by 1000 the ratio 1 exceeds 0.894, so width becomes round(1000 × 0.8944) = 894 and
    // the rule returns false.
    if (static_cast<float>(w) / static_cast<float>(h) > kEditorAspect)
        width = roundToInt(static_cast<float>(h) * kEditorAspect);  // too wide
    else
        height = roundToInt(static_cast<float>(w) / kEditorAspect);  // too tall, or on the aspect
    return width == w && height == h;
}

bool constrainEditorSize(int& width, int& height, float p) {
    auto [maxW, maxH] = editorMaximumSize(p);
    // Judged before the rule edits the sides, because the rule reports only its aspect step and
    // not any clamping.
    bool acceptable =
        width >= kEditorMinWidth && width <= maxW && height >= kEditorMinHeight && height <= maxH;
    bool unchanged = applyEditorSizeRule(width, height, p);
    return acceptable && unchanged;
}

float initialEditorScale(int rememberedWidth, int rememberedHeight, float lastPlatformScale) {
    float p = usablePlatformScale(lastPlatformScale);
    float s = std::min(static_cast<float>(rememberedHeight) / (kBaseHeight * p),
                       static_cast<float>(rememberedWidth) / (kBaseWidth * p));
    return std::isfinite(s) && s > 0.0f ? s : 1.0f;
}

float editorScaleOf(const iplug::igraphics::IGraphics* ui, int rememberedWidth, float lastPlatformScale) {
    if (ui) {
        // Width 542 at draw scale 1.337 gives 724.65, truncated to 724 points, so the scale is 724
        // / 542 ≈ 1.3358.
        auto points = static_cast<int>(static_cast<float>(ui->Width()) * ui->GetDrawScale());
        return static_cast<float>(points) / kBaseWidth;
    }
    if (rememberedWidth > 0)
        return static_cast<float>(rememberedWidth) / (kBaseWidth * usablePlatformScale(lastPlatformScale));
    return 1.0f;
}

void applyEditorScaleTo(iplug::igraphics::IGraphics& ui, float s) {
    if (!std::isfinite(s)) return;
    int w = roundToInt(kBaseWidth * s);
    int h = roundToInt(kBaseHeight * s);
    // Points here, while the maximums grow with p: with p = 2 a scale of up to 4 passes.
    applyEditorSizeRule(w, h, usablePlatformScale(ui.GetPlatformWindowScale()));
    float scale = std::min(static_cast<float>(h) / kBaseHeight, static_cast<float>(w) / kBaseWidth);
    ui.Resize(kEditorBaseWidth, kEditorBaseHeight, scale, true);
}

std::pair<int, int> resizeForParentWindow(iplug::igraphics::IGraphics& ui, int width, int height) {
    float p = usablePlatformScale(ui.GetPlatformWindowScale());
    int w = width;
    int h = height;
    applyEditorSizeRule(w, h, p);
    float scale =
        std::min(static_cast<float>(h) / (kBaseHeight * p), static_cast<float>(w) / (kBaseWidth * p));
    // A change of 0.001 or less keeps the current draw scale, but the corrected size is still
    // returned.
    if (std::fabs(scale - ui.GetDrawScale()) > kScaleChangeThreshold)
        ui.Resize(kEditorBaseWidth, kEditorBaseHeight, scale, false);
    return {w, h};
}

}  // namespace ombrithal::plugin
