// The colour filters against references computed here from their formulas.
#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "layers/image_colour_filters.h"
#include "support/picture_builders.h"

namespace vx {
namespace {

using test::ByteOf;
using test::MakePicture;
using test::PixelFromBytes;
using test::PixelOf;
using test::RandomPicture;

// floor(a / b) for b > 0, computed in floating point so that it does not share the
// engine's integer idioms.
int64_t Floor(int64_t a, int64_t b) {
    return static_cast<int64_t>(std::floor(static_cast<double>(a) / static_cast<double>(b)));
}

// Trunc rounds toward zero where Floor rounds down: Trunc(-7, 2) is -3 but Floor(-7, 2) is -4. The
// saturation and sepia references pick one or the other per term.
int64_t Trunc(int64_t a, int64_t b) {
    return static_cast<int64_t>(std::trunc(static_cast<double>(a) / static_cast<double>(b)));
}

// Expected colour bytes (blue, green, red) of one pixel.
using PixelFormula = std::function<void(const int32_t in[3], int32_t out[3])>;

// Bytes 0 to 2 go to the formula, and slot 3 of `out` is preset with the input alpha. Every filter
// checked through this is therefore expected to keep alpha unchanged.
uint32_t Expected(uint32_t pixel, const PixelFormula& formula) {
    int32_t in[3] = {ByteOf(pixel, 0), ByteOf(pixel, 1), ByteOf(pixel, 2)};
    int32_t out[4] = {0, 0, 0, ByteOf(pixel, 3)};
    formula(in, out);
    return PixelFromBytes(out);
}

// Stops at the first wrong pixel and prints its position and its input value in hex.
void ExpectFormula(const PixelBuffer& before, const PixelBuffer& after,
                   const PixelFormula& formula) {
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    for (int32_t y = 0; y < before.height; ++y) {
        for (int32_t x = 0; x < before.width; ++x) {
            const uint32_t in = PixelOf(before, x, y);
            ASSERT_EQ(PixelOf(after, x, y), Expected(in, formula))
                << "pixel (" << x << ", " << y << ") was " << std::hex << in;
        }
    }
}

// Adds P - 128 to each colour byte and clamps the result to 0..255. So 128 is neutral, and at P
// 200 a byte of 100 becomes 172.
PixelFormula Brightness(int64_t p) {
    return [p](const int32_t in[3], int32_t out[3]) {
        for (int b = 0; b < 3; ++b) {
            out[b] = static_cast<int32_t>(std::clamp<int64_t>(in[b] + p - 128, 0, 255));
        }
    };
}

// t is the floored mean of the three colour bytes. Below 128 each byte moves toward t by (128 - P)
// / 128, so P 0 gives the mean itself.
PixelFormula Saturation(int64_t p) {
    return [p](const int32_t in[3], int32_t out[3]) {
        const int64_t t = Floor(in[0] + in[1] + in[2], 3);
        if (p < 128) {
            for (int b = 0; b < 3; ++b) {
                out[b] = static_cast<int32_t>(in[b] + Floor((t - in[b]) * (128 - p), 128));
            }
            return;
        }
        // At 128 and above, the gain m pushes bytes away from the mean. k starts at m and is
        // lowered for any byte that would leave 0..255, and then one k is used for all three
        // bytes.
        const int64_t m = p - 128;
        int64_t k = m;
        for (int b = 0; b < 3; ++b) {
            const int64_t c = in[b];
            const int64_t v = c + Floor((c - t) * m, 128);
            // v can exceed 255 only when c is greater than t, so the divisor is positive. For c
            // 250, t 100, m 128: v is 400, k becomes trunc(640 / 150) = 4, and the byte ends at
            // 250 + floor(600 / 128) = 254.
            if (v > 255) {
                k = std::min(k, Trunc((255 - c) * 128, c - t));
            }
            // Here c is below t, so both numerator and divisor are negative. For c 10, t 100, m
            // 128: k becomes trunc(-1280 / -90) = 14, and the byte ends at 10 + floor(-1260 / 128)
            // = 0.
            if (v < 0) {
                k = std::min(k, Trunc(-128 * c, c - t));
            }
        }
        for (int b = 0; b < 3; ++b) {
            out[b] = static_cast<int32_t>(in[b] + Floor((in[b] - t) * k, 128));
        }
    };
}

// Byte b of the settings drives colour byte b. Above 128 the byte moves toward 255 by (P - 128) /
// 128; below 128 it moves toward 0 by (128 - P) / 128. For 0xF08010 the blue setting is 16, which
// takes a byte of 200 to 200 - floor(200 * 112 / 128) = 25.
PixelFormula Balance(uint32_t settings) {
    return [settings](const int32_t in[3], int32_t out[3]) {
        for (int b = 0; b < 3; ++b) {
            const int64_t p = (settings >> (8 * b)) & 0xFF;
            const int64_t up = std::max<int64_t>(p - 128, 0);
            const int64_t down = std::max<int64_t>(128 - p, 0);
            out[b] = static_cast<int32_t>(in[b] + Floor((255 - in[b]) * up, 128) -
                                          Floor(in[b] * down, 128));
        }
    };
}

PixelFormula Sepia() {
    return [](const int32_t in[3], int32_t out[3]) {
        // The three weights add up to 1024, so s is 2^20 times a weighted mean of the colour
        // bytes. Each output subtracts or adds its own offset and scales back by 2^20. Blue and
        // green are floored at 0, and red is capped at 255.
        const int64_t s = 1024 * (117 * in[0] + 601 * in[1] + 306 * in[2]);
        out[0] = static_cast<int32_t>(std::max<int64_t>(0, Trunc(s - 46347025, 1 << 20)));
        out[1] = static_cast<int32_t>(std::max<int64_t>(0, Trunc(s - 287585, 1 << 20)));
        out[2] = static_cast<int32_t>(std::min<int64_t>(255, Floor(s + 18748416, 1 << 20)));
    };
}

PixelFormula Negative() {
    return [](const int32_t in[3], int32_t out[3]) {
        for (int b = 0; b < 3; ++b) {
            out[b] = 255 - in[b];
        }
    };
}

TEST(ImageColourFiltersTest, EveryPixelFollowsItsFormula) {
    struct Case {
        const char* name;
        std::function<void(PixelBuffer&)> apply;
        PixelFormula formula;
    };
    // The cases cover the neutral 128, the limits 0 and 256 of brightness and saturation, gains
    // below and above 128, and balance settings at 0x00, 0xFF and in between.
    const Case cases[] = {
        {"brightness 0", [](PixelBuffer& p) { ApplyBrightness(p, 0); }, Brightness(0)},
        {"brightness 200", [](PixelBuffer& p) { ApplyBrightness(p, 200); }, Brightness(200)},
        {"brightness 256", [](PixelBuffer& p) { ApplyBrightness(p, 256); }, Brightness(256)},
        {"saturation 0", [](PixelBuffer& p) { ApplySaturation(p, 0); }, Saturation(0)},
        {"saturation 77", [](PixelBuffer& p) { ApplySaturation(p, 77); }, Saturation(77)},
        {"saturation 200", [](PixelBuffer& p) { ApplySaturation(p, 200); }, Saturation(200)},
        {"saturation 256", [](PixelBuffer& p) { ApplySaturation(p, 256); }, Saturation(256)},
        {"balance up red, down blue", [](PixelBuffer& p) { ApplyColourBalance(p, 0xF08010); },
         Balance(0xF08010)},
        {"balance extremes", [](PixelBuffer& p) { ApplyColourBalance(p, 0x00FF00); },
         Balance(0x00FF00)},
        {"sepia", [](PixelBuffer& p) { ApplySepia(p); }, Sepia()},
        {"negative", [](PixelBuffer& p) { ApplyNegative(p); }, Negative()},
    };
    // Odd sizes, random bytes, and a picture of the byte extremes.
    const PixelBuffer pictures[] = {
        RandomPicture(7, 5, 11), RandomPicture(1, 9, 12), RandomPicture(13, 3, 13),
        MakePicture(4, 2, [](int32_t x, int32_t y) {
            // Every channel appears at 0 and at 255, alpha alternates, and the last values sit
            // near 128.
            const uint32_t values[] = {0x00000000u, 0xFFFFFFFFu, 0xFF0000FFu, 0x00FF00FFu,
                                       0xFF00FF00u, 0x80FF0000u, 0xFF7F8081u, 0x00010203u};
            // The index runs row by row through the 4 x 2 table.
            return values[y * 4 + x];
        })};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const PixelBuffer& picture : pictures) {
            // Each run works on a copy, so the same untouched picture is the input of every case.
            PixelBuffer edited = picture;
            c.apply(edited);
            ExpectFormula(picture, edited, c.formula);
        }
    }
}

