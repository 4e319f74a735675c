// MATH and PLACEMENT_CALC run by compiled scripts in a whole headless game.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "support/game_run.h"

namespace vx {
namespace {

using test::GameRun;

// Globals are numbered from 1000 in declaration order, so r is record 1000 and n is record 1001;
// every MATH test here reads its results back through those numbers.
constexpr uint32_t kReals = 1000;    // float r[40]
constexpr uint32_t kIntegers = 1001; // int n[40]

// One MATH call: the operand and selector words written after target=, and the value the target
// must hold once the script has run.
struct MathCase {
    const char* name;
    const char* arguments; // MATH arguments after the target
    double expected;
};

// Reference values of the double-precision functions.
const MathCase kRealCases[] = {
    {"sine", "x=0.5 sin", 0.479425538604203},
    {"sine takes an integer operand in floating point", "x=7/2 sin", -0.35078322768961984},
    {"tangent takes an integer operand in integer arithmetic", "x=7/2 tan", -0.1425465430742778},
    {"cosine", "x=0 cos", 1.0},
    {"arc sine", "x=1.0 asin", 1.5707963267948966},
    {"arc cosine", "x=0.5 acos", 1.0471975511965979},
    {"hyperbolic sine", "x=1.0 sinh", 1.1752011936438014},
    {"hyperbolic cosine", "x=1.0 cosh", 1.5430806348152437},
    {"hyperbolic tangent", "x=0.5 tanh", 0.46211715726000974},
    {"two-argument arc tangent", "x=1.0 y=-1.0 atan2", 2.356194490192345},
    {"arc tangent", "x=1.0 atan", 0.7853981633974483},
    {"square root", "x=2.0 sqrt", 1.4142135623730951},
    {"absolute value of an integer", "x=-5 abs", 5.0},
    {"absolute value of a real", "x=-2.5 abs", 2.5},
    {"exponential", "x=1.0 exp", 2.718281828459045},
    {"natural logarithm", "x=10.0 log", 2.302585092994046},
    {"base-10 logarithm", "x=1000.0 log10", 3.0},
    {"power", "x=2.0 y=10.0 pow", 1024.0},
    {"power with a real exponent", "x=2 y=0.5 pow", 1.4142135623730951},
    {"sine comes before square root", "x=0.5 sqrt sin", 0.479425538604203},
    {"arc tangent 2 comes before square root", "x=0.0 y=1.0 sqrt atan2", 0.0},
};

// Each case writes its own element r[i], so the 21 cases fill r[0] to r[20] and r[39] is kept for
// the domain error. r starts at -99.0, so an element that was never written can't pass for a
// result.
TEST(MathCommandTest, FunctionsMatchReferenceValues) {
    std::string script = "global float r[40] = -99.0\nglobal int n[40] = 0\n@SYSTEM_START\n";
    // The cases differ in how operands are read: x=7/2 is taken as 3.5 for sin, giving about
    // -0.3508, but as 3 for tan, giving tan(3) ≈ -0.1425. Where two selectors are given, only one
    // runs, so "x=0.5 sqrt sin" stores sin(0.5).
    for (std::size_t i = 0; i < std::size(kRealCases); ++i) {
        script += "MATH target=r[" + std::to_string(i) + "] " + kRealCases[i].arguments + "\n";
    }
    // The square root of -1 has no real result and goes to r[39], outside the elements the cases
    // use; the script then loops on a one-frame WAIT for the rest of the run.
    script += "MATH target=r[39] x=-1.0 sqrt\nloop\nWAIT frames=1\nend\n";
    GameRun run(script);
    ASSERT_TRUE(run.compiled) << run.errors;
    // No WAIT comes before the MATH lines, so all of them have run within the two frames; the
    // fatal-error test below expects 2 here.
    EXPECT_EQ(run.Play(2), 0);
    for (std::size_t i = 0; i < std::size(kRealCases); ++i) {
        const MathCase& c = kRealCases[i];
        SCOPED_TRACE(c.name);
        // The 1e-12 tolerance allows last-bit differences between double functions, yet it still
        // tells the integer and the floating reading of 7/2 apart.
        EXPECT_NEAR(run.Real(kReals, static_cast<int64_t>(i)), c.expected, 1e-12)
            << "MATH " << c.arguments;
    }
    EXPECT_TRUE(std::isnan(run.Real(kReals, 39))); // a domain error stores the NaN
}

TEST(MathCommandTest, IntegerResultsAndChecksums) {
    struct Case {
        const char* name;
        const char* arguments;
        int64_t expected;
    };
    // Each result is truncated toward zero into an int element: sqrt(2) ≈ 1.414 gives 1 and |-7.9|
    // = 7.9 gives 7. The long text's CRC is above 2^31 and is still stored as a positive value.
    const Case cases[] = {
        {"square root of 2 into an integer", "x=2 sqrt", 1},
        {"negative result truncated toward zero", "x=-7.9 abs", 7},
        {"CRC-32 of abc", "text=\"abc\" crc32", 891568578},
        {"CRC-32 of the empty text", "text=\"\" crc32", 0},
        {"CRC-32 is never negative", "text=\"The quick brown fox\" crc32", 3074782430},
        {"random between 5 and 5", "x=5 y=5 random", 5},
        {"no selector stores nothing", "x=3", -1},
    };
    // n starts at -1, not 0, so the no-selector case, and a stored 0 such as the empty text's CRC,
    // can be told apart from an element that was never written.
    std::string script = "global float r[4] = 0.0\nglobal int n[40] = -1\n@SYSTEM_START\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        script += "MATH target=n[" + std::to_string(i) + "] " + cases[i].arguments + "\n";
    }
    script += "loop\nWAIT frames=1\nend\n";
    GameRun run(script);
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(2), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(run.Integer(kIntegers, static_cast<int64_t>(i)), cases[i].expected);
    }
}

