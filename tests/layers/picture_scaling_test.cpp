// Nearest and bilinear scaling: the per-axis maps, sharpening, zero fill and the two
// roundings.
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "layers/blend_kernels.h"
#include "layers/picture_scaling.h"
#include "layers/pixel_workers.h"

namespace vx {
namespace {

PixelBuffer Picture(int32_t width, int32_t height) {
    PixelBuffer p;
    EXPECT_TRUE(AllocatePixelBuffer(p, width, height));
    return p;
}

uint8_t At(const PixelBuffer& p, int32_t x, int32_t y, int b) {
    return p.bytes[(static_cast<std::size_t>(y) * p.width + x) * 4 + b];
}

// Checks SharpenWeight at fixed points: 0, 128 and 255 map to themselves, a weight below the
// middle is pulled down (64 to 48), one above it is pushed up (140 to 143), and large weights
// clamp at 255 (230 to 255).
TEST(PictureScalingTest, SharpeningTable) {
    struct Case {
        int32_t in, out;
    };
    const Case cases[] = {{64, 48}, {128, 128}, {230, 255}, {0, 0}, {255, 255}, {140, 143}};
    for (const Case& c : cases) {
        EXPECT_EQ(SharpenWeight(c.in), c.out) << c.in;
    }
}

// The span argument 2 starting from column 0 reaches source column 2, yet the two destination
// pixels take columns 0 and 1. Marking each column's red byte with 10 + x makes the chosen column
// readable from the output.
TEST(PictureScalingTest, NearestThreeToTwoUsesColumnsZeroAndOne) {
    PixelBuffer source = Picture(3, 1);
    for (int32_t x = 0; x < 3; ++x) {
        source.bytes[static_cast<std::size_t>(x) * 4] = static_cast<uint8_t>(10 + x);
    }
    PixelBuffer out = Picture(2, 1);
    // A PixelWorkers that was never started is passed, so the test runs without worker threads.
    PixelWorkers none;
    ScaleNearest(none, out, source, 0, 0, 2, 0);
    EXPECT_EQ(At(out, 0, 0, 0), 10);
    EXPECT_EQ(At(out, 1, 0, 0), 11);
}

TEST(PictureScalingTest, NearestZeroFillsOutsideTheSource) {
    PixelBuffer source = Picture(2, 2);
    // Fills exactly the 2 x 2 x 4 pixel bytes rather than up to end(), because an allocated buffer
    // may be longer than its pixels; the last test shows that the sampler needs spare bytes.
    std::fill(source.bytes.begin(), source.bytes.begin() + 16, uint8_t{9});
    PixelBuffer out = Picture(4, 4);
    // The 0xEE prefill proves that the margin is written with zero rather than left untouched.
    std::fill(out.bytes.begin(), out.bytes.end(), uint8_t{0xEE});
    PixelWorkers none;
    ScaleNearest(none, out, source, -1, -1, 2, 2); // one pixel of margin on each side
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            // With the -1, -1 origin, destination pixels 1..2 on each axis map onto the 2 x 2
            // source, and every other pixel lies outside it.
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(At(out, x, y, 0), inside ? 9 : 0) << x << "," << y;
        }
    }
}

TEST(PictureScalingTest, BilinearEndsFallOnTheSourceEnds) {
    // Spans are in hundredths of a source pixel, so 639 * 100 and 100 end exactly on the last
    // column and the last row. The green ramp x % 251 makes neighbouring columns differ while
    // every value still fits a byte.
    PixelBuffer source = Picture(640, 2);
    for (int32_t x = 0; x < 640; ++x) {
        source.bytes[static_cast<std::size_t>(x) * 4 + 1] = static_cast<uint8_t>(x % 251);
        source.bytes[(640 + static_cast<std::size_t>(x)) * 4 + 1] = static_cast<uint8_t>(x % 251);
    }
    PixelBuffer out = Picture(1280, 2);
    ScaleBilinear(nullptr, out, source, 0, 0, 639 * 100, 100);
    // The first destination column samples source column 0 at weight 0, and its green byte is 0.
    EXPECT_EQ(At(out, 0, 0, 1), 0);
    EXPECT_EQ(At(out, 1279, 0, 1), 639 % 251); // source 639 with weight 0
    EXPECT_EQ(At(out, 1279, 1, 1), 639 % 251);
}

