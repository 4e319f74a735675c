// MATH and PLACEMENT_CALC arithmetic.
#include <cmath>

#include <gtest/gtest.h>

#include "script/math_functions.h"

namespace vx {
namespace {

// Builds the selector mask that PickMathOperation reads, one bit per id, so Bits({4, 14}) is
// 0x4010; a repeated id sets its bit only once.
uint32_t Bits(std::initializer_list<int> ids) {
    uint32_t given = 0;
    for (int id : ids) {
        given |= 1u << id;
    }
    return given;
}

TEST(MathFunctionsTest, FirstSelectorInFixedOrderWins) {
    struct Case {
        const char* name;
        uint32_t given;
        std::optional<MathOperation> expected;
    };
    // In each pair here the lower bit wins. A mask holding only bits 0 to 3 selects nothing, the
    // same as an empty mask.
    const Case cases[] = {
        {"none", 0, std::nullopt},
        {"square root and sine: sine", Bits({14, 4}), MathOperation::Sine},
        {"tangent before arc sine", Bits({5, 10}), MathOperation::Tangent},
        {"hyperbolic tangent before atan2", Bits({11, 13}), MathOperation::HyperbolicTangent},
        {"crc alone", Bits({21}), MathOperation::TextCrc32},
        {"operands only", Bits({0, 1, 2, 3}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PickMathOperation(c.given), c.expected);
    }
}

// The two operands become the first and second arguments of the library call, so ArcTangent2 with
// 1 and -1 is atan2(1, -1). Inputs outside a function's domain return NaN and raise no error.
TEST(MathFunctionsTest, FunctionValues) {
    EXPECT_DOUBLE_EQ(ApplyMathFunction(MathOperation::SquareRoot, 2, 0), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(ApplyMathFunction(MathOperation::ArcTangent2, 1, -1), std::atan2(1.0, -1.0));
    EXPECT_DOUBLE_EQ(ApplyMathFunction(MathOperation::Power, 2, 10), 1024.0);
    EXPECT_DOUBLE_EQ(ApplyMathFunction(MathOperation::Log10, 1000, 0), 3.0);
    EXPECT_TRUE(std::isnan(ApplyMathFunction(MathOperation::SquareRoot, -1, 0)));
    EXPECT_TRUE(std::isnan(ApplyMathFunction(MathOperation::ArcSine, 2, 0)));
}

TEST(MathFunctionsTest, RandomIntegerStaysInItsRange) {
    for (uint32_t r : {0u, 1u, 9u, 10u, 4294967295u}) {
        // The bounds may come in either order: (r, 10, 1) gives 1 + r % 10, so r = 4294967295
        // gives 6. Equal bounds give that bound whatever r is.
        const int64_t value = RandomIntegerInRange(r, 10, 1);
        EXPECT_GE(value, 1);
        EXPECT_LE(value, 10);
        EXPECT_EQ(value, 1 + static_cast<int64_t>(r % 10));
        EXPECT_EQ(RandomIntegerInRange(r, 5, 5), 5);
    }
    // The full int64 range spans 2^64 values, yet the result is simply INT64_MIN plus the draw 7,
    // with no overflow.
    EXPECT_EQ(RandomIntegerInRange(7, INT64_MIN, INT64_MAX), INT64_MIN + 7);
}

TEST(MathFunctionsTest, Crc32AsZlibComputesIt) {
    EXPECT_EQ(Crc32OfText("abc"), 891568578u);
    EXPECT_EQ(Crc32OfText(""), 0u);
    // A length-7 view with a zero byte after "abc" gives the CRC of "abc" alone, so the bytes from
    // the first zero on are ignored.
    EXPECT_EQ(Crc32OfText(std::string_view("abc\0def", 7)), 891568578u);
}

TEST(MathFunctionsTest, PlacementWithFixedPositions) {
    PlacementInputs in;
    // I7 = 1 selects fixed positions: out[0] = F13 - F18*F16/100 = 50 - 10 = 40, and out[2] takes
    // F16 as it is.
    in.i[7] = 1;
    in.f[13] = 50;
    in.f[18] = 20;
    in.f[16] = 50;
    const auto out = ComputePlacement(in);
    EXPECT_DOUBLE_EQ(out[0], 40.0);
    EXPECT_DOUBLE_EQ(out[2], 50.0);
}

TEST(MathFunctionsTest, PlacementWithZeroInputsCentres) {
    PlacementInputs in;
    // With every F input left at zero, the first two outputs are half of I5 and I6: 640/2 and
    // 480/2.
    in.i[5] = 640;
    in.i[6] = 480;
    const auto out = ComputePlacement(in);
    EXPECT_DOUBLE_EQ(out[0], 320.0);
    EXPECT_DOUBLE_EQ(out[1], 240.0);
    EXPECT_DOUBLE_EQ(out[2], 0.0);
    EXPECT_DOUBLE_EQ(out[3], 0.0);
}

TEST(MathFunctionsTest, PlacementLevelsDoubleScales) {
    PlacementInputs in;
    in.i[1] = 1; // I1 differs from I2
    in.f[16] = 100;
    in.f[17] = 100;
    in.f[27] = 100; // one level up: scales double
    const auto out = ComputePlacement(in);
    EXPECT_DOUBLE_EQ(out[2], 200.0);
    EXPECT_DOUBLE_EQ(out[3], 200.0);
}

} // namespace
} // namespace vx
