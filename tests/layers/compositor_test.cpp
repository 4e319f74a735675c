// The compositor on small trees: clearing, the start child, nested groups, masks, opacity,
// blend modes, odd widths, stale groups and the worker split.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "layers/compositor.h"
#include "support/layer_fixture.h"

namespace vx {
namespace {

using test::LayerHarness;

constexpr uint32_t kRed = 0xFF0000FFu;   // A R G B as bytes B G R A: opaque blue
constexpr uint32_t kGreen = 0xFF00FF00u; // opaque green
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Rounds the quotient down rather than toward zero, for positive b, matching the floor in the
// blend formulas. For example, FloorDiv(-51000, 256) computes -((51000 + 255) / 256) = -200, where
// plain division would give -199.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Returns byte b of a pixel, counting from the least significant byte (b = 0 to 3), so Byte(p, 3)
// is the alpha byte in the test file's byte order.
uint8_t Byte(uint32_t pixel, int b) {
    return static_cast<uint8_t>(pixel >> (8 * b));
}

// With no children, compositing only clears the dirty rectangle to zero. Pixels outside it keep
// the 0x55 fill, so the fill shows where the compositor wrote.
TEST(CompositorTest, GroupWithoutChildrenClearsItsDirtyRectangle) {
    LayerHarness h(6, 4);
    LayerRecord& screen = h.ScreenRecord();
    std::fill(screen.picture.bytes.begin(), screen.picture.bytes.end(), uint8_t{0x55});
    // The test reads the rectangle as inclusive left, top, right and bottom: {1, 1, 2, 2} covers x
    // 1..2 and y 1..2.
    screen.dirty_rect = {1, 1, 2, 2};
    screen.dirty_flag = 1;
    ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(LayerHarness::PixelAt(screen.picture, x, y), inside ? 0u : 0x55555555u)
                << x << "," << y;
        }
    }
    EXPECT_TRUE(screen.picture.alpha_mark); // a screen layer keeps its alpha
}

// The last AddImage argument orders children here: the cover, given 2, is drawn above the lower
// child, given 1. Because the cover is opaque, in normal mode and spans the whole rectangle, the
// lower child is skipped entirely.
TEST(CompositorTest, OpaqueNormalChildCoveringTheRectangleHidesLowerChildren) {
    LayerHarness h(4, 2);
    LayerRecord& lower = h.AddImage("W0/lower", 0, 0, 4, 2, kRed, 1);
    LayerRecord& cover = h.AddImage("W0/cover", 0, 0, 4, 2, kGreen, 2);
    ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    // drawn_flag records whether the child was actually drawn, so 0 shows it was skipped and not
    // merely overdrawn.
    EXPECT_EQ(lower.drawn_flag, 0);
    EXPECT_EQ(cover.drawn_flag, 1);
    EXPECT_EQ(LayerHarness::PixelAt(h.ScreenRecord().picture, 3, 1), kGreen);
}

TEST(CompositorTest, ChildWithAlphaDoesNotHideLowerChildren) {
    LayerHarness h(3, 2);
    LayerRecord& lower = h.AddImage("W0/lower", 0, 0, 3, 2, kRed, 1);
    LayerRecord& cover = h.AddImage("W0/cover", 0, 0, 3, 2, 0x00000000u, 2);
    // Setting alpha_mark after AddImage makes the child count as having alpha. It then no longer
    // covers what lies below, even though it spans the rectangle.
    cover.picture.alpha_mark = true;
    ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    EXPECT_EQ(lower.drawn_flag, 1);
    // Alpha 0 over opaque blue. Pairs: (S (A + 1) + D (256 - A)) / 256 keeps 255; the odd
    // last pixel: blue + floor((0 - 255) * 1 / 256) = 254 on the colour bytes.
    EXPECT_EQ(LayerHarness::PixelAt(h.ScreenRecord().picture, 0, 0), kRed);
    EXPECT_EQ(LayerHarness::PixelAt(h.ScreenRecord().picture, 2, 1), 0xFF0000FEu);
}

