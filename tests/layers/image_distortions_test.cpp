// Flips, waves, mosaic, scatter noise and swirl against references written from their rules.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "layers/image_distortions.h"
#include "support/picture_builders.h"

namespace vx {
namespace {

using test::ByteOf;
using test::MakePicture;
using test::PixelOf;
using test::RandomPicture;

// Each operation gets its own copy of the 5 x 4 picture. Flipping maps row y to 3 - y, and
// mirroring maps column x to 4 - x.
TEST(ImageDistortionsTest, FlipAndMirrorReverseRowsAndColumns) {
    const PixelBuffer picture = RandomPicture(5, 4, 1);
    PixelBuffer flipped = picture;
    FlipUpsideDown(flipped);
    PixelBuffer mirrored = picture;
    MirrorLeftRight(mirrored);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(PixelOf(flipped, x, y), PixelOf(picture, x, 3 - y));
            EXPECT_EQ(PixelOf(mirrored, x, y), PixelOf(picture, 4 - x, y));
        }
    }
}

// The mosaic by its rule: a boundary at every x > 0 with x mod P = (W / 2) mod P.
PixelBuffer MosaicReference(const PixelBuffer& in, int32_t p) {
    // Counts the boundaries among positions 1..at, which gives the index of the block holding
    // `at`; position 0 is always in block 0. For width 10 and P 4 the boundaries fall where i mod
    // 4 = 1, at 1, 5 and 9, giving the column blocks 0 | 1-4 | 5-8 | 9.
    auto block_of = [p](int32_t at, int32_t size) {
        int32_t block = 0;
        for (int32_t i = 1; i <= at; ++i) {
            block += i % p == (size / 2) % p ? 1 : 0;
        }
        return block;
    };
    // Keyed by (column block, row block). Slots 0 to 2 sum the blue, green and red bytes, and slot
    // 3 counts the pixels.
    std::map<std::pair<int32_t, int32_t>, std::array<int64_t, 4>> sums; // three sums, count
    for (int32_t y = 0; y < in.height; ++y) {
        for (int32_t x = 0; x < in.width; ++x) {
            auto& s = sums[{block_of(x, in.width), block_of(y, in.height)}];
            for (int32_t b = 0; b < 3; ++b) {
                s[static_cast<std::size_t>(b)] += ByteOf(PixelOf(in, x, y), b);
            }
            ++s[3];
        }
    }
    return MakePicture(in.width, in.height, [&](int32_t x, int32_t y) {
        const auto& s = sums[{block_of(x, in.width), block_of(y, in.height)}];
        // Each pixel takes its block's truncated mean colour and keeps its own alpha. s[3] is at
        // least 1, because the pixel itself was counted.
        int32_t bytes[4] = {static_cast<int32_t>(s[0] / s[3]), static_cast<int32_t>(s[1] / s[3]),
                            static_cast<int32_t>(s[2] / s[3]), ByteOf(PixelOf(in, x, y), 3)};
        return test::PixelFromBytes(bytes);
    });
}

TEST(ImageDistortionsTest, MosaicBlocksFollowTheCentreBoundaries) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t block;
    };
    // For "block larger than the picture" (5 x 6, P 9) the only column boundary is at 2 and the
    // only row boundary at 3. For "block 2" on width 9, (9 / 2) mod 2 is 0, so every even column
    // from 2 starts a block.
    const Case cases[] = {
        {"10 x 10, block 4", 10, 10, 4},
        {"odd sizes, block 3", 11, 7, 3},
        {"block larger than the picture", 5, 6, 9},
        {"block 2", 9, 4, 2},
        {"block 256", 13, 3, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelBuffer picture = RandomPicture(c.width, c.height, 40 + c.block);
        PixelBuffer mosaic = picture;
        ApplyMosaic(mosaic, c.block);
        EXPECT_EQ(mosaic.bytes, MosaicReference(picture, c.block).bytes);
    }
}

TEST(ImageDistortionsTest, MosaicOfTenByTenWithBlockFourHasBoundariesAtOneFiveNine) {
    // Each column has its own colour: the blocks' means show where the boundaries are.
    PixelBuffer picture =
        MakePicture(10, 10, [](int32_t x, int32_t) { return 0xFF000000u | uint32_t(x * 10); });
    ApplyMosaic(picture, 4);
    // Blue bytes: column 0 alone, 1..4 mean 25, 5..8 mean 65, column 9 alone.
    const int32_t expected[10] = {0, 25, 25, 25, 25, 65, 65, 65, 65, 90};
    for (int32_t x = 0; x < 10; ++x) {
        // Every row holds the same colours, so row 3 stands for all of them.
        EXPECT_EQ(ByteOf(PixelOf(picture, x, 3), 0), expected[x]) << "column " << x;
    }
    // With P 1 every remainder is 0, so each position starts a block of one pixel and the mosaic
    // must change nothing.
    PixelBuffer unchanged = RandomPicture(7, 5, 3);
    const PixelBuffer before = unchanged;
    ApplyMosaic(unchanged, 1);
    EXPECT_EQ(unchanged.bytes, before.bytes);
}

