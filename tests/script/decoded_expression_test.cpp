// Decoded expressions: the same values, variable references and errors as the byte code.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"
#include "script/decoded_expression.h"
#include "script/expression.h"
#include "script/expression_internal.h"
#include "support/expression_bytes.h"

namespace vx {
namespace {

using test::Expr;

constexpr uint16_t kGrid = 1000;    // int[3, 4]
constexpr uint16_t kReals = 1001;   // float[5]
constexpr uint16_t kTexts = 1002;   // text[2]
constexpr uint16_t kInt = 1003;     // int
constexpr uint16_t kReal = 1004;    // float
constexpr uint16_t kText = 1005;    // text
constexpr uint16_t kUnset = 1006;   // never declared
constexpr uint16_t kMissing = 1500; // no slot

enum class Request : uint8_t {
    Integer,
    Real,
    Text,
};

struct Outcome {
    bool ok = false;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
    uint32_t error = 0; // the code reported by this evaluation, 0 for none
    VariableReference reference;
};

class DecodedExpressionTest : public ::testing::Test {
protected:
    DecodedExpressionTest() {
        host.desktop.quiet = true;
        // The count 1010 gives slots to every number from kGrid up to kUnset (1006) but not to
        // kMissing (1500), which is what the "missing slot" case relies on.
        CreateVariables(engine.variables, 1010);
        const uint32_t grid[] = {3, 4};
        const uint32_t five[] = {5};
        const uint32_t two[] = {2};
        Declare(kGrid, VariableKind::Integer, grid, InitialValue::OfInteger(0));
        for (int i = 0; i < 12; ++i) {
            // Fills the 12 grid elements with distinct values from -40 (element 0) to 81 (element
            // 11) in steps of 11, so reading a wrong element gives a different number than the
            // right one.
            engine.variables.records[kGrid].integers[static_cast<std::size_t>(i)] = i * 11 - 40;
        }
        Declare(kReals, VariableKind::Float, five, InitialValue::OfReal(0.0));
        for (int i = 0; i < 5; ++i) {
            // The five reals become -2.5, -0.75, 1.0, 2.75 and 4.5, mixing signs and fractions so
            // truncation and rounding differences show up.
            engine.variables.records[kReals].floats[static_cast<std::size_t>(i)] = i * 1.75 - 2.5;
        }
        Declare(kTexts, VariableKind::Text, two, InitialValue::OfText("12"));
        // Element 0 keeps the initial "12", and element 1 holds hex text, so conversion cases can
        // read either form.
        engine.variables.records[kTexts].texts[1] = "0x1F";
        Declare(kInt, VariableKind::Integer, {}, InitialValue::OfInteger(-7));
        Declare(kReal, VariableKind::Float, {}, InitialValue::OfReal(2.75));
        Declare(kText, VariableKind::Text, {}, InitialValue::OfText("ab\\c"));
    }

    void Declare(uint32_t number, VariableKind kind, std::span<const uint32_t> sizes,
                 const InitialValue& value) {
        // ASSERT_EQ needs a function returning void, so the check lives here rather than in the
        // constructor. A failure ends only this call, and construction carries on.
        ASSERT_EQ(DeclareVariable(engine, number, kind, sizes, value), Status::Ok);
    }

    // Both evaluation paths go through this one routine, so the reference reset, the error
    // snapshot and the text capture are identical for the byte code and the decoded form.
    template <typename Evaluate>
    Outcome Run(Request request, Evaluate evaluate) {
        Outcome outcome;
        // Both paths start from the same reference, so any difference afterwards comes from what
        // each evaluation wrote. An expression naming no variable must leave 4242 in both.
        engine.expression.reference = VariableReference{};
        engine.expression.reference.number = 4242; // kept unless the expression names one
        // last_code may still hold an earlier error, so an error counts only if report_count moved
        // during this evaluation.
        const int32_t reports = engine.errors.report_count;
        char buffer[kTextBufferBytes];
        uint32_t length = 0;
        outcome.ok = evaluate(request, outcome.integer, outcome.real, buffer, length);
        // Only a text request fills the buffer; for the other requests the text stays empty on
        // both sides and compares equal.
        if (request == Request::Text) {
            outcome.text.assign(buffer, length);
        }
        outcome.error = engine.errors.report_count != reports ? engine.errors.last_code : 0;
        outcome.reference = engine.expression.reference;
        return outcome;
    }