TEST(PictureScalingTest, BilinearWeightsAndRoundings) {
    // Two columns 0 and 200, scaled 2 -> 5: positions 0, 64, 128, 192, 256 in 1/256 pixel.
    PixelBuffer source = Picture(2, 1);
    // Byte 4 is the red byte of pixel 1; pixel 0 keeps the zero that the test expects from
    // allocation.
    source.bytes[4] = 200;
    PixelBuffer out = Picture(5, 1);
    ScaleBilinear(nullptr, out, source, 0, 0, 100, 0);
    // Column 1: weight 64 sharpened to 48: top = 48 * 200 = 9600; (9600 >> 8) * 256 >> 8.
    EXPECT_EQ(At(out, 1, 0, 0), 37);
    // Column 2 sits at 128, which sharpening leaves unchanged: 128 * 200 = 25600, >> 8 gives 100,
    // and * 256 >> 8 keeps 100. Column 4 at 256 is source column 1 alone, so its red byte is 200.
    EXPECT_EQ(At(out, 2, 0, 0), 100);
    EXPECT_EQ(At(out, 4, 0, 0), 200);
}

// Bilinear output from the calling thread and from workers may round differently, so the two only
// need to agree within 2 per byte. Output from workers must not depend on how many workers run,
// and nearest output must match exactly for one worker and for two.
TEST(PictureScalingTest, WorkerRoundingStaysWithinTwoOfTheCallingThread) {
    std::mt19937 random(3);
    PixelBuffer source = Picture(37, 23);
    for (uint8_t& b : source.bytes) {
        b = static_cast<uint8_t>(random());
    }
    PixelBuffer calling = Picture(101, 57);
    PixelBuffer worked = Picture(101, 57);
    PixelWorkers workers;
    workers.Start(2);
    ScaleBilinear(nullptr, calling, source, 0, 0, 36 * 100, 22 * 100);
    ScaleBilinear(&workers, worked, source, 0, 0, 36 * 100, 22 * 100);
    int max_difference = 0;
    // The uint8_t bytes are promoted to int before subtracting, so std::abs sees the signed
    // difference.
    for (std::size_t i = 0; i < static_cast<std::size_t>(101 * 57 * 4); ++i) {
        max_difference = std::max(max_difference, std::abs(calling.bytes[i] - worked.bytes[i]));
    }
    EXPECT_LE(max_difference, 2);
    // The same job on one worker, two workers and the calling thread's split gives equal bytes.
    PixelBuffer one = Picture(101, 57);
    PixelWorkers single;
    single.Start(1);
    ScaleBilinear(&single, one, source, 0, 0, 36 * 100, 22 * 100);
    EXPECT_EQ(one.bytes, worked.bytes);
    PixelBuffer nearest_two = Picture(101, 57);
    PixelBuffer nearest_one = Picture(101, 57);
    ScaleNearest(workers, nearest_two, source, 0, 0, 36, 22);
    ScaleNearest(single, nearest_one, source, 0, 0, 36, 22);
    EXPECT_EQ(nearest_two.bytes, nearest_one.bytes);
}

