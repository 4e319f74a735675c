// Region copies, fills, the automatic crop box and the canvas.
#include <gtest/gtest.h>

#include "layers/image_canvas.h"
#include "support/picture_builders.h"

namespace vx {
namespace {

using test::MakePicture;
using test::PixelOf;
using test::RandomPicture;

// Each case copies the inclusive region `from` of a 5 x 4 random source to (x, y) of a 6 x 5
// target prefilled with 0x11111111. Every target pixel is then checked, so both the copied pixels
// and the untouched ones are verified.
TEST(ImageCanvasTest, CopyRegionClipsToBothPictures) {
    const PixelBuffer source = RandomPicture(5, 4, 1);
    struct Case {
        const char* name;
        PixelRect from;
        int64_t x;
        int64_t y;
    };
    const Case cases[] = {
        {"inside", {1, 1, 3, 2}, 0, 0},
        {"placed at a negative position", {0, 0, 4, 3}, -2, -1},
        {"region reaching outside the source", {-2, -1, 6, 5}, 0, 0},
        {"placed past the target", {0, 0, 4, 3}, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer target = MakePicture(6, 5, [](int32_t, int32_t) { return 0x11111111u; });
        CopyRegion(source, c.from, target, c.x, c.y);
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                // Each target pixel is mapped back to the source pixel that would land on it. In
                // "placed at a negative position" the region's corner sits at (-2, -1), so target
                // (0, 0) reads source (2, 1).
                const int64_t sx = x - c.x + c.from.x1;
                const int64_t sy = y - c.y + c.from.y1;
                // A pixel counts as copied only if its source lies both in the region and in the 5
                // x 4 source. In "region reaching outside the source" the corner (-2, -1) lands at
                // (0, 0), so the first copied pixel is target (2, 1), taken from source (0, 0). In
                // "placed past the target" nothing is copied.
                const bool copied = sx >= c.from.x1 && sx <= c.from.x2 && sy >= c.from.y1 &&
                                    sy <= c.from.y2 && sx >= 0 && sy >= 0 && sx < 5 && sy < 4;
                const uint32_t expected =
                    copied ? PixelOf(source, int32_t(sx), int32_t(sy)) : 0x11111111u;
                ASSERT_EQ(PixelOf(target, x, y), expected) << x << ", " << y;
            }
        }
    }
}

TEST(ImageCanvasTest, FillsWriteTheirBytesAndSetTheAlphaMark) {
    struct Case {
        const char* name;
        FillKind kind;
        uint32_t value;
        bool whole;
        uint32_t expected; // a filled pixel that was 0x44332211
        bool mark;         // with the mark clear before
    };
    // A colour fill keeps the value's low 24 bits and forces alpha 0xFF. An alpha fill replaces
    // only the alpha, with the value's low byte (0x7F from 0x1234567F). A pixel fill writes the
    // value whole. The mark is expected set for alpha and pixel fills unless they leave the whole
    // picture at alpha 0xFF; colour fills leave it clear.
    const Case cases[] = {
        {"colour", FillKind::Colour, 0x12ABCDEFu, false, 0xFFABCDEFu, false},
        {"alpha, part", FillKind::Alpha, 0x1234567Fu, false, 0x7F332211u, true},
        {"alpha 255, whole picture", FillKind::Alpha, 0xFFu, true, 0xFF332211u, false},
        {"alpha 255, part", FillKind::Alpha, 0xFFu, false, 0xFF332211u, true},
        {"pixel, whole", FillKind::Pixel, 0x80FF0000u, true, 0x80FF0000u, true},
        {"opaque pixel, whole", FillKind::Pixel, 0xFF00FF00u, true, 0xFF00FF00u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture = MakePicture(4, 3, [](int32_t, int32_t) { return 0x44332211u; });
        // {1, 1, 2, 1} spans (1, 1) to (2, 1) inclusive, so in the partial cases corner (0, 0)
        // keeps 0x44332211.
        const PixelRect region = c.whole ? WholeRect(picture) : PixelRect{1, 1, 2, 1};
        FillRegion(picture, region, c.kind, c.value);
        EXPECT_EQ(PixelOf(picture, 1, 1), c.expected);
        EXPECT_EQ(PixelOf(picture, 0, 0), c.whole ? c.expected : 0x44332211u);
        EXPECT_EQ(AlphaMarkAfterFill(c.kind, c.value, c.whole, false), c.mark);
    }
    // With the mark already set beforehand, it stays set after a whole-picture colour fill.
    EXPECT_TRUE(AlphaMarkAfterFill(FillKind::Colour, 0, true, true));
}

TEST(ImageCanvasTest, AutoCropBoxMovesOnlyTheChosenSides) {
    PixelBuffer picture = MakePicture(9, 11, [](int32_t, int32_t) { return 0x00808080u; });
    // This is the only pixel with a non-zero alpha, even though its colour bytes are 0. Every
    // other pixel is grey with alpha 0, so each chosen side closes in on (5, 7).
    test::PutPixel(picture, 5, 7, 0x01000000u);
    struct Case {
        const char* name;
        int32_t sides;
        PixelRect box;
    };
    // Bit 8 moves the top and bit 2 the left, while bits 4 and 1 together move the bottom and
    // right. Sides left out stay at the picture's edges: 0 and 8 across, 0 and 10 down.
    const Case cases[] = {
        {"all four sides", 15, {5, 7, 5, 7}},
        {"top only", 8, {0, 7, 8, 10}},
        {"bottom and right", 4 | 1, {0, 0, 5, 7}},
        {"left", 2, {5, 0, 8, 10}},
        {"none", 0, {0, 0, 8, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto box = AutoCropBox(picture, c.sides);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(*box, c.box);
    }
    const PixelBuffer clear = MakePicture(3, 3, [](int32_t, int32_t) { return 0x00FFFFFFu; });
    // With no pixel of non-zero alpha there is no box at all, even with all four sides chosen.
    EXPECT_FALSE(AutoCropBox(clear, 15).has_value());
}

// The 5 x 4 canvas gets the 3 x 2 source at (1, 2), so source (2, 1) lands on canvas (3, 3). The
// uncovered corners (0, 0) and (4, 3) must read the transparent grey 0x00808080.
TEST(ImageCanvasTest, PlaceOnCanvasFillsWithTheTransparentGrey) {
    const PixelBuffer source = RandomPicture(3, 2, 5);
    PixelBuffer canvas;
    ASSERT_TRUE(AllocatePixelBuffer(canvas, 5, 4));
    PlaceOnCanvas(source, canvas, 1, 2);
    EXPECT_EQ(PixelOf(canvas, 0, 0), 0x00808080u);
    EXPECT_EQ(PixelOf(canvas, 1, 2), PixelOf(source, 0, 0));
    EXPECT_EQ(PixelOf(canvas, 3, 3), PixelOf(source, 2, 1));
    EXPECT_EQ(PixelOf(canvas, 4, 3), 0x00808080u);
}

} // namespace
} // namespace vx
