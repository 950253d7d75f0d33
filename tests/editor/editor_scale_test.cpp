/*
 * Checks the editor's size rule against a 542 by 606 point base: scales asked for, sizes a window
 * or host proposes and widths remembered while the editor is closed are clamped between a minimum
 * of 407 by 455 and a maximum of twice the base times the platform scale, keeping the aspect. A
 * headless UI stands in for the window, and its delegate sends every resize through the same
 * constraint, so each test drives the rule through the UI as the plug-in would.
 */
#include "editor/editor_scale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"

namespace {

using namespace ombrithal::plugin;
using iplug::igraphics::IGraphicsHeadless;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An editor whose every resize passes through the size hook, as the plug-in's does.
struct Editor : iplug::igraphics::IGEditorDelegate {
    // Owned here so the UI lives exactly as long as the delegate it calls back into.
    std::unique_ptr<IGraphicsHeadless> ui;
    // Counts calls to ConstrainEditorResize, so a test can tell whether a resize was attempted at
    // all.
    int resizes = 0;

    explicit Editor(float p = 1.f) : IGEditorDelegate(0) {
        ui = std::make_unique<IGraphicsHeadless>(*this, kEditorBaseWidth, kEditorBaseHeight, kEditorFrameRate,
                                                 1.f);
        // Set after construction, so the constraint reads this scale on every later resize.
        ui->SetPlatformWindowScale(p);
    }
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
    bool ConstrainEditorResize(int& w, int& h) const override {
        // The override is const, so the count is bumped through a const_cast.
        ++const_cast<Editor*>(this)->resizes;
        return constrainEditorSize(w, h, ui->GetPlatformWindowScale());
    }
};

TEST(EditorSizeRule, ApplyEditorScaleTable) {
    struct Case {
        float p;
        float asked;
        float scale;
        int pixelWidth;  // the remembered size the resize leaves, in device pixels
    };
    // Remembered widths are points times scale times p: 1.5 at p = 1 gives 813; 5 at p = 2 is held
    // at 4, giving 542 * 4 * 2 = 4336. Small scales end at 455 / 606 = 0.7508251, the minimum
    // height's ratio, and 407 pixels wide.
    const Case cases[] = {
        {1, 1.0f, 1.0f, 542},        {1, 1.5f, 1.5f, 813},       {1, 2.0f, 2.0f, 1084},
        {1, 3.0f, 2.0f, 1084},       {1, 0.5f, 0.7508251f, 407}, {1, 0.7f, 0.7508251f, 407},
        {1, 0.75f, 0.7508251f, 407}, {2, 3.0f, 3.0f, 3252},      {2, 5.0f, 4.0f, 4336},
    };
    for (const Case& c : cases) {
        Editor editor(c.p);
        // Starting at 1.25 makes every asked scale, 1.0 included, a real change.
        editor.ui->Resize(kEditorBaseWidth, kEditorBaseHeight, 1.25f, true);  // start elsewhere
        applyEditorScaleTo(*editor.ui, c.asked);
        EXPECT_FLOAT_EQ(editor.ui->GetDrawScale(), c.scale) << "p " << c.p << ", scale " << c.asked;
        // The size in points never changes; only the draw scale does.
        EXPECT_EQ(editor.ui->Width(), 542);
        EXPECT_EQ(editor.ui->Height(), 606);
        EXPECT_EQ(editor.GetEditorWidth(), c.pixelWidth) << "p " << c.p << ", scale " << c.asked;
    }
}

TEST(EditorSizeRule, ApplyEditorScaleComputesTheSizeFirst) {
    // 1.5 at p = 1 is 813 by 909 points; 3 at p = 2 is 1626 by 1818; 5 at p = 2 is held at 2168 by 2424.
    struct Case {
        float p, s;
        int w, h;
    };
    for (Case c : {Case{1, 1.5f, 813, 909}, Case{2, 3.f, 1626, 1818}, Case{2, 5.f, 2168, 2424}}) {
        // The same rounding turns a scale into a size before the rule sees it.
        int w = static_cast<int>(std::lroundf(542 * c.s));
        int h = static_cast<int>(std::lroundf(606 * c.s));
        applyEditorSizeRule(w, h, c.p);
        EXPECT_EQ(w, c.w) << c.s;
        EXPECT_EQ(h, c.h) << c.s;
    }
}

TEST(EditorSizeRule, ConstrainTable) {
    struct Case {
        int w, h;
        float p;
        int ew, eh;
        bool acceptable;
    };
    // True only when the size passes unchanged. Otherwise the aspect is kept from the tighter
    // side: 1000 by 1000 keeps its height, and 1000 * 542 / 606 = 894.4 is rounded to 894. Zero,
    // negative and too-small sizes go to the minimum.
    const Case cases[] = {
        {542, 606, 1, 542, 606, true},      {813, 909, 1, 813, 909, true},
        {1084, 1212, 1, 1084, 1212, true},  {600, 606, 1, 542, 606, false},
        {400, 400, 1, 407, 455, false},     {2000, 2000, 1, 1084, 1212, false},
        {1000, 1000, 1, 894, 1000, false},  {2168, 2424, 2, 2168, 2424, true},
        {2168, 2424, 1, 1084, 1212, false}, {407, 455, 1, 407, 455, true},
        {0, 0, 1, 407, 455, false},         {-5, 10000, 1, 407, 455, false},
    };
    for (const Case& c : cases) {
        int w = c.w;
        int h = c.h;
        EXPECT_EQ(constrainEditorSize(w, h, c.p), c.acceptable) << c.w << " x " << c.h << " at " << c.p;
        EXPECT_EQ(w, c.ew) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.eh) << c.w << " x " << c.h;
    }
}

