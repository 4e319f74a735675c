// Values passed by gosub and handed back by return, written in the script language: each
// kind is numbered on its own, so one number may carry an integer, a real and a text.
#include <gtest/gtest.h>

#include "support/game_run.h"

namespace vx {
namespace {

TEST(CallValuesTest, EveryKindOfOneNumberArrives) {
    test::GameRun game(R"(global int got_int = 0
global float got_float = 0
global text got_text = ""
global int given_count = 0
global int result_i = 0
global text result_t = ""
global float result_f = 0

@SYSTEM_START
gosub @callee 7, 2.5, "abc", 9
result_i = result_int[1]
result_t = result_text[1]
result_f = result_float[1]
QUIT

@callee
got_int = arg_int[1] + arg_int[2] * 100
got_float = arg_float[1]
got_text = arg_text[1]
given_count = arg_given[1] + arg_given[2] + arg_given[3]
return 5, "back", 0.25
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    EXPECT_EQ(game.Play(5), 0) << game.errors;
    EXPECT_EQ(game.Integer(1000), 907);
    EXPECT_DOUBLE_EQ(game.Real(1001), 2.5);
    EXPECT_EQ(game.Text(1002), "abc");
    EXPECT_EQ(game.Integer(1003), 2); // numbers 1 and 2 given, 3 not
    EXPECT_EQ(game.Integer(1004), 5);
    EXPECT_EQ(game.Text(1005), "back");
    EXPECT_DOUBLE_EQ(game.Real(1006), 0.25);
}

// Call values read inside arithmetic: across kinds, outside 1..10, in nested calls and after
// the call returned.
TEST(CallValuesTest, CallValuesInArithmetic) {
    test::GameRun game(R"(global int truncated = 0
global float widened = 0
global int outside = 0
global int nested = 0
global int after = 0
global int compared = 0

@SYSTEM_START
gosub @outer 3, 7.75
after = result_int[1] * 10 + result_int[2]
QUIT

@outer
truncated = arg_float[1] * 2
widened = arg_int[1] / 2.0
outside = arg_int[0] + arg_int[11] + 1
gosub @inner 40
nested = result_int[1] + arg_int[1]
compared = arg_int[1] == 3 && arg_float[1] > 7.5
return 4, 2

@inner
return arg_int[1] + 2
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    EXPECT_EQ(game.Play(5), 0) << game.errors;
    EXPECT_EQ(game.Integer(1000), 15); // 7.75 * 2 in real arithmetic, then truncated
    EXPECT_DOUBLE_EQ(game.Real(1001), 1.5);
    EXPECT_EQ(game.Integer(1002), 1);
    EXPECT_EQ(game.Integer(1003), 45); // the inner return value and the outer parameter
    EXPECT_EQ(game.Integer(1004), 42);
    EXPECT_EQ(game.Integer(1005), 1);
}

// Calls that give numbers only: every value not given reads as cleared (also what an earlier
// call gave as a text), values from variables and expressions arrive, and calls nest.
TEST(CallValuesTest, CallsWithNumbersOnly) {
    struct Case {
        const char* name;
        const char* script; // declares int a, b, c and text t, in that order
        int64_t a, b, c;
        const char* t;
    };
    const Case cases[] = {
        {"values of an earlier call are cleared", R"(@SYSTEM_START
gosub @keep 1, 7, "first", 2.5
gosub @keep 2, 0.5
QUIT
@keep
a = arg_int[2]
b = arg_given[2] * 10 + arg_given[1]
c = arg_float[1] * 10 + arg_int[1] * 100
t = arg_text[1]
return
)",
         0, 1, 205, ""},
        {"values handed back replace earlier ones", R"(@SYSTEM_START
gosub @texts
gosub @numbers 4, 1.5
a = result_int[1] * 10 + result_int[2]
b = result_given[3] * 10 + result_given[1]
c = result_float[1] * 4
t = result_text[1]
QUIT
@texts
return 9, 8, "x", 7.5
@numbers
return arg_int[1] * 2, 3, arg_float[1] + arg_int[1]
)",
         83, 1, 22, ""},
        {"values from variables and nested calls", R"(@SYSTEM_START
a = 6
c = 0
loop 5
    gosub @twice a + loop_counter, loop_counter * 0.5
    c += result_int[1] + result_float[1] * 2
end
b = result_int[2]
QUIT
@twice
gosub @inner arg_int[1]
return result_int[1] * 2, arg_float[1], arg_int[1]
@inner
return arg_int[1] + 1
)",
         6, 11, 115, "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::GameRun game(std::string("global int a = 0\nglobal int b = 0\nglobal int c = 0\n"
                                       "global text t = \"?\"\n\n") +
                           c.script);
        ASSERT_TRUE(game.compiled) << game.errors;
        EXPECT_EQ(game.Play(5), 0) << game.errors;
        EXPECT_EQ(game.Integer(1000), c.a);
        EXPECT_EQ(game.Integer(1001), c.b);
        EXPECT_EQ(game.Integer(1002), c.c);
        EXPECT_EQ(game.Text(1003), c.t);
    }
}

// A call of numbers only 64 levels deep is refused with the nesting error, as any call is.
TEST(CallValuesTest, NumbersOnlyCallsKeepTheNestingLimit) {
    test::GameRun game(R"(global int depth = 0

@SYSTEM_START
gosub @down 1
QUIT

@down
depth = arg_int[1]
gosub @down arg_int[1] + 1
return
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    game.Play(5);
    EXPECT_EQ(game.engine.errors.last_code, static_cast<uint32_t>(ErrorCode::NestingTooDeep));
    EXPECT_EQ(game.Integer(1000), 63);
}

} // namespace
} // namespace vx