// Every kernel level's bilinear rows give exactly the reference rows' bytes, with either
// rounding, for enlarging, reducing, margins outside the source, fractional and reversed
// spans and every short destination width (the vector tails).
TEST(PictureScalingTest, EveryKernelLevelGivesTheReferenceBilinearBytes) {
    struct Case {
        const char* name;
        int32_t source_width, source_height, width, height;
        int64_t x0, y0, x1, y1;
    };
    // Corners are in hundredths of a source pixel. A start beyond its end, as in the reversed
    // case, walks the source backwards, and negative starts put destination pixels left of and
    // above the source.
    std::vector<Case> cases = {
        {"enlarge", 37, 23, 101, 57, 0, 0, 3600, 2200},
        {"reduce", 64, 40, 23, 17, 0, 0, 6300, 3900},
        {"one source pixel", 1, 1, 5, 3, 0, 0, 0, 0},
        {"margins outside the source", 20, 10, 33, 19, -250, -130, 2150, 1040},
        {"fractional start", 30, 20, 45, 31, 37, 55, 2890, 1899},
        {"reversed spans", 25, 13, 40, 21, 2400, 1200, 0, 0},
        {"same size", 17, 9, 17, 9, 0, 0, 1600, 800},
        {"screen size", 160, 90, 243, 135, 0, 0, 15900, 8900},
    };
    // Destination widths 1 to 19 cover every remainder that a vector kernel leaves after its full
    // blocks.
    for (int32_t width = 1; width <= 19; ++width) {
        cases.push_back({"short widths", 13, 7, width, 3, 0, 0, 1200, 600});
    }
    std::mt19937 random(11);
    PixelWorkers one;
    one.Start(1);
    PixelWorkers two;
    two.Start(2);
    // A level the CPU lacks is skipped, so this test passes without checking that level on such
    // machines.
    for (KernelLevel level : {KernelLevel::Sse2, KernelLevel::Avx2}) {
        if (!KernelLevelSupported(level)) {
            continue;
        }
        const PixelRoutines routines = MakePixelRoutines(level);
        ASSERT_EQ(routines.level, level);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << KernelLevelName(level) << " " << c.name << " "
                                            << c.width << "x" << c.height);
            PixelBuffer source = Picture(c.source_width, c.source_height);
            for (uint8_t& b : source.bytes) {
                b = static_cast<uint8_t>(random());
            }
            // A null workers pointer selects the calling thread's rounding, and one and two
            // workers the worker rounding; each kernel must match the reference under both.
            for (PixelWorkers* workers : {static_cast<PixelWorkers*>(nullptr), &one, &two}) {
                PixelBuffer expected = Picture(c.width, c.height);
                PixelBuffer actual = Picture(c.width, c.height);
                // Both outputs start as 0xEE, so a pixel that one routine writes and the other
                // skips shows up as a difference.
                std::fill(expected.bytes.begin(), expected.bytes.end(), uint8_t{0xEE});
                std::fill(actual.bytes.begin(), actual.bytes.end(), uint8_t{0xEE});
                // ScaleBilinearRows passed as the row routine gives the reference bytes; the
                // level's bilinear_rows routine must reproduce them exactly.
                ScaleBilinear(workers, expected, source, c.x0, c.y0, c.x1, c.y1, ScaleBilinearRows);
                ScaleBilinear(workers, actual, source, c.x0, c.y0, c.x1, c.y1,
                              routines.bilinear_rows);
                ASSERT_EQ(actual.bytes, expected.bytes)
                    << (workers == nullptr ? "calling thread" : "workers");
            }
        }
    }
}

TEST(PictureScalingTest, SourceWithoutSpareBytesIsRefused) {
    PixelBuffer source;
    source.width = 4;
    source.height = 4;
    // 64 bytes are exactly 4 x 4 pixels of four bytes, with nothing spare after the last row.
    source.bytes.assign(64, 7); // no spare row: the sampler would read past it
    PixelBuffer out = Picture(8, 8);
    std::fill(out.bytes.begin(), out.bytes.end(), uint8_t{1});
    // The call refuses the source, and the output is cleared to zero; its first and last bytes are
    // checked against the prefill of 1.
    ScaleBilinear(nullptr, out, source, 0, 0, 300, 300);
    EXPECT_EQ(out.bytes[0], 0);
    EXPECT_EQ(out.bytes[8 * 8 * 4 - 1], 0);
}

} // namespace
} // namespace vx