// A nested group renders into its own picture and is then placed without alpha. Its zero-cleared
// background therefore replaces the parent's green instead of blending with it.
TEST(CompositorTest, NestedGroupIsDrawnOpaqueOverItsParent) {
    LayerHarness h(6, 3);
    h.AddImage("W0/bg", 0, 0, 6, 3, kGreen, 1);
    // The arguments give a 2 by 2 group ordered above the background. Moved to (3, 1), it covers x
    // 3..4 and y 1..2.
    LayerRecord* group = CreateGroupLayer(h.engine, "W0/g", 2, 2, 2);
    ASSERT_NE(group, nullptr);
    group->x = 3;
    group->y = 1;
    // Moving the group by writing x and y directly does not mark anything as changed;
    // InvalidateLayer does, so the compositor redraws the area.
    InvalidateLayer(h.Node("W0/g"));
    ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    // The group's picture ends up without the alpha mark, which is why its zero pixels are copied
    // rather than blended.
    EXPECT_FALSE(group->picture.alpha_mark);
    const PixelBuffer& picture = h.ScreenRecord().picture;
    EXPECT_EQ(LayerHarness::PixelAt(picture, 2, 1), kGreen);
    EXPECT_EQ(LayerHarness::PixelAt(picture, 3, 1), 0u); // the group's cleared background
    EXPECT_EQ(LayerHarness::PixelAt(picture, 4, 2), 0u);
    EXPECT_EQ(LayerHarness::PixelAt(picture, 5, 0), kGreen);
}