    // Calls the byte-code evaluator that matches the request. Text leaves the switch and reaches
    // the final return.
    Outcome ByteCode(const std::vector<uint8_t>& bytes, uint8_t kind, Request request) {
        return Run(request,
                   [&](Request r, int64_t& integer, double& real, char* buffer, uint32_t& length) {
                       switch (r) {
                       case Request::Integer:
                           return EvaluateInteger(engine, kind, bytes, integer);
                       case Request::Real:
                           return EvaluateFloat(engine, kind, bytes, real);
                       case Request::Text:
                           break;
                       }
                       return EvaluateText(engine, kind, bytes, buffer, length);
                   });
    }

    // Same dispatch as ByteCode, but through the decoded evaluators, which read from the program
    // and the expression decoded from the same bytes.
    Outcome Decoded(const DecodedProgram& program, const DecodedExpression& expression,
                    uint8_t kind, Request request) {
        return Run(request, [&](Request r, int64_t& integer, double& real, char* buffer,
                                uint32_t& length) {
            switch (r) {
            case Request::Integer:
                return EvaluateDecodedInteger(engine, program, expression, kind, integer);
            case Request::Real:
                return EvaluateDecodedFloat(engine, program, expression, kind, real);
            case Request::Text:
                break;
            }
            return EvaluateDecodedText(engine, program, expression, kind, false, buffer, length);
        });
    }

    // Evaluates `bytes` both ways with every kind and request; returns whether it decoded.
    bool ExpectSameOutcomes(const std::vector<uint8_t>& bytes) {
        // The decoded program keeps its own copy of the bytes so the decoded expression can refer
        // back into it.
        DecodedProgram program;
        program.expressions = bytes;
        const DecodedExpression expression = DecodeExpression(bytes, 0, program);
        // The comparison runs for every kind and request whatever form the decoder chose, so
        // expressions it declines are still checked against the byte code.
        for (const uint8_t kind : {1, 2, 3, 4}) {
            for (const Request request : {Request::Integer, Request::Real, Request::Text}) {
                SCOPED_TRACE("kind " + std::to_string(kind) + ", request " +
                             std::to_string(static_cast<int>(request)));
                const Outcome expected = ByteCode(bytes, kind, request);
                const Outcome actual = Decoded(program, expression, kind, request);
                ExpectSame(expected, actual);
            }
        }
        // The result only reports which form was chosen; agreement has already been checked by the
        // EXPECTs above.
        return expression.form == DecodedExpression::Form::Decoded;
    }

    static void ExpectSame(const Outcome& expected, const Outcome& actual) {
        EXPECT_EQ(actual.ok, expected.ok);
        EXPECT_EQ(actual.error, expected.error);
        if (!expected.ok) {
            return; // after a failure the results are not defined
        }
        EXPECT_EQ(actual.integer, expected.integer);
        // NaN never equals itself, so it gets its own check.
        if (std::isnan(expected.real)) {
            EXPECT_TRUE(std::isnan(actual.real));
        } else {
            // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign bit is compared separately.
            EXPECT_EQ(std::signbit(actual.real), std::signbit(expected.real));
            EXPECT_EQ(actual.real, expected.real);
        }
        EXPECT_EQ(actual.text, expected.text);
        const VariableReference& e = expected.reference;
        const VariableReference& a = actual.reference;
        EXPECT_EQ(a.number, e.number);
        EXPECT_EQ(a.element, e.element);
        EXPECT_EQ(a.index_count, e.index_count);
        EXPECT_EQ(a.whole_variable, e.whole_variable);
        // Bounded by kMaxIndices as well, so an index_count larger than the array is never read
        // past.
        for (int32_t i = 0; i < e.index_count && i < kMaxIndices; ++i) {
            EXPECT_EQ(a.indices[static_cast<std::size_t>(i)],
                      e.indices[static_cast<std::size_t>(i)]);
        }
    }

