// Pastes, extractions and the transition rows: formulas written here, and every kernel level
// byte for byte against the portable rows.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "layers/compositor.h"
#include "layers/image_transitions.h"
#include "support/picture_builders.h"

namespace vx {
namespace {

using test::ByteOf;
using test::MakePicture;
using test::PixelFromBytes;
using test::PixelOf;
using test::RandomPicture;

// Floor rounds toward negative infinity, so a negative colour step such as -1.5 becomes -2 where a
// plain integer cast would give -1; every formula below depends on that.
int64_t Floor(double value) {
    return static_cast<int64_t>(std::floor(value));
}

// Clamp keeps a formula result inside a byte, 0 to 255, before it is stored back as a channel.
int32_t Clamp(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, 255));
}

// The new target pixel of a paste of s onto d, from the formulas.
uint32_t PasteFormula(uint32_t s, uint32_t d, int64_t o, bool keep, int64_t t) {
    // as is the source alpha and ad the target alpha; m multiplies two bytes and divides by 255
    // with truncation, so m(128, 128) is 64.
    const int64_t as = ByteOf(s, 3);
    int64_t ad = ByteOf(d, 3);
    auto m = [](int64_t u, int64_t v) { return u * v / 255; };
    int32_t out[4] = {ByteOf(d, 0), ByteOf(d, 1), ByteOf(d, 2), ByteOf(d, 3)};
    // With keep set, the target alpha is first scaled by t/256 and that scaled value is also the
    // output alpha if no branch replaces it; ad 200 with t 180 gives floor(36000 / 256) = 140.
    if (keep) {
        ad = Floor(double(t * ad) / 256);
        out[3] = static_cast<int32_t>(ad);
    }
    // Full opacity is the plain over operation: a = ad + as - m(ad, as), and k is the source's
    // share of a in 1/256 steps; ad 128 and as 128 give a = 192 and k = floor(32768 / 192) = 170.
    if (o == 256) {
        const int64_t a = ad + as - m(ad, as);
        // An a of 0 means both alphas are 0; returning here avoids the division by a in k and
        // leaves the target bytes, including any scaled alpha, as they were.
        if (a == 0) {
            return PixelFromBytes(out);
        }
        const int64_t k = Floor(256.0 * as / a);
        for (int b = 0; b < 3; ++b) {
            out[b] = Clamp(out[b] + Floor(double((ByteOf(s, b) - out[b]) * k) / 256));
        }
        out[3] = Clamp(a);
    } else if (!keep) {
        // Partial opacity without keep: the negated ceil equals ad + floor(o * (as - m(ad, as)) /
        // 256), so ad 0, as 255, o 100 gives a = 99; colours then move by o * k / 65536 of their
        // distance to the source.
        const int64_t a = ad - static_cast<int64_t>(std::ceil(double(o * (m(ad, as) - as)) / 256));
        if (a == 0) {
            return PixelFromBytes(out);
        }
        const int64_t k = Floor(256.0 * as / a);
        for (int b = 0; b < 3; ++b) {
            out[b] = Clamp(out[b] + Floor(double((ByteOf(s, b) - out[b]) * o * k) / 65536));
        }
        out[3] = Clamp(a);
    } else {
        // Keeping with partial opacity uses ad * (as + 1) / 256 in place of m; that floor never
        // exceeds as, so a is at least ad and a + 1 is at least 1, which keeps the division below
        // defined, and trunc rounds the colour step toward zero.
        const int64_t a = ad + Floor(double(o * (as - Floor(double(ad * (as + 1)) / 256))) / 256);
        for (int b = 0; b < 3; ++b) {
            const int64_t step = Floor(double((ByteOf(s, b) - out[b]) * o) / 256);
            out[b] = Clamp(out[b] + static_cast<int64_t>(std::trunc(double(step * as) / (a + 1))));
        }
        out[3] = Clamp(a);
    }
    return PixelFromBytes(out);
}

