// Blend tables and every kernel set against formulas written out here from the mode table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "layers/blend_kernels.h"
#include "layers/blend_tables.h"
#include "layers/compositor.h"

namespace vx {
namespace {

// Rounds toward negative infinity, so a negative numerator such as -1 / 256 gives -1 rather than
// 0. The kernel formulas below depend on that for blends that darken.
int64_t FloorDiv(int64_t a, int64_t b) {
    return static_cast<int64_t>(std::floor(static_cast<double>(a) / static_cast<double>(b)));
}
// Rounds toward zero like C++ integer division; modes 12 and 16 and the opacity path of mode 8 use
// this instead of the floor.
int64_t TruncDiv(int64_t a, int64_t b) {
    return static_cast<int64_t>(std::trunc(static_cast<double>(a) / static_cast<double>(b)));
}
// Pins a formula result into the byte range 0..255.
int64_t Clamp(int64_t v) {
    return std::clamp<int64_t>(v, 0, 255);
}

// The mode table, one line per mode.
int64_t ModeByte(int mode, int64_t s, int64_t d) {
    // Gives the expected table entry for source byte s and destination byte d. Any mode outside
    // 0..18 returns -1, which the table test's range assertions turn into a failure.
    switch (mode) {
    case 0:
        return s;
    case 1:
        return std::min<int64_t>(255, s + d);
    case 2:
        return std::max<int64_t>(0, s - d);
    case 3:
        return FloorDiv(s * d, 255);
    case 4:
        // With d = 0 the result saturates to 255 for any s above 0, and stays 0 for s = 0.
        // Otherwise 255 * s / d floors, e.g. 25500 / 200 = 127.5 gives 127.
        return d == 0 ? std::min<int64_t>(255, 255 * s)
                      : std::min<int64_t>(255, FloorDiv(255 * s, d));
    case 5:
        return s + d - FloorDiv(s * d, 255);
    case 6:
        return std::max(s, d);
    case 7:
        return std::min(s, d);
    case 8:
        return std::llabs(s - d);
    case 9:
        return s + d - 2 * FloorDiv(s * d, 255);
    case 10:
        // Overlay splits on d. The d = 128 case returns s exactly, because the lower formula would
        // give floor(256 * 255 / 255) = 256 for s = 255.
        if (d < 128)
            return FloorDiv(2 * d * s, 255);
        if (d == 128)
            return s;
        return FloorDiv(s * (512 - 2 * d), 255) + 2 * d - 257;
    case 11:
        // The denominator 256 - s is at least 1, since s tops out at 255. s = 255 with d = 1 gives
        // 256, which is capped to 255.
        return std::min<int64_t>(255, FloorDiv(256 * d, 256 - s));
    case 12:
        // s + 1 is never zero. s = 0 with d = 254 gives 255 - 256 = -1, which is floored to 0.
        return std::max<int64_t>(0, 255 - TruncDiv(256 * (255 - d), s + 1));
    case 13:
        return std::max<int64_t>(0, s + d - 255);
    case 14:
        // Hard light mirrors overlay with the roles swapped: the split is on s, and s = 128
        // returns d exactly.
        if (s < 128)
            return FloorDiv(2 * s * d, 255);
        if (s == 128)
            return d;
        return FloorDiv(d * (512 - 2 * s), 255) - (512 - 2 * s) + 255;
    // Three branches: s below 128, s from 128 up with d at most 32, and the rest. Each builds its
    // own q, scales it by s - 128 over 32768 or 65536 with a floor, and clamps the sum with d.
    case 15: {
        const double k = 16384.0;
        if (s < 128) {
            const auto q =
                static_cast<int64_t>(std::trunc(k - std::sqrt(256.0 - static_cast<double>(d))));
            return Clamp(d + FloorDiv(q * (s - 128), 32768));
        }
        if (d <= 32) {
            const auto q =
                static_cast<int64_t>(std::trunc(k - std::sqrt(256.0 - static_cast<double>(d)) *
                                                        (768.0 - 8.0 * static_cast<double>(d))));
            return Clamp(d + FloorDiv(q * (s - 128), 32768));
        }
        const auto q =
            static_cast<int64_t>(std::trunc(k - std::sqrt(256.0 - static_cast<double>(d))));
        return Clamp(d + FloorDiv(q * (s - 128), 65536));
    }
    case 16:
        // s = 0 and s = 255 are answered directly because the divisors 2 * s and 510 - 2 * s would
        // be zero there.
        if (s == 0)
            return 0;
        if (s < 128)
            return std::max<int64_t>(0, TruncDiv(510 * s - 65025 + 255 * d, 2 * s));
        if (s == 255)
            return 255;
        return std::min<int64_t>(255, TruncDiv(255 * d, 510 - 2 * s));
    case 17:
        // For example s = 200, d = 100 gives 400 + 100 - 256 = 244, which is already inside the
        // byte range.
        return Clamp(2 * s + d - 256);
    case 18:
        // Pin light: for s = 50, d = 150 the lower branch gives min(150, 100) = 100.
        return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    }
    return -1;
}

// Checks all 65536 entries of every mode. The index is s * 256 + d, so the source selects the
// block of 256 and the destination the entry within it.
TEST(BlendTablesTest, EveryEntryFollowsItsModeFormula) {
    auto tables = std::make_unique<BlendTables>();
    BuildBlendTables(*tables);
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        SCOPED_TRACE(mode);
        int mismatches = 0;
        for (int s = 0; s < 256; ++s) {
            for (int d = 0; d < 256; ++d) {
                const int64_t expected = ModeByte(mode, s, d);
                // These bounds test the formula itself, so a formula that leaves the byte range
                // fails before any table comparison.
                ASSERT_GE(expected, 0) << "s " << s << " d " << d;
                ASSERT_LE(expected, 255) << "s " << s << " d " << d;
                const int actual = tables->modes[static_cast<std::size_t>(mode)]
                                                [static_cast<std::size_t>(s * 256 + d)];
                // Every mismatch is counted, but only the first four per mode are printed; the
                // EXPECT_EQ below then reports the total.
                if (actual != expected && ++mismatches < 5) {
                    ADD_FAILURE() << "mode " << mode << " s " << s << " d " << d << ": expected "
                                  << expected << ", table " << actual;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(BlendTablesTest, SpotValues) {
    struct Case {
        const char* name;
        int mode, s, d, expected;
    };
    // Hand-checked values: multiply 128 * 128 / 255 = 64.25 gives 64, and screen 128 + 128 - 64
    // gives 192.
    const Case cases[] = {
        {"subtract over brighter gives 0", 2, 100, 200, 0},
        {"subtract source minus destination", 2, 200, 50, 150},
        {"multiply", 3, 128, 128, 64},
        {"divide by zero", 4, 1, 0, 255},
        {"divide", 4, 100, 200, 127},
        {"screen", 5, 128, 128, 192},
        {"overlay at 128 takes the source", 10, 77, 128, 77},
        {"colour dodge", 11, 255, 1, 255},
        {"colour burn", 12, 0, 254, 0},
        {"hard light at 128 takes the destination", 14, 128, 99, 99},
        {"vivid light black", 16, 0, 200, 0},
        {"vivid light white", 16, 255, 3, 255},
        {"linear light", 17, 200, 100, 244},
        {"pin light dark source", 18, 50, 150, 100},
    };
    auto tables = std::make_unique<BlendTables>();
    BuildBlendTables(*tables);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tables->modes[static_cast<std::size_t>(c.mode)]
                               [static_cast<std::size_t>(c.s * 256 + c.d)],
                  c.expected);
    }
}

// One row drawn by the formulas of the kernel kinds, independently of the kernels.
void ExpectedRow(int mode, JobKind kind, int opacity, const std::array<int32_t, 256>& weights,
                 const std::vector<uint8_t>& src, const std::vector<uint8_t>& mask,
                 std::vector<uint8_t>& dst) {
    // Rows are RGBA, four bytes per pixel. Pixels before paired_end go through the paired
    // formulas, and an odd last pixel uses the single-pixel ones; a width of 7 pairs pixels 0..5
    // and leaves 6 alone. Any opacity of 256 or more counts as full.
    const int n = static_cast<int>(src.size() / 4);
    const int paired_end = n - n % 2;
    const bool full = opacity >= 256;
    for (int i = 0; i < n; ++i) {
        const bool in_pair = i < paired_end;
        uint8_t* d = &dst[static_cast<std::size_t>(i) * 4];
        const uint8_t* s = &src[static_cast<std::size_t>(i) * 4];
        const int64_t a = s[3];
        auto t = [&](int b) { return ModeByte(mode, s[b], d[b]); };
        int64_t out[4] = {d[0], d[1], d[2], d[3]};
        // The weight comes from the first byte of the pixel's mask entry, looked up in the
        // 256-entry table. Non-masked kinds use 0 but never read it.
        const int64_t w = (kind == JobKind::Masked || kind == JobKind::MaskedAlpha)
                              ? weights[mask[static_cast<std::size_t>(i) * 4]]
                              : 0;
        // A masked pixel whose weight is 1 or below, negatives included, is left untouched in all
        // four bytes.
        if ((kind == JobKind::Masked || kind == JobKind::MaskedAlpha) && w <= 1) {
            continue;
        }
        for (int b = 0; b < 4; ++b) {
            const int64_t D = d[b];
            const int64_t S = s[b];
            const bool colour = b < 3;
            int64_t v = D;
            switch (kind) {
            case JobKind::Opaque:
                // Opaque applies to the alpha byte as well. At full opacity, mode 0 copies all
                // four source bytes.
                if (mode == 0 && full) {
                    v = S;
                } else if (mode == 0 && in_pair) {
                    // Pairs use three roundings. At 128 both halves are floored separately, so S =
                    // D = 255 gives 127 + 127 = 254, while the single-pixel formula gives 255.
                    if (opacity < 128)
                        v = D + FloorDiv((S - D) * opacity, 256);
                    else if (opacity == 128)
                        v = FloorDiv(D, 2) + FloorDiv(S, 2);
                    else
                        v = S + FloorDiv((D - S) * (256 - opacity), 256);
                } else if (mode == 0) {
                    v = D + FloorDiv((S - D) * opacity, 256);
                } else if (mode == 1 && !full && in_pair) {
                    v = std::min<int64_t>(255, D + FloorDiv(S * opacity, 256));
                } else if (mode == 3 && full && in_pair) {
                    // Paired full multiply divides D * (S + 1) by 256 instead of by 255. For 128
                    // and 128 this gives 64, the same as the table's floor(16384 / 255).
                    v = FloorDiv(D * (S + 1), 256);
                } else if (mode == 5 && full && in_pair) {
                    v = std::min<int64_t>(255, D + S - FloorDiv(D * (S + 1), 256));
                } else if (mode == 8 && !full) {
                    // Partial-opacity difference truncates toward zero for every pixel, paired or
                    // not. Here |S - D| - D is the table value minus D.
                    v = D + TruncDiv(opacity * (std::llabs(S - D) - D), 256);
                } else if (full) {
                    // At full opacity the remaining modes take the table value; below it they move
                    // from D toward that value by opacity / 256, floored.
                    v = t(b);
                } else {
                    v = D + FloorDiv((t(b) - D) * opacity, 256);
                }
                break;
            case JobKind::Alpha:
                // The two paired mode 0 branches come before the alpha-byte check, so in pairs
                // they blend the alpha byte too. With full opacity, a = 255 gives S + floor(D /
                // 256) = S and a = 0 gives D.
                if (mode == 0 && full && in_pair) {
                    v = FloorDiv(S * (a + 1) + D * (256 - a), 256);
                } else if (mode == 0 && !full && in_pair) {
                    const int64_t f = FloorDiv(opacity * a, 256);
                    v = FloorDiv(D * (256 - f) + S * (f + 1), 256);
                } else if (!colour) {
                    v = D;
                } else if (mode == 0 && !full) {
                    const int64_t f = FloorDiv(opacity * a, 256);
                    // Unlike the paired form, the two weighted terms are floored separately before
                    // they are added.
                    v = FloorDiv(D * (256 - f), 256) + FloorDiv(S * (f + 1), 256);
                } else if (full) {
                    // The weight is a + 1, so a = 255 reaches the full table value. Even a = 0
                    // moves D down by one whenever the table value is below D, because the floor
                    // of a small negative quotient is -1.
                    v = D + FloorDiv((t(b) - D) * (a + 1), 256);
                } else {
                    const int64_t f = FloorDiv(opacity * (a + 1), 256);
                    v = D + FloorDiv((t(b) - D) * f, 256);
                }
                break;
            case JobKind::Masked:
                if (!colour)
                    v = D;
                else if (mode == 0 && full)
                    v = D - FloorDiv((D - S) * w, 256);
                else
                    v = D + FloorDiv((t(b) - D) * w, 256);
                break;
            case JobKind::MaskedAlpha:
                if (!colour)
                    v = D;
                else if (mode == 0)
                    v = D + FloorDiv((S - D) * (w * a), 65536);
                else
                    v = D + FloorDiv((t(b) - D) * (w * (a + 1)), 65536);
                break;
            }
            out[b] = v;
        }
        // A formula that leaves the byte range fails here before it is written back in place into
        // dst.
        for (int b = 0; b < 4; ++b) {
            ASSERT_GE(out[b], 0);
            ASSERT_LE(out[b], 255);
            d[b] = static_cast<uint8_t>(out[b]);
        }
    }
}

struct KernelFixture {
    std::unique_ptr<BlendTables> tables = std::make_unique<BlendTables>();
    // Every fixture builds its own full set of tables on the heap.
    KernelFixture() { BuildBlendTables(*tables); }
};

std::vector<uint8_t> RandomBytes(std::mt19937& random, std::size_t count) {
    std::vector<uint8_t> bytes(count);
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(byte(random));
    }
    // Some pixels at the extremes, where rounding shows.
    for (std::size_t i = 0; i + 4 <= count; i += 28) {
        bytes[i] = 0;
        bytes[i + 1] = 255;
        bytes[i + 3] = static_cast<uint8_t>((i / 28) % 2 ? 255 : 0);
    }
    return bytes;
}

// Each test runs for one kernel set; a set this processor lacks is skipped.
class KernelSetTest : public testing::TestWithParam<KernelLevel> {
protected:
    // A level the processor cannot run is skipped rather than failed.
    void SetUp() override {
        if (!KernelLevelSupported(GetParam())) {
            GTEST_SKIP() << KernelLevelName(GetParam()) << " not supported by this processor";
        }
    }

    KernelFixture fixture;
    // Each comparison below treats this reference set as the expected bytes.
    const PixelRoutines reference = MakePixelRoutines(KernelLevel::Reference);
    const PixelRoutines routines = MakePixelRoutines(GetParam());
};

// One row through the reference set and through `routines`, each from the same destination
// bytes.
struct BothSets {
    std::vector<uint8_t> expected; // the reference set's bytes
    std::vector<uint8_t> actual;
};

struct RowInput {
    // The pointers are borrowed from the caller's buffers and must cover pixels * 4 bytes.
    const uint8_t* source = nullptr;
    const uint8_t* mask = nullptr;
    const MaskWeights* weights = nullptr;
    int pixels = 0;
};

BothSets RunBothSets(const PixelRoutines& reference, const PixelRoutines& routines,
                     const BlendTables& tables, int mode, JobKind kind, int opacity,
                     const RowInput& input, const std::vector<uint8_t>& destination) {
    // Both kernels start from their own copy of the same destination, so the caller's buffer is
    // never changed. The row struct is reused, and only its destination pointer is swapped between
    // the two runs.
    BothSets result{destination, destination};
    KernelRow row;
    row.source = input.source;
    row.mask = input.mask;
    SetRowWeights(row, *input.weights);
    row.table = tables.modes[static_cast<std::size_t>(mode)].data();
    row.pixels = input.pixels;
    row.opacity = opacity;
    row.destination = result.expected.data();
    reference.Kernel(mode, kind, opacity)(row);
    row.destination = result.actual.data();
    routines.Kernel(mode, kind, opacity)(row);
    return result;
}

TEST_P(KernelSetTest, EveryModeKindAndOpacityMatchesTheFormulas) {
    ASSERT_EQ(routines.level, GetParam());
    std::mt19937 random(1234);
    // The opacities include both ends, 0 and 256, and the values around 128 where the paired
    // formulas switch. The widths sit on either side of 8 and 16 pixels and include odd counts
    // with a lone last pixel.
    const int opacities[] = {0, 1, 127, 128, 129, 255, 256};
    const int widths[] = {1, 2, 3, 7, 8, 9, 16, 17, 33};
    // Mask weights below 2 (skipped pixels), negative ones, hard edges and soft ramps over the
    // range up to 256, one after the other.
    const std::pair<int16_t, int16_t> masks[] = {
        {100, 256}, {77, 3}, {150, 2}, {-20, -5}, {256, 1}};
    std::size_t next_mask = 0;
    MaskWeights weights;
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        for (int kind = 0; kind < kJobKindCount; ++kind) {
            for (int opacity : opacities) {
                for (int width : widths) {
                    // next_mask advances on every row and wraps at five, so successive rows of one
                    // mode and kind see different mask settings.
                    const auto [level, softness] = masks[next_mask++ % std::size(masks)];
                    BuildMaskWeights(weights, level, softness, opacity);
                    SCOPED_TRACE(testing::Message()
                                 << "mode " << mode << " kind " << kind << " opacity " << opacity
                                 << " width " << width);
                    const auto bytes = static_cast<std::size_t>(width) * 4;
                    const auto src = RandomBytes(random, bytes);
                    const auto mask = RandomBytes(random, bytes);
                    // The destination carries 8 spare bytes behind the row. The formulas draw into
                    // a row-sized copy that is then pasted over the front, so those trailing bytes
                    // stay the same in both buffers.
                    auto expected = RandomBytes(random, bytes + 8);
                    auto actual = expected;
                    std::vector<uint8_t> expected_row(
                        expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(bytes));
                    ExpectedRow(mode, static_cast<JobKind>(kind), opacity, weights.table, src, mask,
                                expected_row);
                    std::copy(expected_row.begin(), expected_row.end(), expected.begin());
                    KernelRow row;
                    row.destination = actual.data();
                    row.source = src.data();
                    row.mask = mask.data();
                    SetRowWeights(row, weights);
                    row.table = fixture.tables->modes[static_cast<std::size_t>(mode)].data();
                    row.pixels = width;
                    row.opacity = opacity;
                    // The kernel is chosen by mode, kind and opacity, and is called on the row.
                    routines.Kernel(mode, static_cast<JobKind>(kind), opacity)(row);
                    ASSERT_EQ(actual, expected); // the 8 bytes behind the row stay untouched
                }
            }
        }
    }
}

TEST_P(KernelSetTest, LongRowsMatchTheReferenceSet) {
    std::mt19937 random(99);
    MaskWeights weights;
    // Rows of 1280, 1279 (odd) and 63 pixels are compared with the reference set only, with one
    // fixed mask setting and a fresh random destination per run.
    for (int width : {1280, 1279, 63}) {
        for (int mode = 0; mode < kBlendModeCount; ++mode) {
            for (int kind = 0; kind < kJobKindCount; ++kind) {
                for (int opacity : {1, 100, 128, 200, 256}) {
                    SCOPED_TRACE(testing::Message()
                                 << "mode " << mode << " kind " << kind << " opacity " << opacity
                                 << " width " << width);
                    BuildMaskWeights(weights, 128, 2, opacity);
                    const auto bytes = static_cast<std::size_t>(width) * 4;
                    const auto src = RandomBytes(random, bytes);
                    const auto mask = RandomBytes(random, bytes);
                    const BothSets rows = RunBothSets(reference, routines, *fixture.tables, mode,
                                                      static_cast<JobKind>(kind), opacity,
                                                      {src.data(), mask.data(), &weights, width},
                                                      RandomBytes(random, bytes));
                    ASSERT_EQ(rows.actual, rows.expected);
                }
            }
        }
    }
}

// Every (S, D) byte pair in one row (S on the colour bytes, D behind it), every mode and
// kind, through this set and the reference set: the packed forms of the mode functions must
// give every table entry, not only the ones random rows hit. The row has an odd width and
// alpha bytes spread over 0..255.
TEST_P(KernelSetTest, EveryBytePairMatchesTheReferenceSet) {
    // One pixel for each of the 65536 (S, D) pairs, plus 3 more so the width is odd.
    constexpr int kWidth = 65536 + 3;
    std::vector<uint8_t> src(kWidth * 4);
    std::vector<uint8_t> dst(kWidth * 4);
    std::vector<uint8_t> mask(kWidth * 4);
    for (int p = 0; p < kWidth; ++p) {
        // The high byte of the pair is S for all three colour bytes, and the low byte is D. The b
        // * 85 shift wraps modulo 256, so every channel still meets each D once per S.
        const int pair = p % 65536;
        for (int b = 0; b < 3; ++b) {
            src[static_cast<std::size_t>(p * 4 + b)] = static_cast<uint8_t>(pair >> 8);
            dst[static_cast<std::size_t>(p * 4 + b)] = static_cast<uint8_t>(pair + b * 85);
        }
        // Alpha bytes and the first mask byte get scattered values; the other mask bytes stay 0.
        src[static_cast<std::size_t>(p * 4 + 3)] = static_cast<uint8_t>(p * 7 + (p >> 8));
        dst[static_cast<std::size_t>(p * 4 + 3)] = static_cast<uint8_t>(p * 13);
        mask[static_cast<std::size_t>(p * 4)] = static_cast<uint8_t>(p * 5 + (p >> 9));
    }
    MaskWeights weights;
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        for (int kind = 0; kind < kJobKindCount; ++kind) {
            for (int opacity : {1, 128, 200, 256}) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << " kind " << kind << " opacity " << opacity);
                BuildMaskWeights(weights, 200, 30, opacity);
                const BothSets rows = RunBothSets(reference, routines, *fixture.tables, mode,
                                                  static_cast<JobKind>(kind), opacity,
                                                  {src.data(), mask.data(), &weights, kWidth}, dst);
                // Reports only the first differing byte. Source and destination share the same
                // layout, so the same index gives its S and D, which are alpha values when it
                // falls on byte 3.
                if (rows.actual != rows.expected) {
                    const auto at = std::mismatch(rows.actual.begin(), rows.actual.end(),
                                                  rows.expected.begin());
                    const auto byte = at.first - rows.actual.begin();
                    FAIL() << "byte " << byte << " (S " << int{src[static_cast<std::size_t>(byte)]}
                           << ", D " << int{dst[static_cast<std::size_t>(byte)]}
                           << "): " << int{*at.first} << " instead of " << int{*at.second};
                }
            }
        }
    }
}