    // Declared before engine, so the host is constructed first and host.platform exists when the
    // engine takes it.
    platform::headless::HeadlessPlatform host;
    Engine engine{host.platform};
};

// Builds one 'M' item whose operand is a quoted run of `length` x characters, used to probe the
// text length limit.
std::vector<uint8_t> LongLiteral(std::size_t length) {
    std::vector<uint8_t> operand{'"'};
    operand.insert(operand.end(), length, 'x');
    operand.push_back('"');
    return Expr().Op('M', operand).bytes;
}

// The decoded flag only states whether the decoder keeps the expression. Outcomes are compared
// either way, including for malformed or cut-short bytes.
TEST_F(DecodedExpressionTest, SameResultsAsTheByteCode) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool decoded; // whether the expression is expected to be decoded
    };
    const Case cases[] = {
        {"empty", {}, true},
        {"constants", Expr().Int(5).Int16(-300).Int(70000).Int(INT64_MIN).Op('+').bytes, true},
        {"real constant", Expr().Real(2.9).bytes, true},
        {"negative real", Expr().Real(-2.9).Op('R').bytes, true},
        {"huge real", Expr().Real(1e300).Int(1).Op('+').bytes, true},
        {"nan", Expr().Real(std::nan("")).bytes, true},
        {"division", Expr().Int(-7).Int(2).Op('/').Int(7).Int(0).Op('/').Op('+').bytes, true},
        {"remainder", Expr().Int(-7).Int(2).Op('%').Int(7).Int(0).Op('%').Op('-').bytes, true},
        {"min / -1", Expr().Int(INT64_MIN).Int(-1).Op('/').bytes, true},
        {"min % -1", Expr().Int(INT64_MIN).Int(-1).Op('%').bytes, true},
        {"wrapping", Expr().Int(INT64_MAX).Int(2).Op('*').Int(INT64_MAX).Op('+').bytes, true},
        {"bitwise", Expr().Real(12.5).Int(10).Op('A').Int(3).Op('O').Int(5).Op('^').bytes, true},
        {"logic", Expr().Real(0.5).Int(0).Op('|').Int(2).Op('&').bytes, true},
        {"compare", Expr().Real(2.5).Int(2).Op('>').Int(1).Op('Z').Int(0).Op('S').bytes, true},
        {"less", Expr().Var(kInt).Var(kReal).Op('<').bytes, true},
        {"equal numbers", Expr().Real(2.5).Int(2).Op('=').Int(0).Op('!').bytes, true},
        {"equal texts", Expr().Text("ab").Var(kText).Op('=').bytes, true},
        {"not equal texts", Expr().Text("ab").Text("ab").Op('!').bytes, true},
        {"mixed add", Expr().Text("1").Int(1).Op('+').bytes, true},
        {"mixed equal", Expr().Int(1).Text("1").Op('=').bytes, true},
        {"concatenation", Expr().Text("a\\\\b\\n").Var(kText).Op('+').Text("\\t").Op('+').bytes,
         true},
        {"backslash before delimiter", Expr().Text("ab\\").bytes, true},
        {"shift-jis literal", Expr().Text("\x82\xa0\x5c").Text("\x83\x5c").Op('+').bytes, true},
        {"text minus number", Expr().Text("abc").Int(1).Op('-').bytes, true},
        {"text remainder in real", Expr().Text("abc").Int(2).Op('%').bytes, true},
        {"negate text", Expr().Text("abc").Op('R').bytes, true},
        {"to text", Expr().Var(kInt).Op('s').Var(kReal).Op('s').Op('+').bytes, true},
        {"to number", Expr().Var(kTexts).Op('i').Text("12.9").Op('i').Op('+').bytes, true},
        {"hex text", Expr().Open(kTexts).Int(1).Close().Op('i').bytes, true},
        {"bad hex", Expr().Text("0x").Op('i').bytes, true},
        {"not a number", Expr().Text("1e5").Op('i').bytes, true},
        {"variables", Expr().Var(kInt).Var(kReal).Op('*').Var(kUnset).Op('-').bytes, true},
        {"missing slot", Expr().Var(kMissing).bytes, true},
        {"element", Expr().Open(kGrid).Int(1).Int(2).Close().bytes, true},
        {"real index", Expr().Open(kReals).Real(3.7).Close().Real(0.5).Op('*').bytes, true},
        {"index arithmetic", Expr().Open(kReals).Int(7).Int(2).Op('/').Close().bytes, true},
        {"nested index",
         Expr().Open(kGrid).Open(kGrid).Int(0).Int(3).Close().Int(42).Op('+').Int(1).Close().bytes,
         true},
        {"index out of range", Expr().Open(kGrid).Int(3).Int(0).Close().bytes, true},
        {"negative index", Expr().Open(kGrid).Int(-1).Int(0).Close().bytes, true},
        {"text index", Expr().Open(kGrid).Text("1").Close().bytes, true},
        {"one index of two", Expr().Open(kGrid).Int(2).Close().bytes, true},
        {"text element", Expr().Open(kTexts).Int(0).Close().Text("!").Op('+').bytes, true},
        {"system variable", Expr().Var(10).Var(86).Op('+').bytes, true},
        {"system element", Expr().Open(105).Int(65).Close().bytes, true},
        {"whole variable", Expr().Whole(kGrid).bytes, true},
        {"comma", Expr().Int(1).Op(',').Int(2).Op('+').bytes, true},
        {"unclosed reference", Expr().Open(kGrid).Int(1).bytes, true},
        {"unknown opcode", Expr().Int(1).Op('?').bytes, false},
        {"operator without operands", Expr().Int(1).Op('+').bytes, false},
        {"close without open", Expr().Int(1).Op(')').bytes, false},
        {"short integer operand", Expr().Op('I', {1, 2}).bytes, false},
        {"short variable operand", Expr().Op('H', {0, 1}).bytes, false},
        {"item cut short", {'B', 1}, false},
        {"operand past the end", {'B', 4, 0, 1}, false},
        {"placeholder taken", Expr().Int(1).Open(kGrid).Op('+').Int(0).Close().bytes, false},
        {"index reaching out", Expr().Open(kGrid).Int(1).Op('+').bytes, false},
        {"longest literal", LongLiteral(4095), true},
        {"literal too long", LongLiteral(4096), false},
        {"concatenation too long",
         [] {
             // Two literals of 4000 and 96 characters, each under the literal limit, whose joined
             // text is 4096 characters long.
             std::vector<uint8_t> bytes = LongLiteral(4000);
             const std::vector<uint8_t> more = LongLiteral(96);
             bytes.insert(bytes.end(), more.begin(), more.end());
             // A '+' item with two zero bytes joins the two literals. The case is still decoded,
             // so the too-long result must be caught at evaluation time identically on both paths.
             bytes.insert(bytes.end(), {'+', 0, 0});
             return bytes;
         }(),
         true},
    };
    // SCOPED_TRACE names the case in every failure raised by the nested comparisons.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpectSameOutcomes(c.bytes), c.decoded);
    }
}

