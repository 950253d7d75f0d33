/*
 * Exercises the headless graphics backend by reading back rendered pixels and recorded draw calls.
 * Tests cover the primitives, blend weights, draw and platform scaling, arc orientation, PNG
 * output, font loading and measuring, malformed text, SVG loading, stock controls, caption text
 * and partial redraw. The fixture builds an editor that reports to a HostLog. Paint attaches a
 * dark background, then a full-size control that runs the test's callable, then renders one frame.
 * The redraw test compares a frame assembled from partial ticks with a whole frame, pixel by
 * pixel, through Pixels.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "graphics_fixtures.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "support/test_environment.hpp"

namespace {

using namespace igraphics_test;

// Draws whatever the test hands it.
class Painter : public IControl {
  public:
    // The bounds, 542 by 606, are the same size the scale tests resize the editor to, so the
    // callable can draw anywhere on the panel.
    explicit Painter(std::function<void(IGraphics&)> paint)
        : IControl(IRECT(0, 0, 542, 606)), paint(std::move(paint)) {}
    void Draw(IGraphics& g) override { paint(g); }
    std::function<void(IGraphics&)> paint;
};

struct DrawingTest : ::testing::Test {
    HostLog host;
    std::unique_ptr<IGraphicsHeadless> ui = MakeEditor(host);

    // The background is attached before the painter, so it draws first; its (10,10,10) is the
    // colour the probes expect wherever nothing else was painted.
    void Paint(std::function<void(IGraphics&)> paint) {
        ui->AttachPanelBackground(IPattern(IColor(255, 10, 10, 10)));
        ui->AttachControl(new Painter(std::move(paint)));
        ui->Render();
    }
};

TEST_F(DrawingTest, PrimitivesLandWhereAndInTheColourAsked) {
    Paint([](IGraphics& g) {
        g.FillRect(IColor(255, 200, 30, 40), IRECT(10, 10, 50, 50));
        g.FillCircle(IColor(255, 0, 128, 255), 100, 100, 20);
        g.FillTriangle(IColor(255, 255, 255, 0), 200, 200, 260, 200, 200, 260);
        g.FillRoundRect(IColor(255, 0, 255, 0), IRECT(300, 10, 400, 60), 10);
        g.DrawLine(IColor(255, 255, 0, 255), 10, 300, 200, 300, nullptr, 4);
        g.PathClear();
        g.PathMoveTo(400, 400);
        g.PathLineTo(500, 400);
        g.PathLineTo(450, 480);
        g.PathClose();
        g.PathFill(IPattern(IColor(255, 1, 2, 3)));
    });
    struct Probe {
        float x, y;
        IColor expected;
    };
    // (250,250) lies outside the triangle, whose long edge is x + y = 460, since 250 + 250 = 500.
    // (301,11) is the round rect's corner, cut away by the radius-10 rounding. (5,5) is clear of
    // every shape.
    const Probe probes[] = {
        {30, 30, IColor(255, 200, 30, 40)},   {100, 100, IColor(255, 0, 128, 255)},
        {210, 210, IColor(255, 255, 255, 0)}, {250, 250, IColor(255, 10, 10, 10)},
        {350, 35, IColor(255, 0, 255, 0)},    {301, 11, IColor(255, 10, 10, 10)},
        {100, 300, IColor(255, 255, 0, 255)}, {450, 420, IColor(255, 1, 2, 3)},
        {5, 5, IColor(255, 10, 10, 10)},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(ui->PixelAtPoint(p.x, p.y), p.expected) << "at " << p.x << ", " << p.y;
}

TEST_F(DrawingTest, BlendWeightMultipliesAlphaOfEveryCall) {
    const IBlend half(EBlend::Default, 0.5f);
    Paint([&](IGraphics& g) {
        g.FillRect(COLOR_WHITE, IRECT(0, 0, 50, 50), &half);
        g.FillCircle(COLOR_WHITE, 100, 100, 20, &half);
        g.FillRoundRect(IColor(128, 255, 255, 255), IRECT(200, 0, 260, 50), 5, &half);
        g.FillEllipse(COLOR_WHITE, IRECT(300, 0, 360, 50), &half);
        g.FillTriangle(COLOR_WHITE, 400, 0, 460, 0, 400, 60, &half);
    });
    // White at weight 0.5 over (10,10,10): about 132; a quarter (alpha 128 at 0.5) over it: about 71.
    EXPECT_NEAR(ui->PixelAtPoint(25, 25).R, 132, 2);
    EXPECT_NEAR(ui->PixelAtPoint(100, 100).R, 132, 2);
    // Alpha 128 times weight 0.5 covers about a quarter: 10 + 0.25 × 245 ≈ 71, against 10 + 0.5 ×
    // 245 ≈ 132 for opaque white at half weight.
    EXPECT_NEAR(ui->PixelAtPoint(230, 25).R, 71, 2);
    EXPECT_NEAR(ui->PixelAtPoint(330, 25).R, 132, 2);
    EXPECT_NEAR(ui->PixelAtPoint(410, 10).R, 132, 2);
}

TEST_F(DrawingTest, ScaleTwoDoublesThePixelsNotTheLayout) {
    // Layout stays 542 by 606 at scale 2, so the image is 1084 by 1212 and the 10–20 rect covers
    // pixels 20 through 39.
    ui->Resize(542, 606, 2.f, true);
    Paint([](IGraphics& g) { g.FillRect(IColor(255, 255, 0, 0), IRECT(10, 10, 20, 20)); });
    EXPECT_EQ(ui->ImageWidth(), 1084);
    EXPECT_EQ(ui->ImageHeight(), 1212);
    EXPECT_EQ(ui->PixelAt(20, 20), IColor(255, 255, 0, 0));
    EXPECT_EQ(ui->PixelAt(39, 39), IColor(255, 255, 0, 0));
    EXPECT_EQ(ui->PixelAt(40, 40), IColor(255, 10, 10, 10));
    EXPECT_EQ(ui->PixelAt(19, 19), IColor(255, 10, 10, 10));
}

TEST_F(DrawingTest, PlatformScaleMultipliesWithTheDrawScale) {
    ui->SetPlatformWindowScale(2.f);
    // Platform scale 2 times draw scale 1.5 gives 3, so 542 × 3 = 1626 and 606 × 3 = 1818; the
    // host is told the same pixel size.
    ui->Resize(542, 606, 1.5f, true);
    ui->Render();
    EXPECT_EQ(ui->ImageWidth(), 1626);
    EXPECT_EQ(ui->ImageHeight(), 1818);
    EXPECT_EQ(host.GetEditorWidth(), 1626);
    EXPECT_EQ(host.GetEditorHeight(), 1818);
}

TEST_F(DrawingTest, ArcAnglesStartUpAndTurnClockwise) {
    // A thick quarter arc from 0 to 90 degrees covers the top-right quadrant only.
    Paint([](IGraphics& g) { g.DrawArc(COLOR_WHITE, 200, 200, 50, 0, 90, nullptr, 10); });
    // Radius 50 and thickness 10: each probe lies about 50 from the centre, on the stroke, e.g.
    // √(35² + 35²) ≈ 49.5.
    EXPECT_EQ(ui->PixelAtPoint(200 + 35, 200 - 35), COLOR_WHITE);  // 45 degrees: up and right
    EXPECT_EQ(ui->PixelAtPoint(205, 150), COLOR_WHITE);            // just right of straight up
    EXPECT_EQ(ui->PixelAtPoint(250, 195), COLOR_WHITE);            // just above straight right
    EXPECT_NE(ui->PixelAtPoint(200 - 35, 200 - 35), COLOR_WHITE);  // up-left
    EXPECT_NE(ui->PixelAtPoint(200 + 35, 200 + 35), COLOR_WHITE);  // down-right
}

TEST_F(DrawingTest, RecorderSeesEveryCallWithItsWeight) {
    std::vector<DrawCall> calls;
    ui->SetDrawRecorder(&calls);
    const IBlend dim(EBlend::Default, 0.35f);
    Paint([&](IGraphics& g) {
        g.DrawRoundRect(IColor(255, 1, 2, 3), IRECT(1, 2, 3, 4), 2, &dim, 1.5f);
        g.DrawText(IText(12), "hi", IRECT(0, 0, 50, 20));
    });
    // The recorder logs the panel background's FillRect first, before the painter's two calls.
    ASSERT_EQ(calls.size(), 3u);  // background, round rect, text
    EXPECT_EQ(calls[0].op, "FillRect");
    EXPECT_EQ(calls[1].op, "DrawRoundRect");
    // The blend weight and stroke thickness are recorded as passed, not folded into the colour.
    EXPECT_FLOAT_EQ(calls[1].weight, 0.35f);
    EXPECT_EQ(calls[1].bounds, IRECT(1, 2, 3, 4));
    EXPECT_FLOAT_EQ(calls[1].thickness, 1.5f);
    EXPECT_EQ(calls[2].op, "DrawText");
    EXPECT_EQ(calls[2].text, "hi");
}

TEST_F(DrawingTest, PngIsTheSameImageEveryTime) {
    auto folder = ombrithal::testing::freshFolder("png");
    ui->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
    Paint([](IGraphics& g) {
        g.FillCircle(COLOR_WHITE, 50, 50, 30);
        g.DrawText(IText(14, COLOR_WHITE, "Roboto-Regular"), "Ombrithal 1.1.0", IRECT(0, 100, 300, 130));
    });
    // Writes, renders the same controls again, then writes again; byte-equal files show that both
    // drawing and encoding are deterministic. The size floor rules out an empty image.
    ASSERT_TRUE(ui->WritePNG((folder / "a.png").string()));
    ui->Render();
    ASSERT_TRUE(ui->WritePNG((folder / "b.png").string()));
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string a = read(folder / "a.png");
    EXPECT_GT(a.size(), 1000u);
    EXPECT_EQ(a, read(folder / "b.png"));
}

// ---- Fonts, text and SVG ----

TEST_F(DrawingTest, BundledFontsLoadAndMeasureTheSameEveryTime) {
    ASSERT_TRUE(ui->LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    ASSERT_TRUE(ui->LoadFont("RobotoCondensed-Bold", "RobotoCondensed-Bold.ttf"));
    // Loading a face under a name already loaded still reports success.
    EXPECT_TRUE(ui->LoadFont("Roboto-Regular", "Roboto-Regular.ttf")) << "loading again is harmless";
    const IText regular(12, COLOR_WHITE, "Roboto-Regular");
    const IText condensed(12, COLOR_WHITE, "RobotoCondensed-Bold");
    IRECT box;
    float width = ui->MeasureText(regular, "OMBRITHAL", box);
    EXPECT_GT(width, 40.f);
    EXPECT_LT(width, 90.f);
    // The measured box's width equals the returned width.
    EXPECT_FLOAT_EQ(box.W(), width);
    for (int i = 0; i < 3; ++i) {
        IRECT again;
        EXPECT_EQ(ui->MeasureText(regular, "OMBRITHAL", again), width);
    }
    IRECT other;
    EXPECT_NE(ui->MeasureText(condensed, "OMBRITHAL", other), width) << "the two faces differ";
    IRECT bigger;
    // Doubling the size from 12 to 24 doubles the width to within half a unit.
    EXPECT_NEAR(ui->MeasureText(regular.WithSize(24), "OMBRITHAL", bigger), 2 * width, 0.5f);
    // Another editor in the same process measures alike.
    HostLog otherHost;
    // The second editor draws at scale 2 yet measures the same width, so measuring is in layout
    // units and independent of the draw scale.
    auto second = MakeEditor(otherHost, 2.f);
    ASSERT_TRUE(second->LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    IRECT secondBox;
    EXPECT_EQ(second->MeasureText(regular, "OMBRITHAL", secondBox), width);
}

TEST_F(DrawingTest, MeasuredBoxFollowsTheAlignmentInsideGivenBounds) {
    ASSERT_TRUE(ui->LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    IText text(12, COLOR_WHITE, "Roboto-Regular", EAlign::Far);
    IRECT box(0, 0, 200, 20);
    // The box passed in is rewritten: with Far alignment it keeps its right edge at 200 and
    // shrinks leftward to the text's width.
    float width = ui->MeasureText(text, "abc", box);
    EXPECT_FLOAT_EQ(box.R, 200.f);
    EXPECT_FLOAT_EQ(box.L, 200.f - width);
}

TEST_F(DrawingTest, TextThatIsNotUtf8StopsNeitherMeasuringNorDrawing) {
    ASSERT_TRUE(ui->LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    const IText text(30, COLOR_WHITE, "Roboto-Regular");
    IRECT box;
    // The reference width; measuring it again after each malformed string must give the same
    // value, so nothing from the bad input carries over.
    const float good = ui->MeasureText(text, "WWWW", box);
    // A stray continuation byte, a cut sequence, an overlong form, a surrogate: one replacement character
    // each.
    for (const char* bad : {"\x80", "\xE2\x80", "\xC0\xAF", "\xED\xA0\x80"}) {
        IRECT b;
        EXPECT_GT(ui->MeasureText(text, bad, b), 0.f) << "measured as replacement characters";
        IRECT again;
        EXPECT_EQ(ui->MeasureText(text, "WWWW", again), good) << "measuring goes on after it";
    }
    Paint([&](IGraphics& g) {
        g.DrawText(text, "\xFF\xFE", IRECT(0, 0, 200, 60));
        g.DrawText(text, "WWWW", IRECT(0, 60, 200, 120));
    });
    // Row 90 is the middle of the second text box (60 to 120), so lit pixels there come from the
    // text drawn after the malformed one.
    int lit = 0;
    for (int x = 0; x < 200; ++x)
        if (ui->PixelAtPoint(static_cast<float>(x), 90).R > 128) ++lit;
    EXPECT_GT(lit, 5) << "the text after it is drawn";
}

TEST_F(DrawingTest, MissingFontIsRefusedAndTextStillDraws) {
    // A missing file fails to load and leaves no face registered under the name.
    EXPECT_FALSE(ui->LoadFont("Nope", "no-such-font.ttf"));
    EXPECT_FALSE(ui->FontIsLoaded("Nope"));
    Paint([](IGraphics& g) { g.DrawText(IText(30, COLOR_WHITE, "Nope"), "WWWW", IRECT(0, 0, 200, 60)); });
    int lit = 0;
    for (int x = 0; x < 200; ++x)
        if (ui->PixelAtPoint(static_cast<float>(x), 30).R > 128) ++lit;
    EXPECT_GT(lit, 5) << "a default face stands in";
}

TEST_F(DrawingTest, TextIsDrawnInItsColourAndAlignment) {
    ASSERT_TRUE(ui->LoadFont("RobotoCondensed-Bold", "RobotoCondensed-Bold.ttf"));
    Paint([](IGraphics& g) {
        IText text(40, IColor(255, 255, 0, 0), "RobotoCondensed-Bold", EAlign::Far);
        g.DrawText(text, "I", IRECT(0, 0, 300, 100));
    });
    // Right-aligned: the stroke is near the right edge, nothing on the left; the glyph sits on the middle
    // line.
    int leftLit = 0;
    int rightLit = 0;
    for (int x = 0; x < 300; ++x) {
        IColor c = ui->PixelAtPoint(static_cast<float>(x), 50);
        // Counts strongly red pixels on row 50, the box's middle, splitting them into the left and
        // right halves of the 300-wide box.
        if (c.R > 200 && c.G < 50) (x < 150 ? leftLit : rightLit)++;
    }
    EXPECT_EQ(leftLit, 0);
    EXPECT_GT(rightLit, 3);
}

TEST_F(DrawingTest, LogoLoadsWithItsSizeAndDraws) {
    // Loaded in px units at 72 per inch; the test expects a height of 40 and a width over three
    // times that.
    ISVG logo = ui->LoadSVG("ombrithal-lockup.svg", "px", 72);
    ASSERT_TRUE(logo.IsValid());
    EXPECT_GT(logo.W(), logo.H() * 3.f);
    EXPECT_FLOAT_EQ(logo.H(), 40.f);
    Paint([&](IGraphics& g) { g.DrawSVG(logo, IRECT(0, 0, logo.W(), logo.H())); });
    int lit = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < static_cast<int>(logo.W()); ++x)
            if (ui->PixelAtPoint(static_cast<float>(x), static_cast<float>(y)).G > 150) ++lit;
    EXPECT_GT(lit, 300);
}

TEST_F(DrawingTest, MissingOrBrokenSvgIsEmpty) {
    EXPECT_FALSE(ui->LoadSVG("no-such.svg").IsValid());
    auto folder = ombrithal::testing::freshFolder("svg");
    // Markup cut off mid-path must load as invalid, just as plain text and a missing file do.
    std::ofstream(folder / "broken.svg") << "<svg xmlns='http://www.w3.org/2000/svg'><path d='M0 0L";
    EXPECT_FALSE(ui->LoadSVG((folder / "broken.svg").c_str()).IsValid());
    std::ofstream(folder / "not.svg") << "hello";
    EXPECT_FALSE(ui->LoadSVG((folder / "not.svg").c_str()).IsValid());
    // A default-constructed ISVG is invalid; drawing it must not fail.
    Paint([](IGraphics& g) { g.DrawSVG(ISVG(), IRECT(0, 0, 10, 10)); });  // drawing nothing is harmless
}

// ---- Stock controls ----

TEST_F(DrawingTest, StockControlsDrawWithTheirBlend) {
    ui->AttachPanelBackground(IPattern(IColor(255, 10, 10, 10)));
    auto* panel = ui->AttachControl(new IPanelControl(IRECT(0, 0, 100, 100), IColor(255, 255, 255, 255)));
    ui->AttachControl(new ITextControl(IRECT(100, 0, 200, 100), "x"));
    // The blend is set after attaching and before rendering; white at weight 0.5 over the dark
    // panel gives about 132, as in the blend test.
    panel->SetBlend(IBlend(EBlend::Default, 0.5f));
    ui->Render();
    EXPECT_NEAR(ui->PixelAtPoint(50, 50).R, 132, 2);
    // (190,5) lies inside the text control's bounds, so the panel colour there shows the control
    // paints no fill behind its text.
    EXPECT_EQ(ui->PixelAtPoint(190, 5), IColor(255, 10, 10, 10))
        << "text controls have no background by default";
}

TEST_F(DrawingTest, TextControlMarksItselfDirtyOnlyOnChange) {
    auto* text = static_cast<ITextControl*>(ui->AttachControl(new ITextControl(IRECT(0, 0, 100, 20), "a")));
    // A tick draws the control and clears its dirty flag; setting the same string keeps it clean,
    // and only a different one dirties it.
    ui->Tick();
    EXPECT_FALSE(text->IsDirty());
    text->SetStr("a");
    EXPECT_FALSE(text->IsDirty());
    text->SetStr("b");
    EXPECT_TRUE(text->IsDirty());
    EXPECT_STREQ(text->GetStr(), "b");
}

TEST_F(DrawingTest, CaptionShowsTheParameterWithItsUnit) {
    // The last argument chooses whether the unit is shown: the first caption shows parameter 0
    // with its unit, the second shows parameter 2 without.
    ui->AttachControl(new ICaptionControl(IRECT(0, 0, 100, 20), 0, IText(12), COLOR_TRANSPARENT, true));
    ui->AttachControl(new ICaptionControl(IRECT(0, 20, 100, 40), 2, IText(12), COLOR_TRANSPARENT, false));
    host.SendParameterValueFromUI(0, host.GetParam(0)->ToNormalized(-3.5));
    host.GetParam(2)->Set(1);
    std::vector<DrawCall> calls;
    ui->SetDrawRecorder(&calls);
    // Controls 0 and 1 are the two captions; each is handed its parameter's normalized value, the
    // way the editor updates them from the plug-in.
    ui->GetControl(0)->SetValueFromDelegate(host.GetParam(0)->GetNormalized());
    ui->GetControl(1)->SetValueFromDelegate(host.GetParam(2)->GetNormalized());
    ui->Render();
    std::vector<std::string> texts;
    for (const DrawCall& c : calls)
        if (c.op == "DrawText") texts.push_back(c.text);
    ASSERT_EQ(texts.size(), 2u);
    // The expected text is built from the parameter's own display string, so it holds whatever
    // formatting the parameter applies.
    EXPECT_EQ(texts[0], host.GetParam(0)->GetDisplayString(-3.5) + " dB");
    EXPECT_EQ(texts[1], "Square");
}

TEST_F(DrawingTest, CaptionShowsANamedValueWithoutTheUnit) {
    iplug::IParam* gain = host.GetParam(0);
    // A display text set for the minimum replaces the number, and the unit is then left off.
    gain->SetDisplayText(gain->GetMin(), "Off");
    ui->AttachControl(new ICaptionControl(IRECT(0, 0, 100, 20), 0, IText(12), COLOR_TRANSPARENT, true));
    std::vector<DrawCall> calls;
    ui->SetDrawRecorder(&calls);
    for (const auto& [value, shown] : {std::pair{gain->GetMin(), std::string("Off")},
                                       std::pair{-3.5, gain->GetDisplayString(-3.5) + " dB"}}) {
        calls.clear();
        // The recorder is cleared before each value, so each pass must find exactly one DrawText
        // with the expected text.
        ui->GetControl(0)->SetValueFromDelegate(gain->ToNormalized(value));
        ui->Render();
        std::vector<std::string> texts;
        for (const DrawCall& c : calls)
            if (c.op == "DrawText") texts.push_back(c.text);
        EXPECT_EQ(texts, std::vector<std::string>{shown}) << value;
    }
}

}  // namespace

// ---- Redraw ----

std::vector<IColor> Pixels(const IGraphicsHeadless& ui) {
    // Pixels are read row by row in image pixels, not layout units, so two frames compare point
    // for point.
    std::vector<IColor> pixels;
    for (int y = 0; y < ui.ImageHeight(); ++y)
        for (int x = 0; x < ui.ImageWidth(); ++x) pixels.push_back(ui.PixelAt(x, y));
    return pixels;
}

// A tick repaints only the controls that reach into what changed, and the image it leaves is the image a
// whole frame draws (at a scale that puts edges between pixels).
TEST(Redraw, ATickDrawsOnlyWhatChangedYetLeavesTheWholeFramesImage) {
    HostLog host;
    // At scale 1.5 the fractional bounds land between pixels, e.g. 20.3 × 1.5 = 30.45, so a
    // partial redraw must blend edge pixels as a whole frame would.
    auto ui = MakeEditor(host, 1.5f);
    ui->AttachPanelBackground(IPattern(IColor(255, 10, 10, 10)));
    ui->AttachControl(new IPanelControl(IRECT(10, 10, 300, 300), IColor(255, 20, 20, 20)));
    auto* changing = static_cast<ProbeControl*>(ui->AttachControl(
        new ProbeControl(IRECT(20.3f, 20.3f, 60.7f, 60.7f), kNoParameter, IColor(255, 200, 0, 0))));
    auto* overlapping =
        static_cast<ProbeControl*>(ui->AttachControl(new ProbeControl(IRECT(50, 50, 90, 90))));
    auto* far = static_cast<ProbeControl*>(ui->AttachControl(new ProbeControl(IRECT(400, 400, 440, 440))));
    // The first tick draws every control, so each starts with one draw.
    ui->Tick();
    ASSERT_EQ(far->draws, 1);

    // Half-transparent green lets what lies under it show through, so the panel beneath must be
    // redrawn along with the changed control.
    changing->colour = IColor(128, 0, 200, 0);
    changing->SetDirty(false);
    std::vector<DrawCall> calls;
    ui->SetDrawRecorder(&calls);
    ui->Tick();
    ui->SetDrawRecorder(nullptr);
    EXPECT_EQ(changing->draws, 2);
    EXPECT_EQ(overlapping->draws, 2) << "it lies over the changed area";
    EXPECT_EQ(far->draws, 1);
    EXPECT_EQ(ui->ControlsDrawnLastFrame(), 3);  // the panel under it, the control and the one over it
    EXPECT_FALSE(changing->IsDirty());
    const std::vector<IColor> byParts = Pixels(*ui);

    // Render draws the whole frame, so the far control draws a second time and its image is the
    // reference.
    ui->Render();
    EXPECT_EQ(far->draws, 2);
    EXPECT_TRUE(byParts == Pixels(*ui)) << "the partly drawn frame differs from a whole one";

    ui->Tick();
    EXPECT_EQ(far->draws, 2) << "nothing changed, nothing drawn";
    // Hiding far changes what shows in its area, so the next tick draws more than the controls
    // marked dirty.
    far->Hide(true);
    ui->Tick();
    EXPECT_EQ(ui->ControlsDrawnLastFrame(), 3) << "hiding shows what was under it: a whole frame";
}