// Every target pixel inside the rectangle covered by the placed source must equal PasteFormula of
// the two pixels, and every pixel outside it must stay the target's.
TEST(ImageTransitionsTest, PastesFollowTheirFormulasInsideThePlacedArea) {
    struct Case {
        const char* name;
        int32_t opacity;
        bool keep;
        int32_t target_opacity;
        int64_t x;
        int64_t y;
    };
    // The cases cover full, partial and minimal opacity, a negative x that clips the source's left
    // columns, the keep path with full and partial opacities, and x 40, which misses the
    // 7-pixel-wide target so nothing may change.
    const Case cases[] = {
        {"paste, full opacity", 256, false, 256, 1, 2},
        {"paste, partial opacity", 100, false, 256, -2, 1},
        {"paste, opacity 1", 1, false, 256, 0, 0},
        {"keeping the target's opacity, full", 256, true, 180, 3, -1},
        {"keeping the target's opacity, partial", 77, true, 256, 0, 0},
        {"keeping, both partial", 200, true, 30, 2, 2},
        {"placed outside", 256, false, 256, 40, 0},
    };
    // Fixed seeds make the pictures identical on every run, so a failing coordinate can be
    // reproduced.
    const PixelBuffer source = RandomPicture(5, 4, 1);
    const PixelBuffer target = RandomPicture(7, 6, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer pasted = target;
        PastePicture(source, c.opacity, pasted, c.x, c.y, c.keep, c.target_opacity);
        for (int32_t y = 0; y < target.height; ++y) {
            for (int32_t x = 0; x < target.width; ++x) {
                // Subtracting the placement maps a target pixel to its source pixel; it is placed
                // only when that point lies inside the 5 x 4 source.
                const int64_t sx = x - c.x;
                const int64_t sy = y - c.y;
                const bool placed = sx >= 0 && sy >= 0 && sx < source.width && sy < source.height;
                const uint32_t d = PixelOf(target, x, y);
                const uint32_t expected =
                    placed ? PasteFormula(PixelOf(source, int32_t(sx), int32_t(sy)), d, c.opacity,
                                          c.keep, c.target_opacity)
                           : d;
                // ASSERT stops the case at the first mismatch, so a wrong formula reports one
                // coordinate rather than all 42 pixels.
                ASSERT_EQ(PixelOf(pasted, x, y), expected) << x << ", " << y;
            }
        }
    }
}

TEST(ImageTransitionsTest, PasteEdgeCases) {
    const PixelBuffer target = RandomPicture(4, 3, 5);
    // Every pixel has alpha 0; with as 0 and opacity 256 the formula gives a = ad and k = 0, so
    // each target byte must come back unchanged.
    const PixelBuffer clear = MakePicture(4, 3, [](int32_t, int32_t) { return 0x00808080u; });
    PixelBuffer pasted = target;
    PastePicture(clear, 256, pasted, 0, 0, false, 256);
    EXPECT_EQ(pasted.bytes, target.bytes) << "a transparent source leaves the target";

    const PixelBuffer opaque = RandomPicture(4, 3, 6);
    // Forcing alpha to 255 makes a = 255 and k = 256 in the full-opacity formula, so each colour
    // byte lands exactly on the source byte.
    PixelBuffer solid = MakePicture(
        4, 3, [&](int32_t x, int32_t y) { return PixelOf(opaque, x, y) | 0xFF000000u; });
    pasted = target;
    PastePicture(solid, 256, pasted, 0, 0, false, 256);
    EXPECT_EQ(pasted.bytes, solid.bytes) << "an opaque source at full opacity is copied";

    pasted = target;
    // Opacity 0 makes both the alpha change and every colour step zero in the partial formula.
    PastePicture(solid, 0, pasted, 0, 0, false, 256);
    EXPECT_EQ(pasted.bytes, target.bytes) << "opacity 0 pastes nothing";

    // Both alphas 0: the new alpha is 0 and the pixel stays as it was.
    PixelBuffer empty = MakePicture(1, 1, [](int32_t, int32_t) { return 0x00123456u; });
    // At opacity 256 the over alpha is 0 + 0 - 0, and at opacity 100 the partial alpha is 0 -
    // ceil(0); both reach the a == 0 return.
    const PixelBuffer source = MakePicture(1, 1, [](int32_t, int32_t) { return 0x00FFFFFFu; });
    PastePicture(source, 256, empty, 0, 0, false, 256);
    EXPECT_EQ(PixelOf(empty, 0, 0), 0x00123456u);
    PastePicture(source, 100, empty, 0, 0, false, 256);
    EXPECT_EQ(PixelOf(empty, 0, 0), 0x00123456u);
}