TEST_F(DecodedExpressionTest, StackAndTextLimitsStayWithTheByteCode) {
    Expr deep;
    // One push more than kStackEntries is refused by the decoder, while exactly kStackEntries
    // pushes below is accepted.
    for (int i = 0; i < kStackEntries + 1; ++i) {
        deep.Int(1);
    }
    EXPECT_FALSE(ExpectSameOutcomes(deep.bytes));
    Expr full;
    for (int i = 0; i < kStackEntries; ++i) {
        full.Int(i);
    }
    EXPECT_TRUE(ExpectSameOutcomes(full.bytes));
    Expr texts;
    // kTextSlots + 1 literals joined pairwise never leave more than two values on the stack. The
    // refusal here therefore does not come from stack depth.
    for (int i = 0; i < kTextSlots + 1; ++i) {
        texts.Text("t");
        if (i > 0) {
            texts.Op('+');
        }
    }
    EXPECT_FALSE(ExpectSameOutcomes(texts.bytes));
}

// Random item sequences from a small grammar, most of them valid, some not.
TEST_F(DecodedExpressionTest, RandomExpressionsAgree) {
    // A fixed seed makes every round reproducible, so a round number reported by SCOPED_TRACE can
    // be replayed.
    std::mt19937 random(20261213);
    const uint8_t operators[] = {'+', '=', '!', '>', '<', 'Z', 'S', '-',
                                 '*', '/', '%', 'A', 'O', '^', '&', '|'};
    const uint16_t variables[] = {kGrid, kReals, kTexts, kInt, kReal, kText, kUnset, 10, 86};
    int decoded = 0;
    // depth roughly tracks how many values the items push minus what operators consume. Nothing
    // stops it going negative, which yields the invalid sequences.
    for (int round = 0; round < 600; ++round) {
        Expr expr;
        int depth = 0;
        const int items = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < items; ++i) {
            // Out of 100: 0–19 integers in -20..20, 20–27 reals in 1/16 steps, 28–32 texts, 33–44
            // variables, 45–51 elements, 52–55 conversions, 56–57 'R', and the rest operators or a
            // stray ')'.
            const uint32_t pick = random() % 100;
            if (pick < 20) {
                expr.Int(static_cast<int64_t>(random() % 41) - 20);
                ++depth;
            } else if (pick < 28) {
                expr.Real((static_cast<double>(random() % 400) - 200.0) / 16.0);
                ++depth;
            } else if (pick < 33) {
                expr.Text(random() % 2 == 0 ? "7" : "x\\ny");
                ++depth;
            } else if (pick < 45) {
                expr.Var(variables[random() % std::size(variables)]);
                ++depth;
            } else if (pick < 52) {
                // An element of the grid or of the reals with constant or computed indices.
                const bool grid = random() % 2 == 0;
                // Grid rows 0..3, plus 0..2 when the '+' branch is taken, and columns 0..4 exceed
                // the 3 x 4 shape. Real indices 0..5 can exceed the five elements, so some
                // references fall out of range.
                expr.Open(grid ? kGrid : kReals).Int(static_cast<int64_t>(random() % 4));
                if (random() % 3 == 0) {
                    expr.Int(static_cast<int64_t>(random() % 3)).Op('+');
                }
                if (grid) {
                    expr.Int(static_cast<int64_t>(random() % 5));
                }
                expr.Close();
                ++depth;
            } else if (pick < 56) {
                expr.Op(random() % 2 == 0 ? 's' : 'i');
            } else if (pick < 58) {
                expr.Op('R');
            } else if (pick < 98 || depth >= 2) {
                expr.Op(operators[random() % std::size(operators)]);
                --depth;
            } else {
                expr.Op(')'); // usually unbalanced
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        decoded += ExpectSameOutcomes(expr.bytes) ? 1 : 0;
    }
    EXPECT_GT(decoded, 0); // the decoded path was taken, not only the byte-code one
}

// Expressions of numbers only get the lean numeric form (variables folded into operators,
// plain integer or real values); it must agree with the byte code too, also when a variable
// it names turns out to hold text and the general form takes over.
TEST_F(DecodedExpressionTest, NumericFormsAgree) {
    std::mt19937 random(1213);
    const uint8_t operators[] = {'+', '=', '!', '>', '<', 'Z', 'S', '-',
                                 '*', '/', '%', 'A', 'O', '^', '&', '|'};
    // kInt and kReal appear twice to weight them. kText occasionally makes a named variable hold
    // text, forcing the general form.
    const uint16_t variables[] = {kInt, kReal, kUnset, kInt, kReal, kText};
    // The extremes INT64_MIN and INT64_MAX push the arithmetic into wrapping and the min / -1
    // cases.
    const int64_t integers[] = {0, 1, -1, 3, -7, 1013, INT32_MAX, INT64_MIN, INT64_MAX};
    int numeric = 0;
    for (int round = 0; round < 800; ++round) {
        Expr expr;
        int depth = 0;
        const int items = 1 + static_cast<int>(random() % 14);
        // Past the chosen item count the loop keeps going while more than one value is pending.
        // Because operators are only chosen at depth 2 or more, every expression ends holding
        // exactly one value.
        for (int i = 0; i < items || depth > 1; ++i) {
            const uint32_t pick = random() % 100;
            // Below depth 2 an operand is forced, so an operator always finds two values. Once the
            // item count is reached, the pick cannot add operands any more.
            if (depth < 2 || (pick < 45 && i < items)) {
                if (pick % 3 == 0) {
                    expr.Int(integers[random() % std::size(integers)]);
                } else if (pick % 3 == 1) {
                    expr.Real((static_cast<double>(random() % 400) - 200.0) / 8.0);
                } else {
                    expr.Var(variables[random() % std::size(variables)]);
                }
                ++depth;
            } else if (pick < 52) {
                expr.Op('R');
            } else {
                expr.Op(operators[random() % std::size(operators)]);
                --depth;
            }
        }
        DecodedProgram program;
        program.expressions = expr.bytes;
        // Counts rounds where the decoder produced a numeric form; the outcomes are compared
        // whether or not it did.
        numeric += DecodeExpression(expr.bytes, 0, program).numeric_count != 0 ? 1 : 0;
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSameOutcomes(expr.bytes);
    }
    EXPECT_GT(numeric, 600); // almost every one of them has the numeric form
}

// Division by a constant through its reciprocal gives the divide instruction's quotient and
// remainder for every 32-bit numerator.
TEST(ReciprocalDivisionTest, SameAsTheDivideInstruction) {
    // Edges around 2^16 and the largest values up to 0x7FFFFFFF sit beside small divisors.
    std::vector<uint32_t> divisors = {2,     3,     7,     10,          641,        1013,
                                      65535, 65536, 65537, 0x7FFFFFFEu, 0x7FFFFFFFu};
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        // The random divisors lie in 2..0x7FFFFFFF, the same range as the fixed ones.
        divisors.push_back(2 + static_cast<uint32_t>(random() % 0x7FFFFFFEu));
    }
    for (const uint32_t d : divisors) {
        SCOPED_TRACE("divisor " + std::to_string(d));
        const uint64_t reciprocal = expression_detail::ReciprocalOf(d);
        // Numerators around d and 2d, and at the 31- and 32-bit edges. 2 * d cannot wrap, since d
        // is at most 0x7FFFFFFF and 2 * d at most 0xFFFFFFFE.
        std::vector<uint32_t> numerators = {0,     1,         d - 1,       d,           d + 1,
                                            2 * d, 2 * d - 1, 0x7FFFFFFFu, 0x80000000u, UINT32_MAX};
        for (int i = 0; i < 2000; ++i) {
            numerators.push_back(static_cast<uint32_t>(random()));
        }
        for (const uint32_t n : numerators) {
            // ASSERT stops at the first mismatch instead of reporting thousands of failing
            // numerators for one divisor.
            ASSERT_EQ(expression_detail::QuotientByReciprocal(n, reciprocal), n / d) << n;
            ASSERT_EQ(expression_detail::RemainderByReciprocal(n, d, reciprocal), n % d) << n;
        }
    }
}

