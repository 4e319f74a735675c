// Filtered scaling, reductions and rotation: the sampling frame and weights written here from
// their rules, and the properties of the methods the engine chose itself.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "layers/image_scaling.h"
#include "support/picture_builders.h"

namespace vx {
namespace {

using test::ByteOf;
using test::MakePicture;
using test::PixelFromBytes;
using test::PixelOf;
using test::RandomPicture;

// Reference kernels that the weights are built from: the bicubic is the cubic with its parameter
// at -1, so it is 1 at zero and 0 at every other whole distance up to 2. The windowed sinc is
// sinc(x) times sinc(x/2) and has no cutoff here, so taps up to three pixels away get their value
// from the formula.
double Kernel(FilterKind kind, double x) {
    x = std::fabs(x);
    if (kind == FilterKind::Bicubic) {
        if (x <= 1) {
            return 1 - 2 * x * x + x * x * x;
        }
        return x <= 2 ? 4 - 8 * x + 5 * x * x - x * x * x : 0;
    }
    const double pi = 3.1415926535;
    auto sinc = [pi](double v) { return v == 0 ? 1.0 : std::sin(pi * v) / (pi * v); };
    return sinc(x) * sinc(x / 2);
}

// One target pixel by the rules: taps addressed through the byte layout, those outside the
// buffer (picture, spare row, four spare bytes) left out, the spare row read as zeros.
uint32_t FilteredPixel(const PixelBuffer& in, PixelRect frame, int32_t tw, int32_t th, int32_t j,
                       int32_t i, FilterKind kind) {
    // The frame is inclusive on both ends, so {0, 0, 6, 4} is 7 by 5; int64 keeps a frame reaching
    // outside the picture from overflowing.
    const int64_t fw = int64_t{frame.x2} - frame.x1 + 1;
    const int64_t fh = int64_t{frame.y2} - frame.y1 + 1;
    // Source position in 1/256 pixel, measured from the frame origin, through an integer 16.16
    // step: for tw 17, fw 7 and j 5, 327680 / 17 = 19275, times 7 is 134925, over 256 gives 527,
    // so column 2 with fraction 15.
    const int64_t px = static_cast<int64_t>(std::floor(double((65536 * j / tw) * fw) / 256));
    const int64_t py = static_cast<int64_t>(std::floor(double((65536 * i / th) * fh) / 256));
    const int64_t column = frame.x1 + static_cast<int64_t>(std::floor(px / 256.0));
    const int64_t row = frame.y1 + static_cast<int64_t>(std::floor(py / 256.0));
    const int64_t fx = px - 256 * static_cast<int64_t>(std::floor(px / 256.0));
    const int64_t fy = py - 256 * static_cast<int64_t>(std::floor(py / 256.0));
    // A centre outside the picture, as the negative-origin frame gives, yields an all-zero pixel
    // without any taps.
    if (column < 0 || column >= in.width || row < 0 || row >= in.height) {
        return 0;
    }
    // Bicubic reads a 4 by 4 neighbourhood (-1..2) and the sinc reads 5 by 5 (-2..2), both offset
    // from the floor position.
    const int first = kind == FilterKind::Bicubic ? -1 : -2;
    const int last = 2;
    int64_t sums[4] = {0, 0, 0, 0};
    int64_t total = 0;
    for (int u = first; u <= last; ++u) {
        for (int t = first; t <= last; ++t) {
            // Each one-direction weight is 256 times the kernel truncated toward zero, at the
            // tap's distance from the fractional centre.
            const auto wx =
                static_cast<int64_t>(256 * Kernel(kind, std::abs(256 * t - fx) / 256.0));
            const auto wy =
                static_cast<int64_t>(256 * Kernel(kind, std::abs(256 * u - fy) / 256.0));
            // Bicubic products are rescaled to 1/256 and truncated; sinc keeps the full 65536
            // scale, which cancels in the later division by total.
            const int64_t weight = kind == FilterKind::Bicubic
                                       ? static_cast<int64_t>(std::trunc(wx * wy / 256.0))
                                       : wx * wy;
            // Taps are addressed linearly, so a column offset past a row end lands in the
            // neighbouring row instead of being clamped.
            const int64_t index = (row + u) * in.width + column + t;
            const int64_t buffer_bytes = int64_t{in.width} * 4 * (in.height + 1) + 4;
            // Only taps outside the allocation are dropped; taps in the spare row or the four
            // spare bytes still count toward total.
            if (index < 0 || index * 4 + 4 > buffer_bytes) {
                continue;
            }
            total += weight;
            for (int b = 0; b < 4; ++b) {
                // Bytes past the picture itself read as zero, darkening pixels near the bottom
                // edge by their share of the weight.
                const int64_t byte = index < int64_t{in.width} * in.height
                                         ? in.bytes[static_cast<std::size_t>(index * 4 + b)]
                                         : 0;
                sums[b] += weight * byte;
            }
        }
    }
    int32_t bytes[4];
    for (int b = 0; b < 4; ++b) {
        // Truncated division, with a zero total treated as 1, then clamping, because negative
        // lobes can push a channel below 0 or above 255.
        const double q = std::trunc(double(sums[b]) / double(total == 0 ? 1 : total));
        bytes[b] = static_cast<int32_t>(std::clamp(q, 0.0, 255.0));
    }
    return PixelFromBytes(bytes);
}

TEST(ImageScalingTest, FilteredScalingFollowsTheSamplingFrameAndTapRules) {
    struct Case {
        const char* name;
        FilterKind kind;
        int32_t source_width;
        int32_t source_height;
        PixelRect frame;
        int32_t width;
        int32_t height;
    };
    // The cases cover enlarging, shrinking, a frame inside the picture, a frame reaching past
    // every edge and a one-column source.
    const Case cases[] = {
        {"bicubic up", FilterKind::Bicubic, 7, 5, {0, 0, 6, 4}, 17, 11},
        {"bicubic down", FilterKind::Bicubic, 13, 9, {0, 0, 12, 8}, 5, 4},
        {"bicubic part", FilterKind::Bicubic, 9, 9, {2, 3, 6, 7}, 9, 6},
        {"bicubic frame outside", FilterKind::Bicubic, 6, 5, {-3, -2, 8, 7}, 10, 9},
        {"sinc up", FilterKind::WindowedSinc, 6, 7, {0, 0, 5, 6}, 13, 15},
        {"sinc down", FilterKind::WindowedSinc, 15, 8, {0, 0, 14, 7}, 4, 3},
        {"sinc one column", FilterKind::WindowedSinc, 1, 6, {0, 0, 0, 5}, 3, 4},
    };
    uint32_t seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelBuffer source = RandomPicture(c.source_width, c.source_height, ++seed);
        PixelBuffer target;
        ASSERT_TRUE(AllocatePixelBuffer(target, c.width, c.height));
        ScaleFiltered(source, c.frame, target, c.kind);
        for (int32_t i = 0; i < c.height; ++i) {
            for (int32_t j = 0; j < c.width; ++j) {
                ASSERT_EQ(PixelOf(target, j, i),
                          FilteredPixel(source, c.frame, c.width, c.height, j, i, c.kind))
                    << j << ", " << i;
            }
        }
    }
}

TEST(ImageScalingTest, DirectionWeightsAreTheTruncatedKernels) {
    // The weight functions take a distance in 1/256 pixel and return 256 times the kernel,
    // truncated, so whole-pixel distances past zero give 0.
    EXPECT_EQ(CubicWeight(0), 256);
    EXPECT_EQ(CubicWeight(256), 0);
    EXPECT_EQ(CubicWeight(128), 160); // 256 (1 - 0.5 + 0.125)
    EXPECT_EQ(CubicWeight(384), -32); // 256 (4 - 12 + 11.25 - 3.375)
    EXPECT_EQ(CubicWeight(512), 0);
    EXPECT_EQ(SincWeight(0), 256);
    EXPECT_EQ(SincWeight(256), 0);
    EXPECT_EQ(SincWeight(128), 146); // 256 * 0.63662 * 0.90032 = 146.7
}

// Blue is x * 10 + y * 40, so each 2 by 2 block averages to a known value.
TEST(ImageScalingTest, ReductionsAverageBlocksAndKeepConstantPictures) {
    const PixelBuffer picture = MakePicture(4, 4, [](int32_t x, int32_t y) {
        return 0xFF000000u | static_cast<uint32_t>(x * 10 + y * 40);
    });
    PixelBuffer half;
    ASSERT_TRUE(AllocatePixelBuffer(half, 2, 2));
    ScaleReduced(picture, {0, 0, 3, 3}, half, ReductionKind::Average);
    // Top-left block: blue 0, 10, 40, 50 -> 25.
    EXPECT_EQ(PixelOf(half, 0, 0), 0xFF000019u);
    // Bottom-right block: 100, 110, 140, 150 -> 125.
    EXPECT_EQ(PixelOf(half, 1, 1), 0xFF00007Du);

    // A constant picture must come out unchanged whether the target is smaller, the same size or
    // wider than the frame.
    const PixelBuffer flat = MakePicture(9, 7, [](int32_t, int32_t) { return 0x7F405060u; });
    for (const ReductionKind kind : {ReductionKind::Average, ReductionKind::AlphaWeighted}) {
        for (const auto& [w, h] : {std::pair{4, 3}, std::pair{9, 7}, std::pair{13, 2}}) {
            PixelBuffer out;
            ASSERT_TRUE(AllocatePixelBuffer(out, w, h));
            ScaleReduced(flat, {0, 0, 8, 6}, out, kind);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    ASSERT_EQ(PixelOf(out, x, y), 0x7F405060u);
                }
            }
        }
    }
}

