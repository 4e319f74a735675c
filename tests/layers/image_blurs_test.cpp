// The box blurs against a direct average over every window.
#include <algorithm>

#include <gtest/gtest.h>

#include "layers/image_blurs.h"
#include "support/picture_builders.h"

namespace vx {
namespace {

using test::ByteOf;
using test::PixelFromBytes;
using test::PixelOf;
using test::RandomPicture;

// One pass over the window x - rx .. x + rx, y - ry .. y + ry cut at the edges, averaging
// `channels` bytes (3: the alpha bytes are kept).
PixelBuffer WindowAverage(const PixelBuffer& in, int32_t rx, int32_t ry, int32_t channels) {
    // Starts from a copy, so any channel not averaged keeps its bytes.
    PixelBuffer out = in;
    for (int32_t y = 0; y < in.height; ++y) {
        for (int32_t x = 0; x < in.width; ++x) {
            int64_t sums[4] = {0, 0, 0, 0};
            int64_t count = 0;
            // v and u run over the window clipped to the picture, so count is the number of pixels
            // actually inside. At a corner with rx = ry = 1 it is 4, not 9.
            for (int32_t v = std::max(0, y - ry); v <= std::min(in.height - 1, y + ry); ++v) {
                for (int32_t u = std::max(0, x - rx); u <= std::min(in.width - 1, x + rx); ++u) {
                    for (int32_t b = 0; b < 4; ++b) {
                        sums[b] += ByteOf(PixelOf(in, u, v), b);
                    }
                    ++count;
                }
            }
            int32_t bytes[4];
            for (int32_t b = 0; b < 4; ++b) {
                // Integer division truncates: 1 + 2 over a count of 2 gives 1. Bytes at or past
                // channels are copied from the source pixel.
                bytes[b] = b < channels ? static_cast<int32_t>(sums[b] / count)
                                        : ByteOf(PixelOf(in, x, y), b);
            }
            test::PutPixel(out, x, y, PixelFromBytes(bytes));
        }
    }
    return out;
}

// TwoPass is modelled as a horizontal pass then a vertical pass, each truncating, so rounding
// happens twice. The final return covers a kind outside the four.
PixelBuffer Reference(const PixelBuffer& in, BlurKind kind, int32_t r, int32_t channels) {
    switch (kind) {
    case BlurKind::Box:
        return WindowAverage(in, r, r, channels);
    case BlurKind::Horizontal:
        return WindowAverage(in, r, 0, channels);
    case BlurKind::Vertical:
        return WindowAverage(in, 0, r, channels);
    case BlurKind::TwoPass:
        return WindowAverage(WindowAverage(in, r, 0, channels), 0, r, channels);
    }
    return in;
}

TEST(ImageBlursTest, MatchesTheTruncatedWindowAverage) {
    struct Case {
        const char* name;
        BlurKind kind;
        int32_t radius;
        bool alpha;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {"box r1", BlurKind::Box, 1, false, 9, 7},
        {"box r3 alpha", BlurKind::Box, 3, true, 11, 6},
        {"box r larger than the picture", BlurKind::Box, 40, false, 5, 4},
        {"horizontal r2", BlurKind::Horizontal, 2, false, 13, 3},
        {"horizontal r1 alpha", BlurKind::Horizontal, 1, true, 8, 5},
        {"vertical r2", BlurKind::Vertical, 2, false, 3, 13},
        {"vertical r5 alpha", BlurKind::Vertical, 5, true, 4, 9},
        {"two-pass r1", BlurKind::TwoPass, 1, false, 7, 7},
        {"two-pass r4 alpha", BlurKind::TwoPass, 4, true, 12, 10},
        {"one row", BlurKind::Box, 2, true, 15, 1},
        {"radius 256", BlurKind::TwoPass, 256, false, 6, 5},
    };
    uint32_t seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new seed from 101. The blur runs on a copy while the reference reads
        // the untouched original.
        const PixelBuffer picture = RandomPicture(c.width, c.height, ++seed);
        PixelBuffer blurred = picture;
        ApplyBoxBlur(blurred, c.kind, c.radius, c.alpha);
        // alpha true averages all four bytes; false averages three and keeps alpha.
        const PixelBuffer expected = Reference(picture, c.kind, c.radius, c.alpha ? 4 : 3);
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                // ASSERT stops a case at its first differing pixel instead of reporting every one.
                ASSERT_EQ(PixelOf(blurred, x, y), PixelOf(expected, x, y)) << x << ", " << y;
            }
        }
    }
}

TEST(ImageBlursTest, RadiusOneOnAOnePixelWideColumnChangesNothingSideways) {
    // In a column 1 pixel wide, the horizontal window holds only the pixel itself, so nothing
    // changes with or without alpha.
    const PixelBuffer picture = RandomPicture(1, 9, 7);
    for (const bool alpha : {false, true}) {
        PixelBuffer blurred = picture;
        ApplyBoxBlur(blurred, BlurKind::Horizontal, 1, alpha);
        EXPECT_EQ(blurred.bytes, picture.bytes);
    }
    // A single pixel is its own window for every kind.
    const PixelBuffer single = RandomPicture(1, 1, 8);
    for (const BlurKind kind :
         {BlurKind::Box, BlurKind::Horizontal, BlurKind::Vertical, BlurKind::TwoPass}) {
        PixelBuffer blurred = single;
        ApplyBoxBlur(blurred, kind, 1, true);
        EXPECT_EQ(blurred.bytes, single.bytes);
    }
}

TEST(ImageBlursTest, ConstantPictureStaysConstant) {
    // Every window of a constant picture averages to the same value, alpha included, so truncation
    // loses nothing.
    PixelBuffer picture = test::MakePicture(17, 11, [](int32_t, int32_t) { return 0x80C86432u; });
    const PixelBuffer before = picture;
    ApplyBoxBlur(picture, BlurKind::Box, 5, true);
    EXPECT_EQ(picture.bytes, before.bytes);
}

} // namespace
} // namespace vx