// Equality is tested on the whole 32-bit pixel, so a one-step difference in blue (x 1) or only in
// alpha (x 2) counts as different; Difference keeps the source where pixels differ and writes 0
// where they match, Common does the opposite.
TEST(ImageTransitionsTest, DifferenceAndCommonCompareWholePixels) {
    const PixelBuffer source =
        MakePicture(3, 1, [](int32_t x, int32_t) { return x == 1 ? 0xFF010203u : 0x80102030u; });
    const PixelBuffer target = MakePicture(3, 1, [](int32_t x, int32_t) {
        return x == 0 ? 0x80102030u : x == 1 ? 0xFF010204u : 0x81102030u;
    });
    PixelBuffer difference = target;
    ExtractPicture(source, difference, 0, 0, ExtractKind::Difference);
    EXPECT_EQ(PixelOf(difference, 0, 0), 0u);
    EXPECT_EQ(PixelOf(difference, 1, 0), 0xFF010203u);
    EXPECT_EQ(PixelOf(difference, 2, 0), 0x80102030u);
    PixelBuffer common = target;
    ExtractPicture(source, common, 0, 0, ExtractKind::Common);
    EXPECT_EQ(PixelOf(common, 0, 0), 0x80102030u);
    EXPECT_EQ(PixelOf(common, 1, 0), 0u);
    EXPECT_EQ(PixelOf(common, 2, 0), 0u);
}

// Each mt19937 output is cut to its low byte, so the same seed always yields the same bytes.
std::vector<uint8_t> RandomBytes(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

// Each byte must equal from + floor((to - from) * weight / 256); weight 0 gives from and 256 gives
// to, and from 10, to 0, weight 128 gives 10 + floor(-5) = 5.
TEST(ImageTransitionsTest, CrossFadeRowIsTheOpacityBlend) {
    const std::vector<uint8_t> from = RandomBytes(4 * 37, 1);
    const std::vector<uint8_t> to = RandomBytes(4 * 37, 2);
    const TransitionRows rows = TransitionRowsFor(KernelLevel::Reference);
    for (const int32_t weight : {0, 1, 127, 128, 129, 255, 256}) {
        SCOPED_TRACE(weight);
        std::vector<uint8_t> out(from.size());
        rows.cross_fade(out.data(), from.data(), to.data(), out.size(), weight);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The subtraction is done in int after promotion, so a negative distance rounds down
            // through Floor rather than wrapping.
            ASSERT_EQ(out[i], from[i] + Floor((to[i] - from[i]) * weight / 256.0)) << i;
        }
    }
}

// The mask's first byte of each pixel looks up a weight w; for w above 1 each channel moves from
// to back toward from by w/256, and w 0 or 1 leaves to as it is, so to 200, from 100, w 128 gives
// 150.
TEST(ImageTransitionsTest, MaskTransitionRowUsesTheMaskedChildWeights) {
    const std::size_t pixels = 29;
    const std::vector<uint8_t> from = RandomBytes(4 * pixels, 3);
    const std::vector<uint8_t> to = RandomBytes(4 * pixels, 4);
    const std::vector<uint8_t> mask = RandomBytes(4 * pixels, 5);
    const TransitionRows rows = TransitionRowsFor(KernelLevel::Reference);
    for (const int32_t p : {1, 64, 200, 254}) {
        for (const int16_t softness : {int16_t{0}, int16_t{16}, int16_t{256}, int16_t{-40}}) {
            SCOPED_TRACE(testing::Message() << "P " << p << ", softness " << softness);
            MaskWeights weights;
            // The level passed is 256 - p, so p 1 to 254 gives levels 255 down to 2, and the
            // softness values include 0 and a negative one.
            BuildMaskWeights(weights, static_cast<int16_t>(256 - p), softness, 256);
            std::vector<uint8_t> out(from.size());
            rows.mask_transition(out.data(), from.data(), to.data(), mask.data(), pixels, weights);
            for (std::size_t i = 0; i < out.size(); ++i) {
                // i / 4 * 4 rounds down to the pixel's first byte, so all four channels of a pixel
                // share one weight.
                const int32_t w = weights.table[mask[i / 4 * 4]];
                const int64_t expected =
                    w > 1 ? to[i] - Floor((to[i] - from[i]) * w / 256.0) : to[i];
                ASSERT_EQ(out[i], expected) << i;
            }
        }
    }
}