TEST(EditorSizeRule, ThePlatformScaleThatIsNoNumberCountsAsOne) {
    // Zero, negative and non-finite platform scales all fall back to 1.
    for (float p : {0.f, -1.f, kNaN, kInf, -kInf}) {
        EXPECT_FLOAT_EQ(usablePlatformScale(p), 1.f);
        EXPECT_EQ(editorMaximumSize(p), (std::pair<int, int>{1084, 1212}));
    }
    EXPECT_EQ(editorMaximumSize(1.5f), (std::pair<int, int>{1626, 1818}));
    // A scale of 0.5 would give 542 by 606, below the base maximum of 1084 by 1212, so that
    // maximum holds.
    EXPECT_EQ(editorMaximumSize(0.5f), (std::pair<int, int>{1084, 1212})) << "never below the base maximum";
}

TEST(EditorSizeRule, ParentWindowResize) {
    struct Case {
        float p;
        int w, h;
        int rw, rh;
        float scale;
    };
    // 700 by 900 is too tall for the aspect, so the width governs: 700 / 542 = 1.2915130, and 606
    // * 1.2915130 = 782.7 rounds to 783. At p = 2 the same pixels give half the draw scale.
    for (Case c : {Case{1, 700, 900, 700, 783, 1.2915130f}, Case{2, 700, 900, 700, 783, 0.6457565f}}) {
        Editor editor(c.p);
        auto remembered = resizeForParentWindow(*editor.ui, c.w, c.h);
        EXPECT_EQ(remembered, (std::pair<int, int>{c.rw, c.rh}));
        EXPECT_FLOAT_EQ(editor.ui->GetDrawScale(), c.scale) << c.p;
    }
}

TEST(EditorSizeRule, ParentWindowResizeWithinTheThresholdDoesNotResize) {
    Editor editor;
    editor.ui->Resize(kEditorBaseWidth, kEditorBaseHeight, 1.2915130f, true);
    int before = editor.resizes;
    auto remembered = resizeForParentWindow(*editor.ui, 700, 783);
    EXPECT_EQ(remembered, (std::pair<int, int>{700, 783}));
    EXPECT_EQ(editor.resizes, before);
    // A scale about 0.001 off the one the parent's size asks for is left alone: no constraint call
    // is made, and the scale stays.
    editor.ui->Resize(kEditorBaseWidth, kEditorBaseHeight, 1.2925f, true);  // 0.00099 above
    before = editor.resizes;
    resizeForParentWindow(*editor.ui, 700, 783);
    EXPECT_EQ(editor.resizes, before);
    EXPECT_FLOAT_EQ(editor.ui->GetDrawScale(), 1.2925f);
}

TEST(EditorScale, OpenEditorTruncatesToWholePoints) {
    Editor editor;
    applyEditorScaleTo(*editor.ui, 0.75f);
    // 542 * 0.7508251 = 406.95 points, cut to 406, so the answer is 406 / 542 rather than the
    // applied scale.
    EXPECT_FLOAT_EQ(editorScaleOf(editor.ui.get(), 0, 1.f), 406.f / 542.f);
    applyEditorScaleTo(*editor.ui, 1.5f);
    EXPECT_FLOAT_EQ(editorScaleOf(editor.ui.get(), 99, 7.f), 1.5f) << "the open editor wins";
}

TEST(EditorScale, ClosedEditorAnswersFromTheRememberedWidth) {
    // With no editor the scale is width / (542 * p): 1084 / (542 * 2) = 1. Widths of zero or below
    // give 1.
    EXPECT_FLOAT_EQ(editorScaleOf(nullptr, 1084, 2.f), 1.f);
    EXPECT_FLOAT_EQ(editorScaleOf(nullptr, 813, 1.f), 1.5f);
    EXPECT_FLOAT_EQ(editorScaleOf(nullptr, 0, 2.f), 1.f);
    EXPECT_FLOAT_EQ(editorScaleOf(nullptr, -4, 2.f), 1.f);
    EXPECT_FLOAT_EQ(editorScaleOf(nullptr, 1084, 0.f), 2.f) << "a zero platform scale counts as 1";
    EXPECT_FLOAT_EQ(editorScaleOf(nullptr, 1084, kNaN), 2.f);
}

TEST(EditorScale, InitialScaleTable) {
    struct Case {
        int w, h;
        float p;
        float scale;
    };
    // A zero or negative side gives 1, and a platform scale that is not a usable number counts as
    // 1, so 813 by 909 still gives 1.5.
    const Case cases[] = {
        {0, 0, 1, 1.f},      {1084, 1212, 2, 1.f},   {813, 909, 1, 1.5f},    {700, 783, 1, 1.2915130f},
        {813, 909, 0, 1.5f}, {813, 909, kNaN, 1.5f}, {813, 909, kInf, 1.5f}, {-813, 909, 1, 1.f},
        {813, 0, 1, 1.f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(initialEditorScale(c.w, c.h, c.p), c.scale) << c.w << " x " << c.h << " at " << c.p;
}

}  // namespace