// At 128 (0x80 in each balance byte) every formula adds nothing. Brightness adds 0, saturation
// gets gain 0, and balance steps neither up nor down, so all bytes, alpha included, must match.
TEST(ImageColourFiltersTest, NeutralSettingsLeaveThePicture) {
    const PixelBuffer picture = RandomPicture(9, 7, 21);
    struct Case {
        const char* name;
        std::function<void(PixelBuffer&)> apply;
    };
    const Case cases[] = {
        {"brightness 128", [](PixelBuffer& p) { ApplyBrightness(p, 128); }},
        {"saturation 128", [](PixelBuffer& p) { ApplySaturation(p, 128); }},
        {"balance 128, 128, 128", [](PixelBuffer& p) { ApplyColourBalance(p, 0x808080); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer edited = picture;
        c.apply(edited);
        EXPECT_EQ(edited.bytes, picture.bytes);
    }
}

TEST(ImageColourFiltersTest, SaturationZeroGivesTheTruncatedMean) {
    PixelBuffer picture = MakePicture(2, 1, [](int32_t x, int32_t) {
        return x == 0 ? 0x7F0A1464u : 0xFFFF0000u; // (100, 20, 10) and pure red
    });
    // Saturation 0 keeps the alphas 0x7F and 0xFF and sets the colour bytes to the mean: 43 = 0x2B
    // and 85 = 0x55.
    ApplySaturation(picture, 0);
    // (100 + 20 + 10) / 3 = 43.33 -> 43; (0 + 0 + 255) / 3 = 85.
    EXPECT_EQ(PixelOf(picture, 0, 0), 0x7F2B2B2Bu);
    EXPECT_EQ(PixelOf(picture, 1, 0), 0xFF555555u);
}

TEST(ImageColourFiltersTest, SepiaOfBlackAndWhite) {
    PixelBuffer picture =
        MakePicture(2, 1, [](int32_t x, int32_t) { return x == 0 ? 0xFF000000u : 0x80FFFFFFu; });
    ApplySepia(picture);
    // Black: blue and green clamp at 0, red is 18748416 >> 20 = 17. White: s = 255 * 2^20.
    EXPECT_EQ(PixelOf(picture, 0, 0), 0xFF110000u);
    // For white, blue is trunc(221039855 / 2^20) = 210 = 0xD2 and green is trunc(267099295 / 2^20)
    // = 254 = 0xFE. Red is 272, capped to 255, and alpha 0x80 passes through.
    EXPECT_EQ(PixelOf(picture, 1, 0), 0x80FFFED2u);
}

// Inside the inclusive region (1, 2) to (4, 3), a pixel becomes white when its colour bytes sum to
// at least 300 (three times the level 100) and black otherwise, keeping its alpha. Every pixel
// outside the region must be unchanged.
TEST(ImageColourFiltersTest, ThresholdChangesOnlyTheRegion) {
    const PixelBuffer picture = RandomPicture(6, 5, 31);
    PixelBuffer edited = picture;
    const PixelRect region{1, 2, 4, 3};
    ApplyThreshold(edited, region, 100);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t in = PixelOf(picture, x, y);
            uint32_t expected = in;
            if (x >= 1 && x <= 4 && y >= 2 && y <= 3) {
                const bool bright = ByteOf(in, 0) + ByteOf(in, 1) + ByteOf(in, 2) >= 300;
                expected = (in & 0xFF000000u) | (bright ? 0xFFFFFFu : 0u);
            }
            EXPECT_EQ(PixelOf(edited, x, y), expected) << x << ", " << y;
        }
    }
}

} // namespace
} // namespace vx