TEST(CompositorTest, MaskLevelsAndHardEdges) {
    struct Case {
        const char* name;
        int16_t level;
        bool drawn[4]; // per pixel: the child's white replaced the blue background
    };
    // Mask blue bytes 0, 100, 156, 255; softness 256 draws where blue >= 256 - level.
    const Case cases[] = {
        {"level 0 hides the child", 0, {false, false, false, false}},
        {"level 1 passes only 255", 1, {false, false, false, true}},
        {"level 100 passes 156 and up", 100, {false, false, true, true}},
        {"level 156 passes 100 and up", 156, {false, true, true, true}},
        {"level 256 ignores the mask", 256, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerHarness h(4, 1);
        h.AddImage("W0/bg", 0, 0, 4, 1, kRed, 1);
        // The mask is an ordinary image layer. Hiding it keeps it out of the scene while it can
        // still be looked up by path.
        LayerRecord& mask = h.AddImage("W0/mask", 0, 0, 4, 1, 0, 0);
        mask.visible = 0;
        const uint8_t blues[4] = {0, 100, 156, 255};
        for (int32_t x = 0; x < 4; ++x) {
            // Each mask pixel is set to the bare value blues[x], so only its blue byte is nonzero.
            LayerHarness::SetPixel(mask.picture, x, 0, blues[x]);
        }
        LayerRecord& child = h.AddImage("W0/child", 0, 0, 4, 1, 0x7FFFFFFFu, 2);
        // The relative path "mask" must reach W0/mask, the child's sibling, for the expected
        // pixels below to hold.
        child.mask_path = "mask";
        child.mask_level = c.level;
        child.mask_softness = 256;
        ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
        for (int32_t x = 0; x < 4; ++x) {
            // Masked drawing changes colour bytes only; level 256 copies alpha too.
            const uint32_t expected = !c.drawn[x] ? kRed : (c.level == 256 ? 0x7FFFFFFFu : kWhite);
            EXPECT_EQ(LayerHarness::PixelAt(h.ScreenRecord().picture, x, 0), expected) << x;
        }
    }
}

// A mask whose size differs from the child's (3 wide against 4) fails the whole composite. The
// failure is visible three ways: the return value, the engine's recorded error code and its halt
// flag.
TEST(CompositorTest, MaskOfAnotherSizeIsAnError) {
    LayerHarness h(4, 1);
    h.AddImage("W0/mask", 0, 0, 3, 1, 0xFFFFFFFFu, 0);
    LayerRecord& child = h.AddImage("W0/child", 0, 0, 4, 1, kWhite, 1);
    child.mask_path = "mask";
    child.mask_level = 128;
    EXPECT_EQ(CompositeGroup(h.engine, h.Screen(), 0), -1);
    EXPECT_EQ(h.engine.errors.last_code, 100310u);
    EXPECT_TRUE(h.engine.state.halt);
}

// A mask path that names no layer is not an error; the child is drawn as if it had no mask.
TEST(CompositorTest, MissingMaskLayerDrawsWithoutMask) {
    LayerHarness h(2, 1);
    LayerRecord& child = h.AddImage("W0/child", 0, 0, 2, 1, kWhite, 1);
    child.mask_path = "nothing";
    child.mask_level = 10;
    EXPECT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    EXPECT_EQ(LayerHarness::PixelAt(h.ScreenRecord().picture, 1, 0), kWhite);
}

// Mode 0 is normal, 1 is add and 2 is subtract, as the case names show. Without the alpha mark and
// at opacity 256, the expected values show every mode acting on the alpha byte as well.
TEST(CompositorTest, OpacityAndModes) {
    struct Case {
        const char* name;
        uint32_t below, above;
        int16_t opacity;
        int8_t mode;
        uint32_t expected;
    };
    const Case cases[] = {
        {"opacity 0 hides the child", kRed, kGreen, 0, 0, kRed},
        {"opacity 256, no alpha, normal copies alpha too", kRed, 0x12345678u, 256, 0, 0x12345678u},
        {"subtract over a brighter destination gives 0", 0xFFC0C0C0u, 0xFF404040u, 256, 2,
         0x00000000u},
        {"add saturates", 0xFFC0C0C0u, 0xFF808080u, 256, 1, 0xFFFFFFFFu},
        // Opacity outside 0..256 can only come from a damaged save file; it is clamped.
        {"negative opacity draws nothing", kRed, kGreen, -40, 0, kRed},
        {"opacity above 256 draws as 256", kRed, kGreen, 300, 0, kGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerHarness h(2, 1);
        h.AddImage("W0/below", 0, 0, 2, 1, c.below, 1);
        LayerRecord& above = h.AddImage("W0/above", 0, 0, 2, 1, c.above, 2);
        above.opacity = c.opacity;
        above.blend_mode = c.mode;
        ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
        EXPECT_EQ(LayerHarness::PixelAt(h.ScreenRecord().picture, 0, 0), c.expected);
        EXPECT_EQ(LayerHarness::PixelAt(h.ScreenRecord().picture, 1, 0), c.expected);
    }
}

TEST(CompositorTest, OddWidthUsesTheUnpairedFormulaForTheLastPixel) {
    // Normal mode at opacity 200 over three pixels: the pair formula for pixels 0 and 1,
    // D + floor((S - D) O / 256) for pixel 2. With S = 0 and D = 255 they differ.
    LayerHarness h(3, 1);
    h.AddImage("W0/below", 0, 0, 3, 1, 0xFFFFFFFFu, 1);
    LayerRecord& above = h.AddImage("W0/above", 0, 0, 3, 1, 0x00000000u, 2);
    above.opacity = 200;
    ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    // The pair formula is S + floor((D - S)(256 - O) / 256). With O = 200 this gives floor(255 *
    // 56 / 256) = floor(14280 / 256) = 55.
    const int64_t pair = 0 + FloorDiv((255 - 0) * (256 - 200), 256); // 55
    const int64_t last = 255 + FloorDiv((0 - 255) * 200, 256);       // 55
    const PixelBuffer& picture = h.ScreenRecord().picture;
    // Each pixel is checked on a different colour byte (0, 1, then 2), so all three colour
    // channels are exercised.
    EXPECT_EQ(Byte(LayerHarness::PixelAt(picture, 0, 0), 0), pair);
    EXPECT_EQ(Byte(LayerHarness::PixelAt(picture, 1, 0), 1), pair);
    EXPECT_EQ(Byte(LayerHarness::PixelAt(picture, 2, 0), 2), last);
    // Alpha at partial opacity differs between the two: f = O A / 256 with A = 255.
    LayerHarness g(3, 1);
    g.AddImage("W0/below", 0, 0, 3, 1, 0x00000000u, 1);
    LayerRecord& top = g.AddImage("W0/above", 0, 0, 3, 1, 0xFFFFFFFFu, 2);
    // With the alpha mark set, the blend weight becomes f = O A / 256 instead of O, and alpha is
    // blended as well.
    top.picture.alpha_mark = true;
    top.opacity = 255;
    ASSERT_EQ(CompositeGroup(g.engine, g.Screen(), 0), 0);
    // For O = 255 and A = 255: 65025 / 256 rounds down to 254.
    const int64_t f = FloorDiv(255 * 255, 256);                          // 254
    const int64_t paired = FloorDiv(0 * (256 - f) + 255 * (f + 1), 256); // all four bytes
    const int64_t unpaired = FloorDiv(0 * (256 - f), 256) + FloorDiv(255 * (f + 1), 256);
    const PixelBuffer& p = g.ScreenRecord().picture;
    EXPECT_EQ(Byte(LayerHarness::PixelAt(p, 0, 0), 0), paired);
    EXPECT_EQ(Byte(LayerHarness::PixelAt(p, 1, 0), 3), paired); // alpha blended in pairs
    EXPECT_EQ(Byte(LayerHarness::PixelAt(p, 2, 0), 0), unpaired);
    // The unpaired last pixel leaves the destination alpha alone, so it stays at the background's
    // 0.
    EXPECT_EQ(Byte(LayerHarness::PixelAt(p, 2, 0), 3), 0); // the last pixel keeps alpha
}

// The child at x = -2 has its columns 0..1 cut off by the picture edge. Column 2 lands on screen
// column 0, and its row 3 falls below the 4-row picture.
TEST(CompositorTest, ChildIsClippedToTheDirtyRectangleAndThePicture) {
    LayerHarness h(4, 4);
    h.AddImage("W0/child", -2, 1, 4, 4, kGreen, 1);
    ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0); // takes the full-change flag
    // Clearing the change state leaves only the dirty rectangle set below. Without it, the next
    // composite would redraw the whole picture and the 0x11 fill could not show what stayed
    // outside.
    ResetChangeState(h.engine.layers.tree.root);
    std::fill(h.ScreenRecord().picture.bytes.begin(), h.ScreenRecord().picture.bytes.end(),
              uint8_t{0x11});
    LayerRecord& screen = h.ScreenRecord();
    screen.dirty_rect = {0, 0, 0, 3};
    screen.dirty_flag = 1;
    ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    // Row 0 lies above the child, which starts at y = 1, so only the clear reaches it.
    EXPECT_EQ(LayerHarness::PixelAt(screen.picture, 0, 0), 0u);          // cleared, child below
    EXPECT_EQ(LayerHarness::PixelAt(screen.picture, 0, 1), kGreen);      // child's column 2
    EXPECT_EQ(LayerHarness::PixelAt(screen.picture, 1, 1), 0x11111111u); // outside the rect
    // After compositing, the rectangle handed on for presenting equals the dirty rectangle that
    // was drawn.
    EXPECT_EQ(screen.presenter_rect, (LayerRect{0, 0, 0, 3}));
}

// A group hidden under an opaque cover is skipped while covered. Content that changed underneath
// must still reach the group's picture once the cover goes away, rather than its picture from
// before the change.
TEST(CompositorTest, GroupBelowTheCoverIsRecompositedBeforeItShowsAgain) {
    LayerHarness h(4, 2);
    ASSERT_NE(CreateGroupLayer(h.engine, "W0/g", 4, 2, 1), nullptr);
    LayerRecord& inner = h.AddImage("W0/g/picture", 0, 0, 4, 2, kRed, 1);
    LayerRecord& cover = h.AddImage("W0/cover", 0, 0, 4, 2, kWhite, 2);
    NamedNode& root = h.engine.layers.tree.root;
    ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    ResetChangeState(root);
    // The group's content changes while the cover hides it.
    for (int32_t x = 0; x < 4; ++x) {
        LayerHarness::SetPixel(inner.picture, x, 0, kGreen);
        LayerHarness::SetPixel(inner.picture, x, 1, kGreen);
    }
    InvalidateLayer(h.Node("W0/g/picture"));
    ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    // While covered, the screen still shows the cover's white even though the group's content
    // changed.
    EXPECT_EQ(LayerHarness::PixelAt(h.ScreenRecord().picture, 0, 0), kWhite);
    ResetChangeState(root);
    // The cover goes away: the group must show its new content.
    cover.visible = 0;
    InvalidateLayer(h.Node("W0/cover"));
    ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    EXPECT_EQ(LayerHarness::PixelAt(h.ScreenRecord().picture, 0, 0), kGreen);
    EXPECT_EQ(LayerHarness::PixelAt(h.ScreenRecord().picture, 3, 1), kGreen);
}

TEST(CompositorTest, WorkerSplitAndKernelSetsGiveTheSameScene) {
    auto build = [](LayerHarness& h) {
        // A fresh generator with a fixed seed in each call fills every harness with identical
        // bytes, so the runs can be compared byte for byte.
        std::mt19937 random(7);
        const int32_t widths[] = {37, 64, 21, 50, 13};
        for (int32_t i = 0; i < 5; ++i) {
            const std::string name = "W0/layer" + std::to_string(i);
            // The offsets start at negative positions. Together with the odd and even widths (13,
            // 21, 37 and others), this makes the children clip against the picture edges and
            // exercises the unpaired last pixel.
            LayerRecord& r = h.AddImage(name, i * 5 - 3, i * 3 - 2, widths[i], 23, 0, i);
            for (uint8_t& b : r.picture.bytes) {
                b = static_cast<uint8_t>(random());
            }
            r.picture.alpha_mark = i % 2 == 1;
            // The multiples of 4, reduced modulo kBlendModeCount, spread the five children over
            // several blend modes.
            r.blend_mode = static_cast<int8_t>(i * 4 % kBlendModeCount);
            // This gives opacities of 60, 100, 256, 180 and 220, so one child takes the
            // full-opacity path and the others blend.
            r.opacity = static_cast<int16_t>(i == 2 ? 256 : 60 + i * 40);
        }
    };
    // No workers are started for this harness, so its result at the Reference level is the
    // baseline for every other combination.
    LayerHarness inline_run(61, 29, KernelLevel::Reference);
    build(inline_run);
    ASSERT_EQ(CompositeGroup(inline_run.engine, inline_run.Screen(), 0), 0);
    for (int32_t workers : {1, 2}) {
        for (KernelLevel level : {KernelLevel::Reference, BestKernelLevel()}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << KernelLevelName(level));
            LayerHarness h(61, 29, level);
            // The workers are started before the scene is built and composited, so the composite
            // runs with that many workers.
            h.engine.layers.workers.Start(workers);
            build(h);
            ASSERT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
            // The whole picture must match byte for byte, whatever the worker count or kernel
            // level.
            EXPECT_EQ(h.ScreenRecord().picture.bytes, inline_run.ScreenRecord().picture.bytes);
        }
    }
}

