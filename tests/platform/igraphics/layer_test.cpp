/*
 * Checks that a control which paints into a layer and then puts that layer on screen gives the
 * same pixels as one painting straight to the screen. LayeredPainter repaints its callback into a
 * layer only when CheckLayer reports the layer stale, and counts those repaints in layerDraws so a
 * test can tell a reused layer from a repainted one. The Layers fixture builds a headless editor,
 * and Attach adds a solid background and one LayeredPainter. Tests then call Render and read
 * pixels back to cover invalidation, scale changes, blending, nesting, recording outside a frame,
 * oversized layers and teardown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "graphics_fixtures.hpp"

namespace {

using namespace igraphics_test;

// Opaque background shared by every editor here, so any pixel the layer leaves uncovered compares
// equal to it.
const IColor kBackground(255, 10, 10, 10);

// Keeps what it paints in a layer, painted again only when the layer is stale.
class LayeredPainter : public IControl {
  public:
    LayeredPainter(const IRECT& bounds, std::function<void(IGraphics&)> paint)
        : IControl(bounds), paint(std::move(paint)) {}

    void Draw(IGraphics& g) override {
        // A null or stale layer fails CheckLayer, so the first frame and any frame after an
        // invalidation or scale change repaint; otherwise the stored picture is reused.
        if (!g.CheckLayer(mLayer)) {
            g.StartLayer(mRECT);
            paint(g);
            // EndLayer returns null when no layer is open, as a test below checks.
            mLayer = g.EndLayer();
            ++layerDraws;
        }
        // With show false the layer is still painted but not composited, which lets a test prove
        // its content reaches the screen only through DrawLayer.
        if (show) g.DrawLayer(mLayer, &blend);
    }

    std::function<void(IGraphics&)> paint;
    ILayerPtr mLayer;
    // Counts repaints of the layer, not frames rendered.
    int layerDraws = 0;
    bool show = true;
    // Passed to DrawLayer, so it fades the finished layer rather than each shape inside it.
    IBlend blend;
};

// Draws straight to the screen.
class Painter : public IControl {
  public:
    Painter(const IRECT& bounds, std::function<void(IGraphics&)> paint)
        : IControl(bounds), paint(std::move(paint)) {}
    void Draw(IGraphics& g) override { paint(g); }
    std::function<void(IGraphics&)> paint;
};

// Translucent and antialiased: a layer must put on screen what drawing directly would.
void Scene(IGraphics& g) {
    g.FillRect(IColor(120, 200, 30, 40), IRECT(10.3f, 10.6f, 60.2f, 50.1f));
    g.FillCircle(IColor(200, 0, 128, 255), 40.5f, 40.5f, 17.3f);
    g.PathClear();
    g.PathMoveTo(12, 70);
    // Zigzag of 39 segments, 2.1 apart in x and alternating between y 60 and 75, giving many
    // antialiased diagonal edges.
    for (int i = 1; i < 40; ++i) g.PathLineTo(12.f + 2.1f * i, i % 2 ? 60.f : 75.f);
    g.PathStroke(IPattern(IColor(90, 250, 250, 250)), 1.8f,
                 IStrokeOptions{10.f, ELineCap::Butt, ELineJoin::Round});
}

// Walks the size of a and keeps the largest absolute difference of any channel, so identical
// images give 0.
int LargestDifference(IGraphicsHeadless& a, IGraphicsHeadless& b) {
    int largest = 0;
    for (int y = 0; y < a.ImageHeight(); ++y)
        for (int x = 0; x < a.ImageWidth(); ++x) {
            const IColor p = a.PixelAt(x, y);
            const IColor q = b.PixelAt(x, y);
            largest = std::max({largest, std::abs(p.A - q.A), std::abs(p.R - q.R), std::abs(p.G - q.G),
                                std::abs(p.B - q.B)});
        }
    return largest;
}

struct Layers : ::testing::Test {
    HostLog host;
    std::unique_ptr<IGraphicsHeadless> ui = MakeEditor(host);
    LayeredPainter* layered = nullptr;

    // By default Scene fills a 95 by 85 control whose top left corner is at (5, 5).
    void Attach(std::function<void(IGraphics&)> paint = Scene, const IRECT& bounds = IRECT(5, 5, 100, 90)) {
        ui->AttachPanelBackground(IPattern(kBackground));
        layered = new LayeredPainter(bounds, std::move(paint));
        ui->AttachControl(layered);
    }
};

TEST_F(Layers, ALayerOnScreenLooksAsDrawingDirectlyAtEveryScale) {
    for (float scale : {1.f, 1.5f, 2.f}) {
        SCOPED_TRACE(scale);
        HostLog directHost;
        std::unique_ptr<IGraphicsHeadless> direct = MakeEditor(directHost, scale);
        direct->AttachPanelBackground(IPattern(kBackground));
        direct->AttachControl(new Painter(IRECT(5, 5, 100, 90), Scene));
        direct->Render();

        // Replacing ui destroys the previous editor and its control, so each scale starts with a
        // fresh layer.
        ui = MakeEditor(host, scale);
        Attach();
        ui->Render();
        ui->Render();  // the second frame reuses the layer
        // One repaint over two frames proves the layer was reused.
        EXPECT_EQ(layered->layerDraws, 1);
        EXPECT_LE(LargestDifference(*ui, *direct), 4);  // rounding of the two compositing steps
        // This point lies inside the translucent rectangle, away from its edges and the circle, so
        // no antialiasing is involved and it must match exactly.
        EXPECT_EQ(ui->PixelAtPoint(30, 20), direct->PixelAtPoint(30, 20));
    }
}

TEST_F(Layers, WhatALayerDrawsReachesTheScreenOnlyThroughDrawLayer) {
    Attach([](IGraphics& g) { g.FillRect(IColor(255, 255, 0, 0), IRECT(10, 10, 50, 50)); });
    layered->show = false;
    ui->Render();
    // The layer was painted during this frame but, being hidden, left the background untouched.
    EXPECT_EQ(ui->PixelAtPoint(30, 30), kBackground);
    layered->show = true;
    ui->Render();
    EXPECT_EQ(ui->PixelAtPoint(30, 30), IColor(255, 255, 0, 0));
    // The second frame reused the layer painted while hidden.
    EXPECT_EQ(layered->layerDraws, 1);
}

TEST_F(Layers, ALayerIsDrawnAgainWhenInvalidatedOrWhenTheScaleChanges) {
    IColor colour(255, 255, 0, 0);
    Attach([&colour](IGraphics& g) { g.FillRect(colour, IRECT(10, 10, 20, 20)); });
    EXPECT_FALSE(ui->CheckLayer(layered->mLayer));  // none yet
    ui->Render();
    ui->Render();
    EXPECT_EQ(layered->layerDraws, 1);
    EXPECT_FALSE(ui->CheckLayer(layered->mLayer));  // outside a frame nothing can be put on screen

    colour = IColor(255, 0, 0, 255);
    ui->Render();
    EXPECT_EQ(ui->PixelAtPoint(15, 15), IColor(255, 255, 0, 0));  // still the picture it holds
    // InvalidateLayer is static and works from the layer pointer alone.
    IGraphics::InvalidateLayer(layered->mLayer);
    ui->Render();
    EXPECT_EQ(layered->layerDraws, 2);
    EXPECT_EQ(ui->PixelAtPoint(15, 15), colour);

    // At twice the scale the layer is drawn again on the new pixel grid: a sharp edge, not a stretched one.
    ui->Resize(542, 606, 2.f, true);
    ui->Render();
    EXPECT_EQ(layered->layerDraws, 3);
    // At scale 2 the square from 10 to 20 points covers pixels 20 through 39, so pixel 39 is
    // inside while 19 and 40 are outside.
    EXPECT_EQ(ui->PixelAt(20, 20), colour);
    EXPECT_EQ(ui->PixelAt(39, 39), colour);
    EXPECT_EQ(ui->PixelAt(40, 40), kBackground);
    EXPECT_EQ(ui->PixelAt(19, 19), kBackground);
    // A change of window scale on its own also makes the layer stale.
    ui->SetPlatformWindowScale(1.5f);
    ui->Render();
    EXPECT_EQ(layered->layerDraws, 4);
    IGraphics::InvalidateLayer(nullptr);  // nothing to do
}

TEST_F(Layers, TheBlendFadesTheLayerAsAWhole) {
    Attach([](IGraphics& g) {
        g.FillRect(IColor(255, 250, 250, 250), IRECT(10, 10, 50, 50));
        g.FillRect(IColor(255, 250, 250, 250), IRECT(30, 30, 70, 70));  // overlaps: no double weight
    });
    layered->blend = IBlend(EBlend::Default, 0.5f);
    ui->Render();
    const IColor single = ui->PixelAtPoint(20, 20);
    EXPECT_NEAR(single.R, 130, 2);  // half of 250 over 10
    // The overlap has the same colour as a single rectangle, because both fills land opaquely in
    // the layer before the whole layer is faded.
    EXPECT_EQ(ui->PixelAtPoint(40, 40), single);
}

TEST_F(Layers, LayersNestAndAreRecordedOutsideAFrame) {
    Attach([](IGraphics& g) {
        g.FillRect(IColor(255, 0, 255, 0), IRECT(10, 10, 50, 50));
        // A second layer opened while the outer one is still open.
        g.StartLayer(IRECT(20, 20, 40, 40));
        g.FillRect(IColor(255, 0, 0, 255), IRECT(20, 20, 40, 40));
        ILayerPtr inner = g.EndLayer();
        g.DrawLayer(inner);
    });
    ui->Render();
    EXPECT_EQ(ui->PixelAtPoint(15, 15), IColor(255, 0, 255, 0));
    EXPECT_EQ(ui->PixelAtPoint(30, 30), IColor(255, 0, 0, 255));

    std::vector<DrawCall> calls;
    ui->SetDrawRecorder(&calls);
    layered->Draw(*ui);  // outside a frame: every call is recorded, nothing drawn
    ui->SetDrawRecorder(nullptr);
    std::vector<std::string> ops;
    for (const DrawCall& c : calls) ops.push_back(c.op);
    // Layer starts and ends are not recorded: this is the two fills, then the inner DrawLayer,
    // then the outer one from LayeredPainter.
    EXPECT_EQ(ops, (std::vector<std::string>{"FillRect", "FillRect", "DrawLayer", "DrawLayer"}));
    // The last call is the outer DrawLayer, recorded with the control's bounds.
    EXPECT_EQ(calls.back().bounds, IRECT(5, 5, 100, 90));
    EXPECT_EQ(ui->EndLayer(), nullptr);  // no layer open
}

TEST_F(Layers, ALayerTooLargeForAnImageDrawsStraightToTheScreen) {
    Attach([](IGraphics& g) { g.FillRect(IColor(255, 255, 0, 0), IRECT(10, 10, 50, 50)); },
           IRECT(0, 0, 40000, 90));
    ui->Render();
    ui->Render();
    EXPECT_EQ(ui->PixelAtPoint(30, 30), IColor(255, 255, 0, 0));
    EXPECT_EQ(layered->layerDraws, 2);  // never good, so drawn at every frame
    // Only the painted square shows; (60, 60) lies outside it.
    EXPECT_EQ(ui->PixelAtPoint(60, 60), kBackground);
}

TEST_F(Layers, ALayerGoesWithItsControlWhenTheEditorCloses) {
    Attach();
    ui->Render();
    // The controls, each holding a layer, are removed before the editor is destroyed.
    ui->RemoveAllControls();
    ui.reset();  // under ASan a surface left behind shows as a leak
}

}  // namespace
