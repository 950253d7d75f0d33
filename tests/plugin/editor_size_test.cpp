/*
 * Checks the editor size helpers against fixed numbers: a stored size keeps only sizes on the 542
 * by 606 aspect, and a remembered size is the point size times the scale, held within limits.
 */
#include "plugin/editor_size.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using ombrithal::plugin::EditorSize;

TEST(StoredEditorSize, SizesOffTheAspectBecomeTheBaseSize) {
    // 600 by 600 is off the aspect and becomes the base; 813 by 909 is the base times 1.5 and
    // stays.
    EXPECT_EQ(ombrithal::plugin::storedEditorSize(600, 600), (EditorSize{542, 606}));
    EXPECT_EQ(ombrithal::plugin::storedEditorSize(813, 909), (EditorSize{813, 909}));
    // Zero and negative sizes come back unchanged.
    EXPECT_EQ(ombrithal::plugin::storedEditorSize(0, 0), (EditorSize{0, 0}));
    EXPECT_EQ(ombrithal::plugin::storedEditorSize(-3, 600), (EditorSize{-3, 600}));
}

TEST(StoredEditorSize, RememberedSizeIsInDevicePixelsAndComesBackInPoints) {
    const EditorSize remembered = ombrithal::plugin::rememberedEditorSize({542, 606}, 2.0f);
    EXPECT_EQ(remembered, (EditorSize{1084, 1212}));
    EXPECT_EQ(ombrithal::plugin::pointsOfRememberedSize(remembered, 2.0f), (EditorSize{542, 606}));
    EXPECT_EQ(ombrithal::plugin::pointsOfRememberedSize({0, 0}, 1.0f), (EditorSize{0, 0}));
    // Held within the limits for the platform scale, whatever the state says.
    EXPECT_EQ(ombrithal::plugin::rememberedEditorSize({5000, 5590}, 1.0f), (EditorSize{1084, 1212}));
    const int huge = std::numeric_limits<int>::max();
    // At scale 1 the limit is 1084 by 1212, and even the largest int lands on it.
    EXPECT_EQ(ombrithal::plugin::rememberedEditorSize({huge, huge}, 1.0f), (EditorSize{1084, 1212}));
    // A NaN scale leaves the size as given.
    EXPECT_EQ(ombrithal::plugin::rememberedEditorSize({813, 909}, std::numeric_limits<float>::quiet_NaN()),
              (EditorSize{813, 909}));
}

}  // namespace