TEST(CompositorTest, MaskWeights) {
    MaskWeights weights;
    const auto& w = weights.table;
    // The arguments are the mask level, the softness and the opacity. With softness 256 the edge
    // is hard at 256 - level: for level 100, blue 155 gets weight 0 and blue 156 gets the full
    // 256.
    BuildMaskWeights(weights, 100, 256, 256);
    EXPECT_EQ(w[155], 0);
    EXPECT_EQ(w[156], 256);
    // At opacity 128 the same hard edge yields half weight, 128.
    BuildMaskWeights(weights, 100, 256, 128);
    EXPECT_EQ(w[156], 128);
    // Soft: min(255, floor(i V / 2) + floor(V / 2) L - 128 V + L) + 1, then times O / 256.
    BuildMaskWeights(weights, 128, 4, 256);
    // For i = 0, V = 4 and L = 128, the formula gives 0 + 256 - 512 + 128 + 1 = -127.
    EXPECT_EQ(w[0], 2 * 128 - 512 + 128 + 1);
    // For i = 200 the sum is 400 + 256 - 512 + 128 = 272. Capped at 255 and increased by 1, it
    // gives 256.
    EXPECT_EQ(w[200], std::min(255, 400 + 256 - 512 + 128) + 1);
    BuildMaskWeights(weights, 128, 3, 200);
    EXPECT_EQ(w[1], FloorDiv((1 * 3 / 2 + 1 * 128 - 384 + 128 + 1) * 200, 256));
    // Opacity is clamped to 0..256, so no weight exceeds 256.
    BuildMaskWeights(weights, 100, 256, 300);
    EXPECT_EQ(w[156], 256);
    BuildMaskWeights(weights, 100, 256, -20);
    EXPECT_EQ(w[156], 0);
}