// Each vector kernel level must reproduce the portable rows exactly over random lengths, weights
// and masks, and over every pair of alpha bytes.
TEST(ImageTransitionsTest, EveryKernelLevelGivesTheReferenceBytes) {
    const TransitionRows reference = TransitionRowsFor(KernelLevel::Reference);
    // A fixed seed keeps the 200 random rounds the same on every run.
    std::mt19937 random(2024);
    for (const KernelLevel level : {KernelLevel::Sse2, KernelLevel::Avx2}) {
        if (!KernelLevelSupported(level)) {
            // GTEST_SKIP leaves the whole test, so when Sse2 is missing Avx2 is not tried either.
            GTEST_SKIP() << KernelLevelName(level) << " is not supported by this processor";
        }
        SCOPED_TRACE(KernelLevelName(level));
        const TransitionRows rows = TransitionRowsFor(level);
        for (int round = 0; round < 200; ++round) {
            // Lengths run from 0 to 69 pixels, so an empty row is among the inputs.
            const std::size_t pixels = random() % 70;
            const auto from = RandomBytes(4 * pixels, random());
            const auto to = RandomBytes(4 * pixels, random());
            const auto mask = RandomBytes(4 * pixels, random());
            // The remainder by 257 gives weights 0 to 256, both ends included.
            const auto weight = static_cast<int32_t>(random() % 257);
            std::vector<uint8_t> expected(from.size());
            std::vector<uint8_t> actual(from.size());
            reference.cross_fade(expected.data(), from.data(), to.data(), expected.size(), weight);
            rows.cross_fade(actual.data(), from.data(), to.data(), actual.size(), weight);
            ASSERT_EQ(actual, expected) << "cross-fade, weight " << weight;
            MaskWeights weights;
            const auto level_value = static_cast<int16_t>(1 + random() % 255);
            // Softness is 0, 256, a small value either side of zero, or an arbitrary 16-bit
            // pattern from a narrowed random word.
            const int16_t softnesses[] = {0, 256, static_cast<int16_t>(random() % 600 - 300),
                                          static_cast<int16_t>(random())};
            const int16_t softness = softnesses[random() % 4];
            BuildMaskWeights(weights, level_value, softness, 256);
            reference.mask_transition(expected.data(), from.data(), to.data(), mask.data(), pixels,
                                      weights);
            rows.mask_transition(actual.data(), from.data(), to.data(), mask.data(), pixels,
                                 weights);
            ASSERT_EQ(actual, expected)
                << "mask transition, level " << level_value << ", softness " << softness;
            const int32_t keeps[] = {kPasteOwnAlpha, 256, static_cast<int32_t>(random() % 257)};
            const int32_t keep = keeps[random() % 3];
            // Both buffers are reset to the same target because paste_full writes into the target
            // in place.
            expected = to;
            actual = to;
            reference.paste_full(from.data(), expected.data(), pixels, keep);
            rows.paste_full(from.data(), actual.data(), pixels, keep);
            ASSERT_EQ(actual, expected) << "paste, target opacity " << keep;
        }
        // Every pair of alpha bytes, with colours that differ from pixel to pixel.
        std::vector<uint8_t> source = RandomBytes(4 * 65536, 7);
        std::vector<uint8_t> target = RandomBytes(4 * 65536, 8);
        // The low byte of i is the source alpha and the high byte the target alpha, so the 65536
        // pixels cover each pair of alpha values exactly once.
        for (std::size_t i = 0; i < 65536; ++i) {
            source[i * 4 + 3] = static_cast<uint8_t>(i & 0xFF);
            target[i * 4 + 3] = static_cast<uint8_t>(i >> 8);
        }
        for (const int32_t keep : {kPasteOwnAlpha, 0, 129, 256}) {
            std::vector<uint8_t> expected = target;
            std::vector<uint8_t> actual = target;
            reference.paste_full(source.data(), expected.data(), 65536, keep);
            rows.paste_full(source.data(), actual.data(), 65536, keep);
            ASSERT_EQ(actual, expected) << "paste of every alpha pair, target opacity " << keep;
        }
    }
}

} // namespace
} // namespace vx