// Mask weights as the compositor builds them (levels 0 and 256 included, hard and soft
// edges) and sources with long runs of fully transparent and fully opaque pixels, which
// kernels may skip or copy only where the formulas give the same bytes, and stretches that
// are nearly such runs.
TEST_P(KernelSetTest, MaskLevelsAndAlphaRunsMatchTheReferenceSet) {
    std::mt19937 random(7);
    struct MaskCase {
        const char* name;
        int level, softness;
    };
    const MaskCase masks[] = {
        {"level 0 soft", 0, 40},      {"level 256 soft", 256, 40},  {"level 0 hard", 0, 256},
        {"level 256 hard", 256, 256}, {"level 128 hard", 128, 256}, {"level 77 soft", 77, 3},
    };
    MaskWeights weights;
    for (int width : {1, 2, 15, 16, 64, 67, 130}) {
        const auto bytes = static_cast<std::size_t>(width) * 4;
        auto src = RandomBytes(random, bytes);
        // Runs: pixels 0..31 transparent, 32..63 opaque; then 64..95 with alpha below 128 and
        // 96..127 with alpha of 128 and above, each with some transparent or opaque pixels
        // among them (almost runs, which must not pass for runs); then random alpha.
        for (int p = 0; p < width && p < 128; ++p) {
            // In 64..95, every fourth pixel is 0 and the rest get p * 29 % 127 + 1, which is
            // 1..127. In 96..127, every fourth pixel is 255 and the rest get 128..254. So only the
            // planted pixels reach the extremes.
            int alpha = p < 32 ? 0 : 255;
            if (p >= 64) {
                alpha = p < 96 ? (p % 4 == 0 ? 0 : p * 29 % 127 + 1)
                               : (p % 4 == 0 ? 255 : 128 + p * 29 % 127);
            }
            src[static_cast<std::size_t>(p * 4 + 3)] = static_cast<uint8_t>(alpha);
        }
        auto mask = RandomBytes(random, bytes);
        // One destination serves every case, since RunBothSets works on copies.
        const auto dst = RandomBytes(random, bytes);
        for (const MaskCase& m : masks) {
            for (int mode = 0; mode < kBlendModeCount; ++mode) {
                for (int kind = 0; kind < kJobKindCount; ++kind) {
                    for (int opacity : {0, 1, 127, 128, 129, 255, 256}) {
                        SCOPED_TRACE(testing::Message()
                                     << m.name << " mode " << mode << " kind " << kind
                                     << " opacity " << opacity << " width " << width);
                        // Weights are rebuilt for each opacity, so their table depends on the
                        // opacity as well as on level and softness.
                        BuildMaskWeights(weights, m.level, m.softness, opacity);
                        const BothSets rows = RunBothSets(
                            reference, routines, *fixture.tables, mode, static_cast<JobKind>(kind),
                            opacity, {src.data(), mask.data(), &weights, width}, dst);
                        ASSERT_EQ(rows.actual, rows.expected);
                    }
                }
            }
        }
    }
}

// Each set becomes its own instance, named by KernelLevelName; the reference set is also checked
// against itself and the formulas.
INSTANTIATE_TEST_SUITE_P(Levels, KernelSetTest,
                         testing::Values(KernelLevel::Reference, KernelLevel::Sse2,
                                         KernelLevel::Avx2),
                         [](const testing::TestParamInfo<KernelLevel>& level_info) {
                             return std::string(KernelLevelName(level_info.param));
                         });

} // namespace
} // namespace vx