// numeric_count 0 means no numeric form. Of all cases only the lone script variable sets
// single_variable; a lone system number (48) or call value leaves it 0.
TEST_F(DecodedExpressionTest, NumericFormFoldsOperandsAndKeepsTheLastVariable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t numeric_count; // 0: no numeric form
        uint32_t last_variable;
        uint32_t single_variable;
    };
    const Case cases[] = {
        {"constant", Expr().Int(5).bytes, 1, 0, 0},
        {"variable", Expr().Var(kInt).bytes, 1, kInt, kInt},
        {"variable right operands", Expr().Var(kInt).Var(kReal).Op('*').Int(3).Op('%').bytes, 3,
         kReal, 0},
        {"stack operand", Expr().Var(kInt).Int(7).Op('*').Var(kReal).Int(2).Op('A').Op('+').bytes,
         5, kReal, 0},
        {"system variable", Expr().Var(10).Int(1).Op('+').bytes, 2, 10, 0},
        {"loop counter alone", Expr().Var(48).bytes, 1, 48, 0},
        {"system variable right operand", Expr().Var(kInt).Var(48).Op('*').bytes, 2, 48, 0},
        {"text system variable", Expr().Var(12).Int(1).Op('+').bytes, 0, 0, 0},
        {"system variable 0", Expr().Var(0).bytes, 0, 0, 0},
        {"call value first", Expr().Open(50).Int(1).Close().Int(3).Op('*').Var(kReal).Op('+').bytes,
         3, kReal, 0},
        {"call value alone", Expr().Open(51).Int(2).Close().bytes, 1, 51, 0},
        {"call value last", Expr().Open(54).Int(1).Close().Int(1).Op('+').bytes, 2, 54, 0},
        {"call value not first", Expr().Int(1).Open(50).Int(1).Close().Op('+').bytes, 2, 50, 0},
        {"call values on the stack",
         Expr()
             .Var(kInt)
             .Int(2)
             .Op('*')
             .Open(50)
             .Int(2)
             .Close()
             .Open(55)
             .Int(1)
             .Close()
             .Op('*')
             .Op('+')
             .bytes,
         5, 55, 0},
        {"script variable element not first",
         Expr().Int(1).Open(kReals).Int(1).Close().Op('+').bytes, 0, 0, 0},
        {"text call value", Expr().Open(52).Int(1).Close().bytes, 0, 0, 0},
        {"element of system variable 0", Expr().Open(0).Int(8).Close().Int(1).Op('+').bytes, 0, 0,
         0},
        {"computed index", Expr().Open(50).Int(1).Int(1).Op('+').Close().bytes, 0, 0, 0},
        {"text", Expr().Var(kInt).Op('s').bytes, 0, 0, 0},
        {"element", Expr().Open(kGrid).Int(1).Int(2).Close().bytes, 0, 0, 0},
        {"empty", {}, 0, 0, 0},
    };
    // Besides the decoded fields, each case is run against the byte code, including the ones with
    // no numeric form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedProgram program;
        program.expressions = c.bytes;
        const DecodedExpression expression = DecodeExpression(c.bytes, 0, program);
        EXPECT_EQ(expression.numeric_count, c.numeric_count);
        EXPECT_EQ(expression.last_variable, c.last_variable);
        EXPECT_EQ(expression.single_variable, c.single_variable);
        ExpectSameOutcomes(c.bytes);
    }
}

