// The expression evaluator: arithmetic, texts, conversions, variables and damaged input.
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"
#include "script/expression.h"
#include "support/expression_bytes.h"

namespace vx {
namespace {

using test::Expr;

// Tests the expression evaluator end to end. Each case builds expression bytes with the test Expr
// builder and runs them through EvaluateInteger, EvaluateFloat or EvaluateText against an Engine
// on the headless platform. The kind argument selects the arithmetic: 1 works in integers and 2 in
// reals. For text, 3 formats reals as integers and 4 formats them with six decimals. A failure
// returns false, stores a code in engine.errors.last_code and sets engine.state.halt, though some
// failures skip the report. Evaluation also leaves side results in engine.expression, such as the
// last variable reference and the stack top. RandomGenerator is tested at the end.
class ExpressionTest : public ::testing::Test {
protected:
    // The variable table is created with 1010 slots. Variables 1000 to 1009 used below fit, while
    // variable 2000 in ReportedErrors lies outside the table and fails.
    ExpressionTest() {
        host.desktop.quiet = true;
        CreateVariables(engine.variables, 1010);
    }

    platform::headless::HeadlessPlatform host;
    // engine is built from host's platform, so host must be declared first; members are
    // initialized in declaration order.
    Engine engine{host.platform};
};

// One expression is checked twice: integer is the EvaluateInteger result under kind, and real is
// the EvaluateFloat result under kind 1 or 2.
struct NumberCase {
    const char* name;
    Expr expr;
    uint8_t kind;
    int64_t integer; // EvaluateInteger result
    double real;     // EvaluateFloat result
};

TEST_F(ExpressionTest, IntegerAndRealArithmetic) {
    // Division and remainder by zero give 0 without halting. Integer division truncates toward
    // zero, so -7 / 2 is -3 and -7 % 2 is -1. Overflow wraps: INT64_MAX + 1 is INT64_MIN, and
    // INT64_MIN / -1 stays INT64_MIN. In real mode, %, A, O and ^ leave the left operand as it is,
    // so 7.5 % 2 stays 7.5. Comparisons yield 1 or 0; in integer mode 2.5 > 2.25 compares 2 with 2
    // and is false.
    const NumberCase cases[] = {
        {"7 / 0 integer", Expr().Int(7).Int(0).Op('/'), 1, 0, 0.0},
        {"7 / 0 real", Expr().Int(7).Int(0).Op('/'), 2, 0, 0.0},
        {"7 % 0", Expr().Int(7).Int(0).Op('%'), 1, 0, 0.0},
        {"-7 / 2", Expr().Int(-7).Int(2).Op('/'), 1, -3, -3.0},
        {"-7 % 2", Expr().Int(-7).Int(2).Op('%'), 1, -1, -1.0},
        {"7 / 2 real", Expr().Int(7).Int(2).Op('/'), 2, 3, 3.5},
        {"wrapping add", Expr().Int(INT64_MAX).Int(1).Op('+'), 1, INT64_MIN,
         -9223372036854775808.0},
        {"wrapping multiply", Expr().Int(INT64_MAX).Int(2).Op('*'), 1, -2, -2.0},
        {"min / -1 wraps", Expr().Int(INT64_MIN).Int(-1).Op('/'), 1, INT64_MIN,
         -9223372036854775808.0},
        {"min % -1", Expr().Int(INT64_MIN).Int(-1).Op('%'), 1, 0, 0.0},
        {"negate", Expr().Int(5).Op('R'), 1, -5, -5.0},
        {"kind 2 truncates 2.9", Expr().Real(2.9), 2, 2, 2.9},
        {"kind 2 truncates -2.9", Expr().Real(-2.9), 2, -2, -2.9},
        {"real literal in integer mode", Expr().Real(2.9).Int(1).Op('+'), 1, 3, 3.0},
        {"bitwise and", Expr().Int(12).Int(10).Op('A'), 1, 8, 8.0},
        {"bitwise or", Expr().Int(12).Int(10).Op('O'), 1, 14, 14.0},
        {"xor", Expr().Int(12).Int(10).Op('^'), 1, 6, 6.0},
        {"real % leaves left", Expr().Real(7.5).Int(2).Op('%'), 2, 7, 7.5},
        {"real and leaves left", Expr().Real(12.5).Int(10).Op('A'), 2, 12, 12.5},
        {"real or leaves left", Expr().Real(12.5).Int(10).Op('O'), 2, 12, 12.5},
        {"real xor leaves left", Expr().Real(12.5).Int(10).Op('^'), 2, 12, 12.5},
        {"greater", Expr().Int(3).Int(2).Op('>'), 1, 1, 1.0},
        {"less", Expr().Int(3).Int(2).Op('<'), 1, 0, 0.0},
        {"greater or equal", Expr().Int(2).Int(2).Op('Z'), 1, 1, 1.0},
        {"less or equal", Expr().Int(3).Int(2).Op('S'), 1, 0, 0.0},
        {"real compare", Expr().Real(2.5).Real(2.25).Op('>'), 2, 1, 1.0},
        {"integer compare truncates", Expr().Real(2.5).Real(2.25).Op('>'), 1, 0, 0.0},
        {"logical and", Expr().Int(3).Int(0).Op('&'), 1, 0, 0.0},
        {"logical or", Expr().Int(0).Int(-4).Op('|'), 1, 1, 1.0},
        {"comma does nothing", Expr().Int(4).Op(','), 1, 4, 4.0},
        {"16-bit literal", Expr().Int16(-300), 1, -300, -300.0},
        {"64-bit literal", Expr().Int(INT64_MIN), 1, INT64_MIN, -9223372036854775808.0},
        {"text 0x1F to number", Expr().Text("0x1F").Op('i'), 1, 31, 31.0},
        {"text 12.9 to number", Expr().Text("12.9").Op('i'), 1, 12, 12.0},
        {"text -42 to number", Expr().Text("-42").Op('i'), 1, -42, -42.0},
        {"empty text to number", Expr().Text("").Op('i'), 1, 0, 0.0},
        {"text equality", Expr().Text("ab").Text("ab").Op('='), 1, 1, 1.0},
        {"text inequality", Expr().Text("ab").Text("ac").Op('!'), 1, 1, 1.0},
        {"empty expression", Expr(), 1, 0, 0.0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -99 shows whether a result was really written. Under kind 2, EvaluateInteger
        // truncates the real result toward zero, so 2.9 gives 2 and -2.9 gives -2.
        int64_t integer = -99;
        ASSERT_TRUE(EvaluateInteger(engine, c.kind, c.expr.bytes, integer));
        EXPECT_EQ(integer, c.integer);
        double real = -99.0;
        // Kind 1 keeps integer arithmetic even in EvaluateFloat. That is why the text 12.9 gives
        // 12.0 here but 12.9 in the next test.
        const uint8_t real_kind = c.kind == 1 ? 1 : 2;
        ASSERT_TRUE(EvaluateFloat(engine, real_kind, c.expr.bytes, real));
        EXPECT_DOUBLE_EQ(real, c.real);
    }
    // None of these cases is an error, division by zero included.
    EXPECT_FALSE(engine.state.halt);
}

TEST_F(ExpressionTest, TextToNumberKeepsFractionInRealArithmetic) {
    double real = 0.0;
    ASSERT_TRUE(EvaluateFloat(engine, 2, Expr().Text("12.9").Op('i').bytes, real));
    EXPECT_DOUBLE_EQ(real, 12.9);
}

struct TextCase {
    const char* name;
    Expr expr;
    uint8_t kind;
    std::string expected;
};

TEST_F(ExpressionTest, TextResults) {
    // In a text literal, a doubled backslash gives one backslash, and backslash-n and backslash-t
    // give line feed and tab. An unknown escape such as backslash-q keeps only the q. A trailing
    // backslash is dropped, and a 0x5C trail byte after lead byte 0x83 is kept as it is. A number
    // result leaves the text empty.
    const TextCase cases[] = {
        {"literal", Expr().Text("hello"), 3, "hello"},
        {"escapes", Expr().Text("a\\\\b\\nc\\td\\qe"), 3,
         "a\\b\nc\td"
         "qe"},
        {"backslash before closing delimiter", Expr().Text("ab\\"), 3, "ab"},
        {"double-byte trail 0x5C is no escape",
         Expr().Text("\x83\x5C"
                     "x"),
         3,
         "\x83\x5C"
         "x"},
        {"concatenation", Expr().Text("ab").Text("cd").Op('+'), 3, "abcd"},
        {"integer to text", Expr().Int(-12).Op('s'), 3, "-12"},
        {"real to text", Expr().Real(1.5).Op('s'), 4, "1.500000"},
        {"real to text in integer mode", Expr().Real(1.5).Op('s'), 3, "1"},
        {"number result gives empty text", Expr().Int(5), 3, ""},
    };
    // The buffer is reused across cases. length starts at 99 so a missing write shows, and the
    // text must be NUL-terminated right at length.
    char buffer[kTextBufferBytes];
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t length = 99;
        ASSERT_TRUE(EvaluateText(engine, c.kind, c.expr.bytes, buffer, length));
        EXPECT_EQ(std::string(buffer, length), c.expected);
        EXPECT_EQ(buffer[length], 0);
    }
}

struct ErrorCase {
    const char* name;
    Expr expr;
    uint32_t code;
};

TEST_F(ExpressionTest, ReportedErrors) {
    // The 1025 integer literals are pushed with nothing consuming them, one more than the 1024
    // entries allowed.
    Expr too_deep;
    for (int i = 0; i < 1025; ++i) {
        too_deep.Int(1);
    }
    Expr too_many_texts;
    // Every second round, '=' folds two texts into one number. So the stack grows by only one
    // entry per two rounds and stays well below 1024, while 1024 text literals are created, one
    // more than 1023.
    for (int i = 0; i < 1024; ++i) {
        too_many_texts.Text("x").Op(','); // each literal takes a slot; the stack is fine
        if (i % 2 == 1) {
            too_many_texts.Op('=');
        }
    }
    // Two 3000-byte texts concatenate to 6000 bytes, beyond 4095.
    std::string long_text(3000, 'a');
    // The codes group the failures. Mixing a text and a number in +, = or ! shares one code, and
    // 1e5 has its own. Unknown, unbalanced, malformed or over-limit bytecode shares a third.
    // Variable 2000, outside the table, has a fourth.
    const ErrorCase cases[] = {
        {"text plus number", Expr().Text("1").Int(1).Op('+'), 160010},
        {"text equals number", Expr().Text("1").Int(1).Op('='), 160010},
        {"number not equal text", Expr().Int(1).Text("1").Op('!'), 160010},
        {"1e5 is not a number", Expr().Text("1e5").Op('i'), 108210},
        {"unknown opcode", Expr().Op('?'), 900030},
        {"operator without operands", Expr().Int(1).Op('+'), 900030},
        {"operand of the wrong size", Expr().Op('I', {1, 2}), 900030},
        {"close without open", Expr().Op(')'), 900030},
        {"more than 1024 entries", too_deep, 900030},
        {"more than 1023 texts", too_many_texts, 900030},
        {"text over 4095 bytes", Expr().Text(long_text).Text(long_text).Op('+'), 900030},
        {"missing variable slot", Expr().Var(2000), 108010},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a code left by the previous case cannot satisfy the check.
        engine.errors.last_code = 0;
        int64_t value = 0;
        EXPECT_FALSE(EvaluateInteger(engine, 1, c.expr.bytes, value));
        EXPECT_EQ(engine.errors.last_code, c.code);
    }
    // halt stays set after the first failure, yet later cases still record their own codes.
    EXPECT_TRUE(engine.state.halt);
}

TEST_F(ExpressionTest, DamagedItemLengthsAreRefused) {
    std::vector<uint8_t> cut = {'B', 1}; // header cut short
    // The header declares a 9-byte operand, but only one byte follows.
    std::vector<uint8_t> overrun = {'B', 9, 0, 1};
    for (const auto& bytes : {cut, overrun}) {
        int64_t value = 0;
        EXPECT_FALSE(EvaluateInteger(engine, 1, bytes, value));
        EXPECT_EQ(engine.errors.last_code, 900030u);
    }
}

TEST_F(ExpressionTest, BadHexFailsWithoutReport) {
    int64_t value = 0;
    // An invalid hex digit makes the conversion fail, but unlike the 1e5 case nothing is reported.
    EXPECT_FALSE(EvaluateInteger(engine, 1, Expr().Text("0xZZ").Op('i').bytes, value));
    EXPECT_EQ(engine.errors.report_count, 0);
}

TEST_F(ExpressionTest, ElementsAreRowMajorAndChecked) {
    const uint32_t sizes[] = {3, 4};
    ASSERT_EQ(DeclareVariable(engine, 1000, VariableKind::Integer, sizes, {}), Status::Ok);
    // Sizes {3, 4} are stored row-major, so element (1, 2) lives at 1 * 4 + 2 = 6.
    engine.variables.records[1000].integers[6] = 66;
    int64_t value = 0;
    ASSERT_TRUE(EvaluateInteger(engine, 1, Expr().Open(1000).Int(1).Int(2).Close().bytes, value));
    EXPECT_EQ(value, 66);
    // A successful element read leaves the variable number and the flattened element index in
    // engine.expression.reference.
    EXPECT_EQ(engine.expression.reference.number, 1000u);
    EXPECT_EQ(engine.expression.reference.element, 6);

    // An index is computed in integer arithmetic even inside a real expression: 7 / 2 is 3.
    const uint32_t one[] = {5};
    ASSERT_EQ(DeclareVariable(engine, 1001, VariableKind::Float, one, {}), Status::Ok);
    engine.variables.records[1001].floats[3] = 0.25;
    double real = 0.0;
    ASSERT_TRUE(
        EvaluateFloat(engine, 2, Expr().Open(1001).Int(7).Int(2).Op('/').Close().bytes, real));
    EXPECT_DOUBLE_EQ(real, 0.25);
    // A real index is truncated.
    ASSERT_TRUE(EvaluateFloat(engine, 2, Expr().Open(1001).Real(3.7).Close().bytes, real));
    EXPECT_DOUBLE_EQ(real, 0.25);

    // Index 3 is one past the first dimension of 3, and -1 is below it; both give the range error.
    // A text index instead gives the text-number mismatch code.
    EXPECT_FALSE(EvaluateInteger(engine, 1, Expr().Open(1000).Int(3).Int(0).Close().bytes, value));
    EXPECT_EQ(engine.errors.last_code, 107010u);
    EXPECT_FALSE(EvaluateInteger(engine, 1, Expr().Open(1000).Int(-1).Int(0).Close().bytes, value));
    EXPECT_EQ(engine.errors.last_code, 107010u);
    EXPECT_FALSE(
        EvaluateInteger(engine, 1, Expr().Open(1000).Text("1").Int(0).Close().bytes, value));
    EXPECT_EQ(engine.errors.last_code, 160010u);
}

TEST_F(ExpressionTest, MixedVariableTypes) {
    ASSERT_EQ(DeclareVariable(engine, 1000, VariableKind::Integer, {}, InitialValue::OfInteger(7)),
              Status::Ok);
    ASSERT_EQ(DeclareVariable(engine, 1001, VariableKind::Float, {}, InitialValue::OfReal(2.5)),
              Status::Ok);
    ASSERT_EQ(DeclareVariable(engine, 1002, VariableKind::Text, {}, InitialValue::OfText("abc")),
              Status::Ok);
    int64_t integer = 0;
    ASSERT_TRUE(EvaluateInteger(engine, 1, Expr().Var(1000).Var(1001).Op('*').bytes, integer));
    EXPECT_EQ(integer, 14); // 2.5 read as 2 in integer arithmetic
    double real = 0.0;
    ASSERT_TRUE(EvaluateFloat(engine, 2, Expr().Var(1000).Var(1001).Op('*').bytes, real));
    // In real mode 2.5 is kept, so 7 * 2.5 = 17.5.
    EXPECT_DOUBLE_EQ(real, 17.5);
    char buffer[kTextBufferBytes];
    uint32_t length = 0;
    ASSERT_TRUE(EvaluateText(engine, 3, Expr().Var(1002).Text("d").Op('+').bytes, buffer, length));
    EXPECT_EQ(std::string(buffer, length), "abcd");
    EXPECT_EQ(engine.variables.records[1002].texts[0], "abc"); // the variable is not changed
    // Undeclared variables read as 0.
    ASSERT_TRUE(EvaluateInteger(engine, 1, Expr().Var(1005).bytes, integer));
    EXPECT_EQ(integer, 0);
}

TEST_F(ExpressionTest, AssignmentTargetRecordsWithoutReading) {
    const uint32_t sizes[] = {2, 2};
    ASSERT_EQ(DeclareVariable(engine, 1000, VariableKind::Integer, sizes, {}), Status::Ok);
    engine.expression.assignment_target = true;
    int64_t value = 0;
    // In target mode the indices are only recorded, even outside the variable.
    ASSERT_TRUE(EvaluateInteger(engine, 1, Expr().Open(1000).Int(5).Int(9).Close().bytes, value));
    EXPECT_EQ(engine.expression.reference.index_count, 2);
    EXPECT_EQ(engine.expression.reference.indices[0], 5);
    EXPECT_EQ(engine.expression.reference.indices[1], 9);
    // A top of 0 shows the element was recorded but never pushed onto the stack.
    EXPECT_EQ(engine.expression.top, 0);
    // A plain variable in target mode likewise only records its number, even though 1003 was never
    // declared.
    ASSERT_TRUE(EvaluateInteger(engine, 1, Expr().Var(1003).bytes, value));
    EXPECT_EQ(engine.expression.reference.number, 1003u);
    EXPECT_EQ(engine.expression.top, 0);
    engine.expression.assignment_target = false;
}

TEST_F(ExpressionTest, LabelModeFailsOnVariablesWithoutReport) {
    // In label mode a text literal succeeds. A variable makes the evaluation fail and sets
    // variable_used, without filing an error report.
    SetLabelMode(engine.expression, true);
    char buffer[kTextBufferBytes];
    uint32_t length = 0;
    EXPECT_TRUE(EvaluateTextPlain(engine, Expr().Text("START").bytes, buffer, length));
    EXPECT_FALSE(engine.expression.variable_used);
    EXPECT_FALSE(EvaluateTextPlain(engine, Expr().Var(1000).bytes, buffer, length));
    EXPECT_TRUE(engine.expression.variable_used);
    SetLabelMode(engine.expression, false);
    EXPECT_EQ(engine.errors.report_count, 0);
}

TEST_F(ExpressionTest, WholeVariableSetsFlagForThisEvaluationOnly) {
    int64_t value = 0;
    // A Whole item marks the reference as the whole variable. The next evaluation without one
    // clears the flag, so it only describes the latest evaluation.
    ASSERT_TRUE(EvaluateInteger(engine, 1, Expr().Whole(1004).bytes, value));
    EXPECT_TRUE(engine.expression.reference.whole_variable);
    EXPECT_EQ(engine.expression.reference.number, 1004u);
    ASSERT_TRUE(EvaluateInteger(engine, 1, Expr().Int(1).bytes, value));
    EXPECT_FALSE(engine.expression.reference.whole_variable);
}

TEST_F(ExpressionTest, SystemVariablesReadThroughTheEngine) {
    double real = 0.0;
    // These numbers below 1000 are read through the engine rather than declared variables. 10
    // reads as pi, and 105 indexed by 65 yields the one-character text A.
    ASSERT_TRUE(EvaluateFloat(engine, 2, Expr().Var(10).bytes, real));
    EXPECT_DOUBLE_EQ(real, 3.141592653589793);
    int64_t value = 0;
    ASSERT_TRUE(EvaluateInteger(engine, 1, Expr().Var(49).bytes, value));
    EXPECT_EQ(value, 999);
    ASSERT_TRUE(EvaluateInteger(engine, 1, Expr().Var(86).bytes, value));
    EXPECT_EQ(value, 477);
    char buffer[kTextBufferBytes];
    uint32_t length = 0;
    ASSERT_TRUE(EvaluateText(engine, 3, Expr().Open(105).Int(65).Close().bytes, buffer, length));
    EXPECT_EQ(std::string(buffer, length), "A");
    ASSERT_TRUE(EvaluateText(engine, 3, Expr().Var(106).bytes, buffer, length));
    EXPECT_EQ(std::string(buffer, length), "W0");
}

TEST(RandomTest, MatchesTheReferenceSequenceAndBounds) {
    RandomGenerator random;
    SeedRandom(random, 5489u);
    // The 10000th output of MT19937 seeded with 5489 is 4123659995 (the published check).
    uint32_t output = 0;
    for (int i = 0; i < 10000; ++i) {
        // The reference check draws straight from twister, bypassing RandomBetween.
        output = random.twister();
    }
    EXPECT_EQ(output, 4123659995u);
    SeedRandom(random, 1);
    // RandomBetween includes both bounds: 1000 draws must stay within -3..3, and equal bounds
    // return that bound.
    for (int i = 0; i < 1000; ++i) {
        const int64_t value = RandomBetween(random, -3, 3);
        ASSERT_GE(value, -3);
        ASSERT_LE(value, 3);
    }
    EXPECT_EQ(RandomBetween(random, 7, 7), 7);
}

} // namespace
} // namespace vx