// The ramp the SIMD kernels compute weights from gives the table's weight wherever that is
// above 1 and at most 1 wherever it is not, for levels and softnesses across their 16-bit
// range (hard edges, negative and extreme softness, levels outside 0..256).
TEST(CompositorTest, MaskRampMatchesTheTable) {
    const int16_t levels[] = {-32768, -300, -1, 0, 1, 77, 128, 200, 255, 256, 257, 1000, 32767};
    const int16_t softnesses[] = {-32768, -32767, -257, -256, -3,  -2,  -1,  0,    1,
                                  2,      3,      16,   30,   255, 256, 257, 32767};
    const int32_t opacities[] = {0, 1, 2, 127, 128, 129, 255, 256};
    MaskWeights weights;
    for (int16_t level : levels) {
        for (int16_t softness : softnesses) {
            for (int32_t opacity : opacities) {
                BuildMaskWeights(weights, level, softness, opacity);
                for (int32_t m = 0; m < 256; ++m) {
                    // FloorDiv rather than plain division is used because negative softness makes
                    // m times slope negative, and the ramp rounds down.
                    const int64_t x = FloorDiv(int64_t{m} * weights.slope, 2) + weights.offset;
                    // Every opacity in the list is already within 0..256, so no clamp is applied
                    // to it here.
                    const int64_t ramp = std::clamp<int64_t>(x, 0, 256) * opacity / 256;
                    const int32_t table = weights.table[static_cast<std::size_t>(m)];
                    // Where the table weight is above 1 the ramp must equal it exactly. At or
                    // below 1, the ramp need only stay at most 1, since both values count as
                    // drawing nothing there.
                    if (table > 1 ? ramp != table : ramp > 1) {
                        FAIL() << "level " << level << " softness " << softness << " opacity "
                               << opacity << " M " << m << ": ramp " << ramp << ", table " << table;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace vx
