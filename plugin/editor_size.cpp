/*
 * Converts editor sizes between the points a state stores and the device pixels the framework
 * remembers, replacing stored sizes off the editor's aspect with the base size and scaling by a
 * usable platform scale in both directions.
 */
#include "plugin/editor_size.hpp"

#include <algorithm>
#include <cmath>

#include "editor/editor_scale.hpp"

namespace ombrithal::plugin {

namespace {

// Far past every limit; keeps the float-to-integer rounding defined for any size a state may hold.
constexpr float kLargestSide = 1 << 24;

int roundedSide(float value) {
    // Zero, negative and NaN all give 0, since !(value > 0) also holds for NaN.
    if (!(value > 0.0f)) return 0;
    return static_cast<int>(std::lroundf(std::min(value, kLargestSide)));
}

}  // namespace

EditorSize storedEditorSize(int width, int height) {
    if (width > 0 && height > 0 &&
        std::fabs(static_cast<float>(width) / static_cast<float>(height) - kEditorAspect) > kRestoreTolerance)
        return {kEditorBaseWidth, kEditorBaseHeight};
    return {width, height};
}

EditorSize rememberedEditorSize(EditorSize stored, float platformScale) {
    const float p = usablePlatformScale(platformScale);
    EditorSize size{roundedSide(static_cast<float>(stored.width) * p),
                    roundedSide(static_cast<float>(stored.height) * p)};
    applyEditorSizeRule(size.width, size.height, p);
    return size;
}

// No size rule here: the remembered pixels are only divided back by the scale and rounded.
EditorSize pointsOfRememberedSize(EditorSize remembered, float platformScale) {
    const float p = usablePlatformScale(platformScale);
    return {roundedSide(static_cast<float>(remembered.width) / p),
            roundedSide(static_cast<float>(remembered.height) / p)};
}

}  // namespace ombrithal::plugin