// System numbers of the running thread (the loop counter, parameters and the values handed
// back) read by the numeric form anywhere in an expression: the byte code's values and
// reference record, in every kind.
TEST_F(DecodedExpressionTest, SystemNumbersOfTheRunningThreadAgree) {
    // loop_depth 2 with counters 11 and 7. The cases below read 7, for example "loop counter": 7 *
    // 3 + kInt (-7) = 14.
    ScriptContext context;
    context.loop_depth = 2;
    context.loop_stack[0].counter = 11;
    context.loop_stack[1].counter = 7;
    context.call_depth = 1;
    // Parameters and returned values are indexed from 1. For "parameters": element 1 is 5 and
    // element 10 is 41, giving 46.
    CallFrame& frame = context.Frame(1);
    frame.parameters.integers = {5, -3, 0, 0, 0, 0, 0, 0, 0, 41};
    frame.parameters.reals = {2.75, -0.5, 0, 0, 0, 0, 0, 0, 0, 9.5};
    // Returned integer slot 0 and real slot 1 appear as elements 1 and 2. "values handed back": 12
    // - (-7) + 1 = 20, the -7.25 truncated to -7 in integer kind.
    frame.return_values.integers[0] = 12;
    frame.return_values.reals[1] = -7.25;
    // The context is local, so the pointer is cleared at the end of the test.
    engine.scripts.run.context = &context;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t integer; // the value in integer arithmetic (kind 1)
    };
    // Worked checks: "loop counter pushed" is -7 * 4 + 7 % 2 = -27. "real parameter truncated" is
    // 9.5 truncated to 9, times 2, = 18.
    const Case cases[] = {
        {"loop counter", Expr().Var(48).Int(3).Op('*').Var(kInt).Op('+').bytes, 14},
        {"loop counter on the right", Expr().Var(kInt).Var(48).Op('-').bytes, -14},
        {"loop counter pushed",
         Expr().Var(kInt).Int(4).Op('*').Var(48).Int(2).Op('%').Op('+').bytes, -27},
        {"parameters", Expr().Open(50).Int(1).Close().Open(50).Int(10).Close().Op('+').bytes, 46},
        {"real parameter on the right",
         Expr().Open(50).Int(2).Close().Open(51).Int(1).Close().Op('*').bytes, -6},
        {"real parameter truncated", Expr().Open(51).Int(10).Close().Int(2).Op('*').bytes, 18},
        {"values handed back",
         Expr().Open(54).Int(1).Close().Open(55).Int(2).Close().Op('-').Int(1).Op('+').bytes, 20},
        {"element outside 1 to 10",
         Expr().Open(50).Int(0).Close().Open(50).Int(11).Close().Op('+').Int(1).Op('+').bytes, 1},
        {"other system numbers", Expr().Var(49).Var(86).Op('+').bytes, 999 + 477},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedProgram program;
        program.expressions = c.bytes;
        const DecodedExpression expression = DecodeExpression(c.bytes, 0, program);
        // Each case must take the numeric form, so the values come from its system-number reads
        // rather than from the general form.
        EXPECT_NE(expression.numeric_count, 0);
        const Outcome decoded = Decoded(program, expression, 1, Request::Integer);
        EXPECT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.integer, c.integer);
        ExpectSameOutcomes(c.bytes);
    }
    // A call level whose frame was never made reads zeros, as a new frame holds.
    context.call_depth = 2;
    const std::vector<uint8_t> bytes = Expr().Open(50).Int(1).Close().Int(1).Op('+').bytes;
    DecodedProgram program;
    program.expressions = bytes;
    const DecodedExpression expression = DecodeExpression(bytes, 0, program);
    EXPECT_EQ(Decoded(program, expression, 1, Request::Integer).integer, 1);
    ExpectSameOutcomes(bytes);
    // Leaves no pointer to the local context behind in the engine.
    engine.scripts.run.context = nullptr;
}