// The first three draws go to n[0], n[1] and n[2] in that order. Each result is the lower bound
// plus the draw modulo the number of integers in the range: 0..99 uses % 100 and -5..5 uses % 11.
TEST(MathCommandTest, RandomIntegersFollowTheSeededGenerator) {
    // vxrun --seed 1: MT19937 seeded with 1 gives 1791095845, 4282876139, 3093770124 first.
    GameRun run("global float r[4] = 0.0\nglobal int n[8] = 0\n"
                "global int low = 99\nglobal int high = -99\n@SYSTEM_START\n"
                "MATH target=n[0] x=0 y=99 random\n"
                "MATH target=n[1] x=1000 y=0 random\n"
                "MATH target=n[2] x=-5 y=5 random\n"
                "loop 500\n"
                "  MATH target=n[3] x=10 y=1 random\n"
                "  if n[3] < low\n    low = n[3]\n  end\n"
                "  if n[3] > high\n    high = n[3]\n  end\n"
                "end\n"
                "loop\nWAIT frames=1\nend\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(2), 0);
    EXPECT_EQ(run.Integer(kIntegers, 0), 1791095845 % 100);
    EXPECT_EQ(run.Integer(kIntegers, 1), 4282876139 % 1001); // the bounds are put in order
    EXPECT_EQ(run.Integer(kIntegers, 2), -5 + 3093770124 % 11);
    // low and high are records 1002 and 1003. Over 500 draws from the reversed range 10..1 they
    // reach both ends, 1 and 10, and no draw falls outside the range.
    EXPECT_EQ(run.Integer(1002), 1);  // low
    EXPECT_EQ(run.Integer(1003), 10); // high
}

// A MATH result written into a text variable stops the run: Play returns 2 instead of 0, and the
// engine keeps 101140, the same code the thread tests expect for exists written into a text.
TEST(MathCommandTest, TextDestinationIsAFatalError) {
    GameRun run("global text s = \"\"\n@SYSTEM_START\nMATH target=s x=1 sin\n"
                "loop\nWAIT frames=1\nend\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(3), 2);
    EXPECT_EQ(run.engine.errors.last_code, 101140u);
}

TEST(PlacementCalcTest, FixedAndComputedPlacement) {
    GameRun run("global int fixed[8] = 0\nglobal float f[40] = 0.0\n"
                "global int plain[8] = 0\nglobal float g[35] = 0.0\n"
                "global float short[33] = 0.0\nglobal int whole[35] = 0\n"
                "@SYSTEM_START\n"
                "fixed[7] = 1\nf[13] = 50.0\nf[18] = 20.0\nf[16] = 50.0\n"
                "f[14] = 7.0\nf[17] = 25.0\nf[19] = 4.0\n"
                "PLACEMENT_CALC integers=fixed[*] floats=f[*]\n"
                "plain[5] = 101\nplain[6] = 60\n"
                "PLACEMENT_CALC integers=plain[*] floats=g[*]\n"
                "PLACEMENT_CALC integers=plain[*] floats=short[*]\n"
                "PLACEMENT_CALC integers=plain[*] floats=whole[*]\n"
                "loop\nWAIT frames=1\nend\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(2), 0);
    // fixed[7] = 1 selects the fixed path: F31 = F13 - F18*F16/100 and F32 = F14 - F19*F17/100,
    // while F33 and F34 take F16 and F17 as they are.
    const uint32_t f = 1001;
    EXPECT_DOUBLE_EQ(run.Real(f, 31), 40.0); // 50 - 20 * 50 / 100
    EXPECT_DOUBLE_EQ(run.Real(f, 32), 6.0);  // 7 - 4 * 25 / 100
    EXPECT_DOUBLE_EQ(run.Real(f, 33), 50.0);
    EXPECT_DOUBLE_EQ(run.Real(f, 34), 25.0);
    // plain leaves I7 at 0, so the call computes the placement instead. With I5 = 101, I6 = 60 and
    // every F input zero, F31 and F32 are half of I5 and I6, and F33 and F34 stay 0.
    const uint32_t g = 1003;
    EXPECT_DOUBLE_EQ(run.Real(g, 31), 50.5); // I5 / 2 with every scale 1
    EXPECT_DOUBLE_EQ(run.Real(g, 32), 30.0);
    EXPECT_DOUBLE_EQ(run.Real(g, 33), 0.0);
    EXPECT_DOUBLE_EQ(run.Real(g, 34), 0.0);
    const uint32_t short_array = 1004; // 33 elements: F31 and F32 only
    // Play returned 0, so a float array too short to hold F33 and F34 is no error; only the
    // elements it has are written.
    EXPECT_DOUBLE_EQ(run.Real(short_array, 31), 50.5);
    EXPECT_DOUBLE_EQ(run.Real(short_array, 32), 30.0);
    const uint32_t whole = 1005; // an integer array takes the values truncated
    EXPECT_EQ(run.Integer(whole, 31), 50);
    EXPECT_EQ(run.Integer(whole, 32), 30);
}

} // namespace
} // namespace vx