// Plain averaging mixes the grey in: red (255 + 128) / 2 = 0xBF, green and blue 0x40, alpha 0x7F.
// Alpha weighting gives the zero-alpha grey no colour weight, so the colour stays pure red while
// alpha is still averaged.
TEST(ImageScalingTest, AlphaWeightedReductionKeepsClearPixelsOutOfTheColour) {
    const PixelBuffer picture = MakePicture(2, 1, [](int32_t x, int32_t) {
        return x == 0 ? 0xFFFF0000u : 0x00808080u; // opaque red beside the transparent grey
    });
    PixelBuffer plain;
    PixelBuffer weighted;
    ASSERT_TRUE(AllocatePixelBuffer(plain, 1, 1));
    ASSERT_TRUE(AllocatePixelBuffer(weighted, 1, 1));
    ScaleReduced(picture, {0, 0, 1, 0}, plain, ReductionKind::Average);
    ScaleReduced(picture, {0, 0, 1, 0}, weighted, ReductionKind::AlphaWeighted);
    EXPECT_EQ(PixelOf(plain, 0, 0), 0x7FBF4040u);
    EXPECT_EQ(PixelOf(weighted, 0, 0), 0x7FFF0000u);
}

TEST(ImageScalingTest, RotationByMultiplesOfNinetyMovesWholePixels) {
    const PixelBuffer square = RandomPicture(6, 6, 3);
    const PixelBuffer wide = RandomPicture(7, 4, 4);
    struct Case {
        const char* name;
        const PixelBuffer* picture;
        int64_t degrees;
    };
    // Quarter turns use only the square picture, since the target keeps the source's width and
    // height.
    const Case cases[] = {{"0", &wide, 0},       {"360", &wide, 360},  {"180", &wide, 180},
                          {"-180", &wide, -180}, {"90", &square, 90},  {"270", &square, 270},
                          {"-90", &square, -90}, {"450", &square, 450}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelBuffer& in = *c.picture;
        PixelBuffer out;
        ASSERT_TRUE(AllocatePixelBuffer(out, in.width, in.height));
        RotatePicture(in, out, c.degrees, RotationKind::Clear);
        // The C++ remainder keeps the dividend's sign, so adding 360 folds -90 to 270 and -180 to
        // 180; 450 reduces to 90.
        const int64_t turn = ((c.degrees % 360) + 360) % 360;
        const int32_t w = in.width;
        const int32_t h = in.height;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // Counter-clockwise on the screen: a quarter turn takes the bottom edge to the
                // right edge.
                int32_t sx = x;
                int32_t sy = y;
                if (turn == 90) {
                    // For a quarter turn, target (x, y) reads source (w - 1 - y, x), so source row
                    // h - 1 fills target column w - 1.
                    sx = w - 1 - y;
                    sy = x;
                } else if (turn == 180) {
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                } else if (turn == 270) {
                    sx = y;
                    sy = h - 1 - x;
                }
                ASSERT_EQ(PixelOf(out, x, y), PixelOf(in, sx, sy)) << x << ", " << y;
            }
        }
    }
}

TEST(ImageScalingTest, RotationFillsWhatLiesOutsideByTheChosenKind) {
    const PixelBuffer wide = MakePicture(9, 3, [](int32_t, int32_t) { return 0xFF112233u; });
    // Clear leaves zero outside the source, while TransparentGrey fills with grey at alpha zero.
    for (const auto& [kind, outside] : {std::pair{RotationKind::Clear, 0u},
                                        std::pair{RotationKind::TransparentGrey, 0x808080u}}) {
        PixelBuffer out;
        ASSERT_TRUE(AllocatePixelBuffer(out, 9, 3));
        RotatePicture(wide, out, 90, kind);
        // A quarter turn of a wide picture leaves its left and right ends without a source.
        EXPECT_EQ(PixelOf(out, 0, 1), outside);
        EXPECT_EQ(PixelOf(out, 8, 1), outside);
        // The middle column maps back inside the three-row source and keeps its colour.
        EXPECT_EQ(PixelOf(out, 4, 1), 0xFF112233u);
    }
}

} // namespace
} // namespace vx