TEST_F(DecodedExpressionTest, FlagsOfTheEvaluatorSendDecodedExpressionsToTheByteCode) {
    // Grid is 3 x 4, so indices 5 and 9 are both out of range. The expression still decodes, as
    // the ASSERT below requires.
    const std::vector<uint8_t> bytes = Expr().Open(kGrid).Int(5).Int(9).Close().bytes;
    DecodedProgram program;
    program.expressions = bytes;
    const DecodedExpression expression = DecodeExpression(bytes, 0, program);
    ASSERT_EQ(expression.form, DecodedExpression::Form::Decoded);
    // Assignment-target mode records out-of-range indices without reading.
    engine.expression.assignment_target = true;
    // In assignment-target mode the evaluation succeeds and the reference keeps index 9 as given.
    int64_t value = 0;
    EXPECT_TRUE(EvaluateDecodedInteger(engine, program, expression, 1, value));
    EXPECT_EQ(engine.expression.reference.indices[1], 9);
    engine.expression.assignment_target = false;
    // Label mode fails on the variable without a report.
    SetLabelMode(engine.expression, true);
    EXPECT_FALSE(EvaluateDecodedInteger(engine, program, expression, 1, value));
    EXPECT_TRUE(engine.expression.variable_used);
    SetLabelMode(engine.expression, false);
    // Checked after both modes, so neither the out-of-range target nor the label-mode failure
    // produced a report.
    EXPECT_EQ(engine.errors.report_count, 0);
}

} // namespace
} // namespace vx