// The scatter noise by its rule, with its own generator and permutation list.
PixelBuffer ScatterReference(PixelBuffer picture, int32_t p, uint32_t seed) {
    uint32_t state = seed;
    auto next = [&state] {
        // A linear congruential step. The result is bits 16 to 30 of the new state, in the range
        // 0..32767.
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 32767u);
    };
    // All 24 orders of 0..3, in lexicographic order, so a draw modulo 24 picks one of them.
    std::vector<std::array<int32_t, 4>> permutations;
    std::array<int32_t, 4> order{0, 1, 2, 3};
    do {
        permutations.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    // Permutes the 2 x 2 block whose top-left is (x, y), with corners listed top-left, top-right,
    // bottom-left, bottom-right. Corner i takes the colour of corner perm[3 - i] but keeps its own
    // alpha. All four corners are read before any write, so no corner sees a value that has
    // already moved.
    auto permute = [&](int32_t x, int32_t y) {
        const auto& perm = permutations[static_cast<std::size_t>(next() % 24)];
        const int32_t xs[4] = {x, x + 1, x, x + 1};
        const int32_t ys[4] = {y, y, y + 1, y + 1};
        uint32_t before[4];
        for (int32_t i = 0; i < 4; ++i) {
            before[i] = PixelOf(picture, xs[i], ys[i]);
        }
        for (int32_t i = 0; i < 4; ++i) {
            const uint32_t from = before[perm[static_cast<std::size_t>(3 - i)]];
            test::PutPixel(picture, xs[i], ys[i], (from & 0xFFFFFFu) | (before[i] & 0xFF000000u));
        }
    };
    const int32_t w = picture.width;
    const int32_t h = picture.height;
    // Runs P / 2 passes, pass k using blocks offset by (k, k), with one draw per block. The first
    // sweep goes row by row from the top, left to right. The second goes from row h - 2 upward,
    // each row right to left. For width 6 and k 0, the first sweep uses x 0, 2, 4 and the second x
    // 4, 2, 0.
    for (int32_t k = 0; k < p / 2; ++k) {
        int32_t per_row = 0;
        for (int32_t x = k; x < w - 1; x += 2) {
            ++per_row;
        }
        for (int32_t y = k; y < h - 1; y += 2) {
            for (int32_t x = k; x < w - 1; x += 2) {
                permute(x, y);
            }
        }
        for (int32_t y = h - 2; y >= k; y -= 2) {
            for (int32_t n = 0; n < per_row; ++n) {
                permute(w - 2 - k - 2 * n, y);
            }
        }
    }
    return picture;
}

TEST(ImageDistortionsTest, ScatterWalksTheBlocksWithTheSecondGenerator) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t strength;
        uint32_t seed;
    };
    // In "too narrow" the width is 1, so w - 1 is 0: no block fits and the picture must stay as it
    // was.
    const Case cases[] = {
        {"one pass", 6, 5, 2, 1},        {"odd sizes, three passes", 9, 7, 7, 99},
        {"strength 256", 11, 8, 256, 5}, {"one row of blocks", 8, 2, 4, 3},
        {"too narrow", 1, 6, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelBuffer picture = RandomPicture(c.width, c.height, c.seed + 500);
        PixelBuffer scattered = picture;
        EffectRandom random{c.seed};
        ApplyScatter(scattered, c.strength, random);
        // Both generators start from c.seed, so equal bytes require the filter to draw its numbers
        // in the reference's order, one per block.
        EXPECT_EQ(scattered.bytes, ScatterReference(picture, c.strength, c.seed).bytes);
    }
}

TEST(ImageDistortionsTest, ScatterBelowTwoChangesNothingAndDrawsNothing) {
    const PixelBuffer picture = RandomPicture(6, 6, 2);
    PixelBuffer scattered = picture;
    EffectRandom random{77};
    // Strength 1 gives 1 / 2 = 0 passes. The picture must be unchanged and the generator state
    // must still be the seed 77, showing that no number was drawn.
    ApplyScatter(scattered, 1, random);
    EXPECT_EQ(scattered.bytes, picture.bytes);
    EXPECT_EQ(random.state, 77u);
}

