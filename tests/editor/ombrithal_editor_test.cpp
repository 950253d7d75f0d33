/*
 * Tests for opening and closing the headless editor, resizing it and taking snapshots, checked
 * against the plug-in's remembered editor size and platform scale. Each test builds a fresh
 * plug-in, opens the editor through the session helpers, drives one of the scale or resize entry
 * points and reads the draw scale, the remembered size or the PNG written. The editor's base size
 * is 542 by 606, and most expected scales and sizes are multiples or quotients of those two
 * numbers. Tests that open an editor close it again before the plug-in is destroyed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>

#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"
#include "plugin/ombrithal.hpp"
#include "support/test_environment.hpp"

namespace {

using iplug::igraphics::CloseEditor;
using iplug::igraphics::IColor;
using iplug::igraphics::IGraphicsHeadless;
using iplug::igraphics::OpenEditor;

std::unique_ptr<Ombrithal> makePlugin() {
    return std::make_unique<Ombrithal>(iplug::InstanceInfo{"Ombrithal_View"});
}

IGraphicsHeadless* open(Ombrithal& plug, float p = 1.f) {
    // The cast yields null when the opened editor is not headless, and the scale is then left
    // unset; callers that use the result assert on it first.
    auto* ui = dynamic_cast<IGraphicsHeadless*>(OpenEditor(plug));
    if (ui) ui->SetPlatformWindowScale(p);
    return ui;
}

// Width and height from a PNG file's header.
std::pair<uint32_t, uint32_t> pngSize(const std::filesystem::path& path) {
    // A PNG starts with an 8-byte signature and then the IHDR chunk's 4-byte length and 4-byte
    // type, so the big-endian width sits at byte 16 and the height at byte 20. A short or failed
    // read leaves the zeroed header, giving 0 by 0.
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    auto be = [&](int at) {
        return (uint32_t(header[at]) << 24) | (uint32_t(header[at + 1]) << 16) |
               (uint32_t(header[at + 2]) << 8) | uint32_t(header[at + 3]);
    };
    return {be(16), be(20)};
}

TEST(OmbrithalEditor, OpensAtScaleOneWithItsBackground) {
    auto plug = makePlugin();
    IGraphicsHeadless* ui = open(*plug);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->Width(), 542);
    EXPECT_EQ(ui->Height(), 606);
    EXPECT_EQ(ui->FPS(), 60);
    EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.f);
    EXPECT_FALSE(ui->GetLayoutOnResize());
    EXPECT_TRUE(ui->MouseOverEnabled());
    EXPECT_TRUE(ui->FontIsLoaded("Roboto-Regular"));
    EXPECT_TRUE(ui->FontIsLoaded("RobotoCondensed-Bold"));
    ui->Render();
    EXPECT_EQ(ui->PixelAtPoint(6, 300), IColor(255, 10, 10, 10));
    EXPECT_EQ(ui->PixelAtPoint(20, 545), IColor(255, 20, 20, 20)) << "the panel behind the parameters";
    EXPECT_TRUE(plug->uiOpen.load());
    CloseEditor(*plug);
    EXPECT_FALSE(plug->uiOpen.load());
}

TEST(OmbrithalEditor, ApplyEditorScaleResizesTheOpenEditorOnly) {
    auto plug = makePlugin();
    // With no editor open, the call must neither store a size (width stays 0) nor change the
    // reported scale.
    plug->applyEditorScale(1.5f);  // closed: nothing remembered, nothing changes
    EXPECT_EQ(plug->GetEditorWidth(), 0);
    EXPECT_FLOAT_EQ(plug->editorScale(), 1.f);
    IGraphicsHeadless* ui = open(*plug);
    struct Case {
        float asked, scale;
    };
    // Each case asks for a scale and expects the one drawn. At platform scale 1, 3 is held at 2,
    // and 0.7 ends at 455/606, a whole-pixel height.
    for (Case c : {Case{1.5f, 1.5f}, Case{3.f, 2.f}, Case{0.7f, 0.7508251f}, Case{1.f, 1.f}}) {
        plug->applyEditorScale(c.asked);
        EXPECT_FLOAT_EQ(ui->GetDrawScale(), c.scale) << c.asked;
    }
    plug->applyEditorScale(0.75f);
    // The reported scale is the remembered width over the base width, so asking for 0.75 gives
    // 406/542 rather than 0.75.
    EXPECT_FLOAT_EQ(plug->editorScale(), 406.f / 542.f);
    CloseEditor(*plug);
}

TEST(OmbrithalEditor, WithPlatformScaleTwoAScaleOfFourPasses) {
    auto plug = makePlugin();
    IGraphicsHeadless* ui = open(*plug, 2.f);
    plug->applyEditorScale(3.f);
    EXPECT_FLOAT_EQ(ui->GetDrawScale(), 3.f);
    // At platform scale 2 the largest scale that passes is 4, twice the limit seen at platform
    // scale 1.
    plug->applyEditorScale(5.f);
    EXPECT_FLOAT_EQ(ui->GetDrawScale(), 4.f);
    EXPECT_FLOAT_EQ(plug->platformScale(), 2.f);
    CloseEditor(*plug);
    EXPECT_FLOAT_EQ(plug->platformScale(), 1.f) << "closed: the last scale the plug-in saw";
}

TEST(OmbrithalEditor, ConstrainEditorResizeUsesThePlatformScale) {
    auto plug = makePlugin();
    int w = 2168;
    int h = 2424;
    // At platform scale 1, 2168 by 2424 is refused and cut to 1084 by 1212, twice the base size;
    // at platform scale 2 the same pixel size passes.
    EXPECT_FALSE(plug->ConstrainEditorResize(w, h));
    EXPECT_EQ(w, 1084);
    EXPECT_EQ(h, 1212);
    plug->lastPlatformScale.store(2.f);
    w = 2168;
    h = 2424;
    EXPECT_TRUE(plug->ConstrainEditorResize(w, h));
    // A NaN platform scale is read back as 1, so the resize is then judged at scale 1.
    plug->lastPlatformScale.store(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(plug->platformScale(), 1.f);
    w = 542;
    h = 606;
    EXPECT_TRUE(plug->ConstrainEditorResize(w, h)) << "every resize of the plug-in passes unchanged";
}

TEST(OmbrithalEditor, ParentWindowResize) {
    auto plug = makePlugin();
    // Before the editor is open a parent resize does nothing, not even remember a size.
    plug->OnParentWindowResize(700, 900);  // closed: nothing
    EXPECT_EQ(plug->GetEditorWidth(), 0);
    IGraphicsHeadless* ui = open(*plug, 2.f);
    plug->OnParentWindowResize(700, 900);
    EXPECT_FLOAT_EQ(plug->lastPlatformScale.load(), 2.f);
    // The 700 by 900 parent is width-limited: 700 physical pixels at platform scale 2 are 350
    // logical ones, and 350/542 = 0.6457565. The height keeps the aspect, 606 × 700/542 ≈ 783.
    EXPECT_FLOAT_EQ(ui->GetDrawScale(), 0.6457565f);
    EXPECT_EQ(plug->GetEditorWidth(), 700);
    EXPECT_EQ(plug->GetEditorHeight(), 783);
    ui->SetPlatformWindowScale(1.f);
    plug->OnParentWindowResize(700, 900);
    // At platform scale 1 the same parent gives 700/542 = 1.2915130.
    EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.2915130f);
    plug->OnParentWindowResize(700, 901);  // the same scale within the threshold: remembered, no resize
    EXPECT_EQ(plug->GetEditorHeight(), 783);
    CloseEditor(*plug);
}

TEST(OmbrithalEditor, InitialScaleComesFromTheRememberedSize) {
    struct Case {
        int w, h;
        float p, scale;
    };
    // Each case remembers a size and a platform scale and expects the opening scale: 1084 at
    // platform scale 2 is scale 1, and a platform scale of 0 is treated as 1, so 813/542 = 1.5
    // either way. A zero size reads as scale 1.
    for (Case c : {Case{0, 0, 1.f, 1.f}, Case{1084, 1212, 2.f, 1.f}, Case{813, 909, 1.f, 1.5f},
                   Case{813, 909, 0.f, 1.5f}}) {
        auto plug = makePlugin();
        plug->SetEditorSize(c.w, c.h);
        plug->lastPlatformScale.store(c.p);
        EXPECT_FLOAT_EQ(plug->editorScale(), c.w ? c.scale : 1.f);
        IGraphicsHeadless* ui = open(*plug);
        EXPECT_FLOAT_EQ(ui->GetDrawScale(), c.scale) << c.w << " x " << c.h << " at " << c.p;
        CloseEditor(*plug);
    }
}

TEST(OmbrithalEditor, ReopensAtItsLastScaleWhateverTheRememberedSizeSays) {
    auto plug = makePlugin();
    open(*plug);
    plug->applyEditorScale(1.5f);
    EXPECT_EQ(plug->GetEditorWidth(), 813) << "the remembered size follows the window";
    CloseEditor(*plug);
    EXPECT_FLOAT_EQ(plug->editorScale(), 1.5f);
    // Shrinking the remembered size while closed does not change the opening scale; the scale from
    // the last session wins.
    plug->SetEditorSize(542, 606);
    IGraphicsHeadless* ui = open(*plug);
    EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.5f);
    CloseEditor(*plug);
}

TEST(OmbrithalEditor, WithoutADisplayTheHostGetsAWindowlessEditor) {
    auto plug = makePlugin();
    // A null parent stands for having no display; the host still gets a non-null handle and a
    // headless UI, which closing removes.
    void* opened = plug->OpenWindow(nullptr);
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(dynamic_cast<IGraphicsHeadless*>(plug->GetUI()), nullptr);
    plug->CloseWindow();
    EXPECT_EQ(plug->GetUI(), nullptr);
}

TEST(OmbrithalEditor, SnapshotDrawsAtTheScaleAndLeavesNoTrace) {
    auto folder = ombrithal::testing::freshFolder("snapshot");
    auto plug = makePlugin();
    plug->SetEditorSize(813, 909);
    // Snapshots render at the requested scale alone, ignoring the remembered 813 by 909, and must
    // leave the remembered size, the last editor record and the UI as they were.
    ASSERT_TRUE(plug->SnapshotEditor((folder / "one.png").c_str(), 1.f));
    EXPECT_EQ(pngSize(folder / "one.png"), (std::pair<uint32_t, uint32_t>{542, 606}));
    ASSERT_TRUE(plug->SnapshotEditor((folder / "two.png").c_str(), 2.f));
    EXPECT_EQ(pngSize(folder / "two.png"), (std::pair<uint32_t, uint32_t>{1084, 1212}));
    EXPECT_EQ(plug->GetEditorWidth(), 813);
    EXPECT_EQ(plug->GetEditorHeight(), 909);
    EXPECT_EQ(plug->GetLastEditor().width, 0);
    EXPECT_EQ(plug->GetUI(), nullptr);

    // Snapshotting fails for a path in a folder that does not exist, for a null path, and while
    // the editor is open.
    EXPECT_FALSE(plug->SnapshotEditor((folder / "missing" / "x.png").c_str(), 1.f));
    EXPECT_FALSE(plug->SnapshotEditor(nullptr, 1.f));
    open(*plug);
    EXPECT_FALSE(plug->SnapshotEditor((folder / "open.png").c_str(), 1.f)) << "not while the editor is open";
    CloseEditor(*plug);
}

}  // namespace