TEST(ImageDistortionsTest, WavesMoveRowsAndColumnsBySines) {
    const PixelBuffer picture = RandomPicture(9, 8, 6);
    const int64_t amplitude = 3;
    const int64_t phase = 40;
    // The offset for index i is 3 sin(40 + i) in the units of the phase, truncated toward zero:
    // shift(0) = trunc(1.93) = 1 and shift(7) = trunc(2.19) = 2.
    auto shift = [&](int64_t i) {
        return static_cast<int64_t>(3.0 * std::sin((phase + i) * 3.1415926535 / 180.0));
    };
    auto clamp = [](int64_t v, int32_t size) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, 0, size - 1));
    };
    struct Case {
        const char* name;
        WaveKind kind;
        bool rows;
        bool columns;
    };
    const Case cases[] = {{"horizontal", WaveKind::Horizontal, true, false},
                          {"vertical", WaveKind::Vertical, false, true},
                          {"both", WaveKind::Both, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer waved = picture;
        ApplyWave(waved, c.kind, amplitude, phase);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 9; ++x) {
                // Rows move across by shift(y) and columns down by shift(x). Both offsets are
                // taken from the unchanged picture, and source coordinates are clamped to its
                // edges.
                const int32_t sx = clamp(x + (c.rows ? shift(y) : 0), 9);
                const int32_t sy = clamp(y + (c.columns ? shift(x) : 0), 8);
                EXPECT_EQ(PixelOf(waved, x, y), PixelOf(picture, sx, sy)) << x << ", " << y;
            }
        }
    }
    PixelBuffer flat = picture;
    // Amplitude 0 gives no offset at any phase.
    ApplyWave(flat, WaveKind::Both, 0, 90);
    EXPECT_EQ(flat.bytes, picture.bytes);
}

// The swirl by its formulas, tables built here.
PixelBuffer SwirlReference(const PixelBuffer& in, int64_t p) {
    const int64_t w = in.width;
    const int64_t h = in.height;
    // g and c are the centre column and row, rounded down.
    const int64_t g = w / 2;
    const int64_t c = h / 2;
    // n is the table length, about half the diagonal plus a margin, so the distance index stays
    // inside the table. For 9 x 7, n is trunc((11.40 + 1) / 2 + 1) = 7, while the farthest pixel
    // lies at distance 5 from (4, 3).
    const auto n = static_cast<int64_t>((std::sqrt(double(w * w + h * h)) + 1) / 2 + 1);
    std::vector<int64_t> cosines;
    std::vector<int64_t> sines;
    // Entry 0 turns by P / 10 (900 gives the quarter turn of the first case). Each later ring
    // turns less, by P / (10 n) per entry.
    long double angle = p / 10.0L;
    for (int64_t i = 0; i < n; ++i) {
        const long double r = angle * static_cast<long double>(0.017453292519444445);
        // The tables hold 256 times the cosine and sine, truncated toward zero.
        cosines.push_back(static_cast<int64_t>(256.0L * std::cos(r)));
        sines.push_back(static_cast<int64_t>(256.0L * std::sin(r)));
        angle -= p / (10.0L * n);
    }
    return MakePicture(in.width, in.height, [&](int32_t x, int32_t y) {
        const int64_t dx = x - g;
        const int64_t dy = y - c;
        const auto i = static_cast<std::size_t>(std::sqrt(double(dx * dx + dy * dy)));
        // The offset from the centre is rotated with the fixed-point tables and divided by 256
        // with flooring. The result is then clamped to the picture.
        const int64_t sx =
            g + static_cast<int64_t>(std::floor((dx * cosines[i] - dy * sines[i]) / 256.0));
        const int64_t sy =
            c + static_cast<int64_t>(std::floor((dx * sines[i] + dy * cosines[i]) / 256.0));
        return PixelOf(in, static_cast<int32_t>(std::clamp<int64_t>(sx, 0, w - 1)),
                       static_cast<int32_t>(std::clamp<int64_t>(sy, 0, h - 1)));
    });
}

TEST(ImageDistortionsTest, SwirlFollowsItsTablesAndKeepsTheDistancesPerSize) {
    // One SwirlDistances serves all cases. After each call it must hold that call's size; the
    // second case reuses it at the same size and the third at a new one.
    SwirlDistances distances;
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        int64_t amount;
    };
    const Case cases[] = {
        {"quarter turn at the centre", 9, 7, 900},
        {"same size again", 9, 7, -1234},
        {"another size", 12, 5, 3600},
        {"one pixel", 1, 1, 450},
        {"no turn", 8, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelBuffer picture = RandomPicture(c.width, c.height, 900 + c.width);
        PixelBuffer swirled = picture;
        ApplySwirl(swirled, c.amount, distances);
        EXPECT_EQ(swirled.bytes, SwirlReference(picture, c.amount).bytes);
        EXPECT_EQ(distances.width, c.width);
        EXPECT_EQ(distances.height, c.height);
        // At amount 0 every cosine is 256 and every sine 0, so each pixel reads itself.
        if (c.amount == 0) {
            EXPECT_EQ(swirled.bytes, picture.bytes);
        }
    }
}

} // namespace
} // namespace vx
