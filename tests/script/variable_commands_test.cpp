// Variable commands: declarations, LET operators, VAR_EDIT, VAR_INFO, and the plain commands
// COMMAND_OPTIONS and SCRIPT_INFO.
#include <functional>

#include <gtest/gtest.h>

#include "script/variable_commands.h"
#include "support/script_run.h"

namespace vx {
namespace {

using test::AddIdleEnd;
using test::AddLet;
using test::BodyBuilder;
using test::Code;
using test::Expr;
using test::ExprArg;
using test::IntegerVariable;
using test::ScriptProject;
using test::ScriptRun;
using test::TextVariable;

// Project declares these three variables for every run. kOther is left undeclared so that each
// test can declare it with its own sizes and type.
constexpr uint16_t kInt = 1000;   // int[8]
constexpr uint16_t kReal = 1001;  // float
constexpr uint16_t kText = 1002;  // text[4]
constexpr uint16_t kOther = 1003; // declared by the scripts

// These command numbers are passed straight to BodyBuilder::Add rather than through a CommandCode
// name.
constexpr uint8_t kVarEdit = 85;
constexpr uint8_t kVarInfo = 86;
constexpr uint8_t kScriptInfo = 77;
constexpr uint8_t kCommandOptions = 13;

// Builds a project of three scripts. The first body is filled by build and closed by AddIdleEnd,
// and the other two are empty. The SYSTEM_START label points at the start of the first script. The
// names matter to SCRIPT_INFO, which reads them back by position.
ScriptProject Project(const std::function<void(BodyBuilder&)>& build) {
    ScriptProject project;
    BodyBuilder body;
    build(body);
    AddIdleEnd(body, project, 0);
    project.names = {"main.txt", "second.txt", "third.txt"};
    project.bodies = {body.Build(), BodyBuilder().Build(), BodyBuilder().Build()};
    project.labels.push_back({"SYSTEM_START", 0, 0, 0, 0});
    // The real is declared by hand with scope 1 and type 2, starting at 0.0. The integer and text
    // arrays use the IntegerVariable and TextVariable helpers, with one dimension each.
    VariableDeclaration real;
    real.scope = 1;
    real.variable_number = kReal;
    real.type = 2;
    real.float_value = 0.0;
    project.declarations = {IntegerVariable(kInt, {8}), real, TextVariable(kText, {4})};
    return project;
}

// An expression naming a single element: the variable is opened, one integer index is given, and
// it is closed. Element(kInt, 3) is the fourth element of kInt.
Expr Element(uint16_t variable, int64_t index) {
    return Expr().Open(variable).Int(index).Close();
}

// Each case assigns start to element 3 of kInt and then applies operator op with value. Operators
// 0 to 8 are assign, add, subtract, multiply, divide, remainder, and, or, xor. Division or
// remainder by 0 leaves the element unchanged without a halt. The remainder keeps the sign of the
// left side (-7 by 2 gives -1). Addition wraps from INT64_MAX to INT64_MIN.
TEST(VariableCommandsTest, LetOperatorsOnIntegers) {
    struct Case {
        const char* name;
        int64_t start;
        uint8_t op;
        int64_t value;
        int64_t expected;
    };
    const Case cases[] = {
        {"assign", 5, 0, 9, 9},      {"add", 5, 1, 9, 14},
        {"subtract", 5, 2, 9, -4},   {"multiply", 5, 3, 9, 45},
        {"divide", 45, 4, 9, 5},     {"divide by 0", 45, 4, 0, 45},
        {"remainder", -7, 5, 2, -1}, {"remainder by 0", 7, 5, 0, 7},
        {"and", 12, 6, 10, 8},       {"or", 12, 7, 10, 14},
        {"xor", 12, 8, 10, 6},       {"wrapping add", INT64_MAX, 1, 1, INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run(Project([&](BodyBuilder& b) {
            AddLet(b, kInt, 3, Expr().Int(c.start));
            AddLet(b, kInt, 3, Expr().Int(c.value), c.op);
        }));
        run.Passes(1);
        ASSERT_FALSE(run.engine.state.halt);
        EXPECT_EQ(run.Integer(kInt, 3), c.expected);
    }
}

// In ExprArg the third parameter is the kind of value (1 integer, 2 real, 3 text) and the fourth
// the operator. On the real, 7.5 is assigned, then divided by 0 and kept at 7.5. The remainder by
// 2.9 then works on 7 and 2 and leaves 1.0. On the text, operator 1 appends "cd" to "ab".
TEST(VariableCommandsTest, LetOperatorsOnRealsAndTexts) {
    ScriptRun run(Project([](BodyBuilder& b) {
        b.Add(Code(CommandCode::Let),
              {ExprArg(0, Expr().Var(kReal)), ExprArg(1, Expr().Real(7.5), 2)});
        b.Add(Code(CommandCode::Let),
              {ExprArg(0, Expr().Var(kReal), 1, 4), ExprArg(1, Expr().Int(0), 2)}); // kept
        b.Add(Code(CommandCode::Let),
              {ExprArg(0, Expr().Var(kReal), 1, 5), ExprArg(1, Expr().Real(2.9), 2)}); // 7 % 2
        AddLet(b, kText, 1, Expr().Text("ab"), 0, 3);
        AddLet(b, kText, 1, Expr().Text("cd"), 1, 3);
    }));
    run.Passes(1);
    ASSERT_FALSE(run.engine.state.halt);
    EXPECT_DOUBLE_EQ(run.Real(kReal), 1.0);
    EXPECT_EQ(run.Text(kText, 1), "abcd");

    // Subtraction (operator 2) into a text is reported as 101140. Storing an integer into a text
    // gives the same code further down.
    ScriptRun bad(Project([](BodyBuilder& b) { AddLet(b, kText, 1, Expr().Text("x"), 2, 3); }));
    bad.Passes(1);
    EXPECT_EQ(bad.engine.errors.last_code, 101140u);
}

// A LET of a numeric expression into a plain variable is bound to a faster handler; it must
// leave the same value and the same reference record as the general one, which runs when the
// value has no numeric form (the 'i' conversion keeps a number as it is but is not numeric).
TEST(VariableCommandsTest, NumericLetAgreesWithTheGeneralLet) {
    struct Case {
        const char* name;
        uint16_t target;
        Expr value;
        uint8_t kind;
    };
    // Each case runs all nine operators twice. The value as given must bind the fast handler, and
    // the same value with 'i' appended must keep the general CmdLet. Both runs must then leave
    // kOther, kReal and the expression's reference record alike. The kind given for a value need
    // not match the target's type, so mixed conversions are covered too.
    const Case cases[] = {
        {"integer constant", kOther, Expr().Int(-7), 1},
        {"integer from a real", kOther, Expr().Real(-2.75), 1},
        {"integer, real arithmetic", kOther, Expr().Real(2.5).Int(3).Op('*'), 2},
        {"integer from variables", kOther, Expr().Var(kReal).Var(kOther).Op('+'), 1},
        {"real constant", kReal, Expr().Real(2.5), 2},
        {"real from an integer", kReal, Expr().Int(-3), 2},
        {"real, integer arithmetic", kReal, Expr().Real(7.5).Int(2).Op('/'), 1},
        {"real from variables", kReal, Expr().Var(kOther).Int(4).Op('%'), 2},
    };
    for (const Case& c : cases) {
        for (uint8_t op = 0; op <= 8; ++op) {
            SCOPED_TRACE(std::string(c.name) + ", operator " + std::to_string(op));
            struct Outcome {
                int64_t integer;
                double real;
                VariableReference reference;
                bool fast;
            };
            const auto run_with = [&](const Expr& value) {
                ScriptRun run(Project([&](BodyBuilder& b) {
                    // kOther is declared here as a plain integer holding 11, and kReal is set to
                    // -9.25, so the variable cases read known values. For example, "real from
                    // variables" computes 11 % 4 = 3 before the operator is applied to kReal.
                    b.Add(Code(CommandCode::DeclareInt),
                          {ExprArg(0, Expr().Open(kOther).Close()), ExprArg(1, Expr().Int(11))});
                    b.Add(Code(CommandCode::Let),
                          {ExprArg(0, Expr().Var(kReal)), ExprArg(1, Expr().Real(-9.25), 2)});
                    b.Add(Code(CommandCode::Let),
                          {ExprArg(0, Expr().Var(c.target), 1, op), ExprArg(1, value, c.kind)});
                }));
                run.Passes(1);
                EXPECT_FALSE(run.engine.state.halt);
                // The tested LET is the third command of the body, after the declaration and the
                // first LET, hence bound entry 2. Any handler other than CmdLet counts as the fast
                // one.
                const CompiledScript& script = *run.engine.scripts.scripts.at(0);
                return Outcome{run.Integer(kOther), run.Real(kReal),
                               run.engine.expression.reference,
                               script.bound.at(2).handler != CmdLet};
            };
            const Outcome fast = run_with(c.value);
            const Outcome general = run_with(Expr(c.value).Op('i'));
            EXPECT_TRUE(fast.fast);
            EXPECT_FALSE(general.fast);
            EXPECT_EQ(fast.integer, general.integer);
            EXPECT_EQ(fast.real, general.real);
            EXPECT_EQ(fast.reference.number, general.reference.number);
            EXPECT_EQ(fast.reference.element, general.reference.element);
            EXPECT_EQ(fast.reference.index_count, general.reference.index_count);
        }
    }
}

// kInt has eight elements, 0 to 7, so index 8 is one past the end and reports 107010.
TEST(VariableCommandsTest, LetOutsideTheVariableIsAnIndexError) {
    ScriptRun run(Project([](BodyBuilder& b) { AddLet(b, kInt, 8, Expr().Int(1)); }));
    run.Passes(1);
    EXPECT_EQ(run.engine.errors.last_code, 107010u);
}

// System variable 106 takes a text and sets the layer tree's current folder. Element 65 of 122 is
// written and read back like an ordinary array element, and reaches the key's counter. Variable 49
// refuses the assignment with 101150; it comes last, so that code is the last error left.
TEST(VariableCommandsTest, SystemVariablesTakeOnlyWritableAssignments) {
    ScriptRun run(Project([](BodyBuilder& b) {
        b.Add(Code(CommandCode::Let),
              {ExprArg(0, Expr().Var(106)), ExprArg(1, Expr().Text("W1"), 3)});
        AddLet(b, 122, 65, Expr().Int(-7)); // hold counter of key 65
        AddLet(b, kInt, 0, Element(122, 65));
        b.Add(Code(CommandCode::Let), {ExprArg(0, Expr().Var(49)), ExprArg(1, Expr().Int(1))});
    }));
    run.Passes(1);
    EXPECT_EQ(run.engine.layers.tree.current_folder, "W1");
    EXPECT_EQ(run.engine.input.keys[65].counter, -7);
    EXPECT_EQ(run.Integer(kInt, 0), -7);
    EXPECT_EQ(run.engine.errors.last_code, 101150u);
}

// declare builds one declaration command with the given code. The listed sizes become indexes of
// kOther, followed by an initial value of the given kind; with no sizes the variable has no
// dimensions. Codes 36, 75 and 20 are read back here as integer, text and real.
TEST(VariableCommandsTest, DeclarationsCountElements) {
    auto declare = [](uint8_t code, std::vector<int64_t> sizes, const Expr& value, uint8_t kind) {
        return Project([=](BodyBuilder& b) {
            Expr target = Expr().Open(kOther);
            for (const int64_t size : sizes) {
                target.Int(size);
            }
            target.Close();
            b.Add(code, {ExprArg(0, target), ExprArg(1, value, kind)});
        });
    };
    // 3 by 4 gives 12 elements in two dimensions. The initial value 5 reaches even the last
    // element, number 11.
    ScriptRun two_d(declare(36, {3, 4}, Expr().Int(5), 1));
    two_d.Passes(1);
    ASSERT_FALSE(two_d.engine.state.halt);
    const VariableRecord& record = two_d.engine.variables.records[kOther];
    EXPECT_EQ(record.element_count, 12);
    EXPECT_EQ(record.dimension_count, 2);
    EXPECT_EQ(two_d.Integer(kOther, 11), 5);

    // 2000 by 2000, that is 4,000,000 elements, is still accepted. 2001 by 2000, 4,002,000
    // elements, is refused with 101100, and a zero size with 101110.
    ScriptRun largest(declare(36, {2000, 2000}, Expr().Int(0), 1));
    largest.Passes(1);
    EXPECT_FALSE(largest.engine.state.halt);
    EXPECT_EQ(largest.engine.variables.records[kOther].element_count, 4000000);

    ScriptRun too_large(declare(36, {2001, 2000}, Expr().Int(0), 1));
    too_large.Passes(1);
    EXPECT_EQ(too_large.engine.errors.last_code, 101100u);

    ScriptRun empty(declare(36, {0}, Expr().Int(0), 1));
    empty.Passes(1);
    EXPECT_EQ(empty.engine.errors.last_code, 101110u);

    // The initial text reaches element 1 of the two-element text array as well.
    ScriptRun texts(declare(75, {2}, Expr().Text("hi"), 3));
    texts.Passes(1);
    EXPECT_EQ(texts.Text(kOther, 1), "hi");

    ScriptRun reals(declare(20, {}, Expr().Real(0.5), 2));
    reals.Passes(1);
    EXPECT_DOUBLE_EQ(reals.Real(kOther), 0.5);
}

// VAR_EDIT with arguments given by id.
uint32_t AddVarEdit(BodyBuilder& b, std::vector<test::Arg> args) {
    return b.Add(kVarEdit, args);
}

// fill stores 1 to 8 in elements 0 to 7. Insert (id 14) at element 0 moves every element one up,
// drops the last and puts 0 at the front. Remove (id 15) moves them down and puts 0 at the end.
// The count stays 8 in both.
TEST(VariableCommandsTest, VarEditArrays) {
    auto fill = [](BodyBuilder& b, int64_t count) {
        for (int64_t i = 0; i < count; ++i) {
            AddLet(b, kInt, i, Expr().Int(i + 1));
        }
    };
    ScriptRun insert(Project([&](BodyBuilder& b) {
        fill(b, 8);
        AddVarEdit(b, {ExprArg(0, Element(kInt, 0)), ExprArg(14, Expr().Int(0))});
    }));
    insert.Passes(1);
    EXPECT_EQ(insert.engine.variables.records[kInt].integers,
              (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    ScriptRun remove(Project([&](BodyBuilder& b) {
        fill(b, 8);
        AddVarEdit(b, {ExprArg(0, Element(kInt, 0)), ExprArg(15, Expr().Int(0))});
    }));
    remove.Passes(1);
    EXPECT_EQ(remove.engine.variables.records[kInt].integers,
              (std::vector<int64_t>{2, 3, 4, 5, 6, 7, 8, 0}));

    ScriptRun grow(Project([&](BodyBuilder& b) {
        fill(b, 8);
        // Id 13 resizes. With operator 1 the value 2 is added to the element count, so 8 becomes
        // 10; the old elements are kept and the new ones are 0.
        AddVarEdit(b, {ExprArg(0, Element(kInt, 0)), ExprArg(13, Expr().Int(2), 1, 1)});
    }));
    grow.Passes(1);
    EXPECT_EQ(grow.engine.variables.records[kInt].element_count, 10);
    EXPECT_EQ(grow.Integer(kInt, 9), 0);
    EXPECT_EQ(grow.Integer(kInt, 7), 8);

    // Subtracting 8 from 8 elements would leave none. The command shows one message box, keeps all
    // 8 elements and ends the pass there. The LET after it has not run yet, so element 0 is still
    // 0, and there is no halt.
    ScriptRun shrink_too_far(Project([&](BodyBuilder& b) {
        AddVarEdit(b, {ExprArg(0, Element(kInt, 0)), ExprArg(13, Expr().Int(8), 1, 2)});
        AddLet(b, kInt, 0, Expr().Int(1));
    }));
    shrink_too_far.Passes(1);
    EXPECT_EQ(shrink_too_far.host.desktop.message_box_count, 1);
    EXPECT_EQ(shrink_too_far.engine.variables.records[kInt].element_count, 8);
    EXPECT_EQ(shrink_too_far.Integer(kInt, 0), 0); // the turn ended at the message
    EXPECT_FALSE(shrink_too_far.engine.state.halt);
}

// Id 3 extracts and id 2 deletes, from the 1-based character start in id 4 for the count in id 5.
// A double-byte character counts as one, so in mixed, start 2 and count 2 cover wide A and b. Ids
// 7, 8 and 10 change case, and ids 11 and 12 change width; the expected bytes give each result
// exactly.
TEST(VariableCommandsTest, VarEditTexts) {
    struct Case {
        const char* name;
        const char* source;
        std::vector<test::Arg> args; // besides source and destination
        const char* expected;
        uint32_t error;
    };
    const std::string mixed = "a\x82\xa0"
                              "b\x82\xa2"
                              "c"; // a, wide A, b, wide I, c
    const Case cases[] = {
        {"extract counts double-byte once",
         mixed.c_str(),
         {ExprArg(3, Expr().Int(1)), ExprArg(4, Expr().Int(2)), ExprArg(5, Expr().Int(2))},
         "\x82\xa0"
         "b",
         0},
        {"extract zero count",
         "abc",
         {ExprArg(3, Expr().Int(1)), ExprArg(4, Expr().Int(2)), ExprArg(5, Expr().Int(0))},
         "",
         0},
        {"extract start beyond end",
         "abc",
         {ExprArg(3, Expr().Int(1)), ExprArg(4, Expr().Int(5)), ExprArg(5, Expr().Int(1))},
         "",
         120010},
        {"extract past end",
         "abc",
         {ExprArg(3, Expr().Int(1)), ExprArg(4, Expr().Int(2)), ExprArg(5, Expr().Int(5))},
         "",
         120020},
        {"delete",
         mixed.c_str(),
         {ExprArg(2, Expr().Int(1)), ExprArg(4, Expr().Int(2)), ExprArg(5, Expr().Int(2))},
         "a\x82\xa2"
         "c",
         0},
        {"delete past end",
         "abc",
         {ExprArg(2, Expr().Int(1)), ExprArg(4, Expr().Int(3)), ExprArg(5, Expr().Int(2))},
         "",
         120120},
        {"upper ascii steps over double-byte",
         "a\x82\x81z",
         {ExprArg(7, Expr().Int(1))},
         "A\x82\x81Z",
         0},
        {"upper wide", "a\x82\x81z", {ExprArg(8, Expr().Int(1))}, "A\x82\x60Z", 0},
        {"lower wide", "A\x82\x60", {ExprArg(10, Expr().Int(1))}, "a\x82\x81", 0},
        {"to wide", "A1 ", {ExprArg(11, Expr().Int(1))}, "\x82\x60\x82\x50\x81\x40", 0},
        {"to narrow",
         "\x82\x60\x82\x50\x81\x40\x83\x41",
         {ExprArg(12, Expr().Int(1))},
         "A1 \xb1",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source text goes into element 0 of kText, and every case writes its result to
        // element 1.
        ScriptRun run(Project([&](BodyBuilder& b) {
            AddLet(b, kText, 0, Expr().Text(c.source), 0, 3);
            std::vector<test::Arg> args = {ExprArg(0, Element(kText, 0)),
                                           ExprArg(1, Element(kText, 1))};
            args.insert(args.end(), c.args.begin(), c.args.end());
            AddVarEdit(b, args);
        }));
        run.Passes(1);
        // Starting past the end of "abc" reports 120010. A count running past the end reports
        // 120020 when extracting and 120120 when deleting. For these cases only the error code is
        // checked.
        if (c.error != 0) {
            EXPECT_EQ(run.engine.errors.last_code, c.error);
            continue;
        }
        ASSERT_FALSE(run.engine.state.halt) << run.engine.errors.last_code;
        EXPECT_EQ(run.Text(kText, 1), c.expected);
    }
}

// Id 6 converts the source to the destination's type: "0x1F" becomes 31, -42 becomes "-42", and
// "12.9" becomes the real 12.9.
TEST(VariableCommandsTest, VarEditConversions) {
    ScriptRun run(Project([](BodyBuilder& b) {
        AddLet(b, kText, 0, Expr().Text("0x1F"), 0, 3);
        AddVarEdit(b, {ExprArg(0, Element(kText, 0)), ExprArg(1, Element(kInt, 0)),
                       ExprArg(6, Expr().Int(1))});
        AddLet(b, kInt, 1, Expr().Int(-42));
        AddVarEdit(b, {ExprArg(0, Element(kInt, 1)), ExprArg(1, Element(kText, 1)),
                       ExprArg(6, Expr().Int(1))});
        AddLet(b, kText, 2, Expr().Text("12.9"), 0, 3);
        AddVarEdit(b, {ExprArg(0, Element(kText, 2)), ExprArg(1, Expr().Var(kReal)),
                       ExprArg(6, Expr().Int(1))});
    }));
    run.Passes(1);
    ASSERT_FALSE(run.engine.state.halt) << run.engine.errors.last_code;
    EXPECT_EQ(run.Integer(kInt, 0), 31);
    EXPECT_EQ(run.Text(kText, 1), "-42");
    EXPECT_DOUBLE_EQ(run.Real(kReal), 12.9);

    // A conversion between two integers is refused with 108200.
    ScriptRun same(Project([](BodyBuilder& b) {
        AddVarEdit(b, {ExprArg(0, Element(kInt, 0)), ExprArg(1, Element(kInt, 1)),
                       ExprArg(6, Expr().Int(1))});
    }));
    same.Passes(1);
    EXPECT_EQ(same.engine.errors.last_code, 108200u);

    // A case change with an integer source is refused with 108220.
    ScriptRun not_text(Project([](BodyBuilder& b) {
        AddVarEdit(b, {ExprArg(0, Element(kInt, 0)), ExprArg(7, Expr().Int(1))});
    }));
    not_text.Passes(1);
    EXPECT_EQ(not_text.engine.errors.last_code, 108220u);
}

// Every case writes its answer to element 7 of kInt, appended as argument 1. Before that, elements
// 0 to 7 are set to their own index, and text element 0 to a wide character followed by x.
TEST(VariableCommandsTest, VarInfoAnswers) {
    struct Case {
        const char* name;
        std::vector<test::Arg> args;
        int64_t expected;
    };
    // A text's type is 3, its first character takes 2 bytes, and its length is 2 characters; kInt
    // has 1 dimension of size 8. Searching kInt for 5 (id 15) finds index 5. Starting at 6 (id 18)
    // finds nothing and gives -1. Searching the texts for element 0's own text (id 17) finds
    // element 0.
    const Case cases[] = {
        {"type", {ExprArg(0, Element(kText, 0)), ExprArg(2, Expr().Int(1))}, 3},
        {"first char bytes", {ExprArg(0, Element(kText, 0)), ExprArg(3, Expr().Int(1))}, 2},
        {"dimensions", {ExprArg(0, Element(kInt, 0)), ExprArg(4, Expr().Int(1))}, 1},
        {"size 1", {ExprArg(0, Element(kInt, 0)), ExprArg(5, Expr().Int(1))}, 8},
        {"length in characters", {ExprArg(0, Element(kText, 0)), ExprArg(13, Expr().Int(1))}, 2},
        {"search integer",
         {ExprArg(0, Element(kInt, 0)), ExprArg(14, Expr().Int(1)), ExprArg(15, Expr().Int(5))},
         5},
        {"search from",
         {ExprArg(0, Element(kInt, 0)), ExprArg(14, Expr().Int(1)), ExprArg(15, Expr().Int(5)),
          ExprArg(18, Expr().Int(6))},
         -1},
        {"search text",
         {ExprArg(0, Element(kText, 0)), ExprArg(14, Expr().Int(1)),
          ExprArg(17, Expr().Text("\x82\xa0x"), 3)},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run(Project([&](BodyBuilder& b) {
            for (int64_t i = 0; i < 8; ++i) {
                AddLet(b, kInt, i, Expr().Int(i));
            }
            AddLet(b, kText, 0, Expr().Text("\x82\xa0x"), 0, 3);
            std::vector<test::Arg> args = c.args;
            args.push_back(ExprArg(1, Element(kInt, 7)));
            b.Add(kVarInfo, args);
        }));
        run.Passes(1);
        ASSERT_FALSE(run.engine.state.halt) << run.engine.errors.last_code;
        EXPECT_EQ(run.Integer(kInt, 7), c.expected);
    }
    // Text element 3 was never set, so asking how many bytes its first character takes reports
    // 101450.
    ScriptRun empty(Project([](BodyBuilder& b) {
        b.Add(kVarInfo, {ExprArg(0, Element(kText, 3)), ExprArg(1, Element(kInt, 0)),
                         ExprArg(3, Expr().Int(1))});
    }));
    empty.Passes(1);
    EXPECT_EQ(empty.engine.errors.last_code, 101450u);
}

// Id 1 answers 3, matching the project's three scripts. With a 1-based index in id 3, id 0 reads a
// script name: 3 gives "third.txt" and 9, outside the list, gives "". Id 2 reads a list entry and
// gives 0 for index 0. COMMAND_OPTIONS with 256 puts its low byte, 0, in entry 1 and 1 in entry 2.
TEST(VariableCommandsTest, ScriptInfoAndCommandOptions) {
    ScriptRun run(Project([](BodyBuilder& b) {
        b.Add(kScriptInfo, {ExprArg(1, Expr().Int(1)), ExprArg(4, Element(kInt, 0))});
        b.Add(kScriptInfo,
              {ExprArg(2, Expr().Int(1)), ExprArg(3, Expr().Int(2)), ExprArg(4, Element(kInt, 1))});
        b.Add(kScriptInfo,
              {ExprArg(2, Expr().Int(1)), ExprArg(3, Expr().Int(0)), ExprArg(4, Element(kInt, 2))});
        b.Add(kScriptInfo, {ExprArg(0, Expr().Int(1)), ExprArg(3, Expr().Int(3)),
                            ExprArg(4, Element(kText, 0))});
        b.Add(kScriptInfo, {ExprArg(0, Expr().Int(1)), ExprArg(3, Expr().Int(9)),
                            ExprArg(4, Element(kText, 1))});
        b.Add(kCommandOptions, {ExprArg(2, Expr().Int(256))});
    }));
    run.Passes(1);
    ASSERT_FALSE(run.engine.state.halt) << run.engine.errors.last_code;
    EXPECT_EQ(run.Integer(kInt, 0), 3);
    EXPECT_EQ(run.Integer(kInt, 1), 101); // the value of the second list entry
    EXPECT_EQ(run.Integer(kInt, 2), 0);
    EXPECT_EQ(run.Text(kText, 0), "third.txt");
    EXPECT_EQ(run.Text(kText, 1), "");
    EXPECT_EQ(run.engine.scripts.command_options[1], 0); // 256: low byte 0
    EXPECT_EQ(run.engine.scripts.command_options[2], 1);
}

// Calls the store functions directly on an engine without scripts. Storing at index 5 of a
// two-element array returns Ok, changes nothing and reports no error. A real stored into an
// integer is cut toward zero, so -2.9 becomes -2. An integer into a text, or a text into an
// integer, returns NotFound, and the first of these also reports 101140. Reading a text outside
// the array gives an empty text.
TEST(VariableCommandsTest, StoreIntoTextIsTypeErrorAndOutsideIsIgnored) {
    platform::headless::HeadlessPlatform host;
    host.desktop.quiet = true;
    Engine engine(host.platform);
    CreateVariables(engine.variables, 1010);
    const uint32_t sizes[] = {2};
    ASSERT_EQ(DeclareVariable(engine, 1000, VariableKind::Integer, sizes, {}), Status::Ok);
    ASSERT_EQ(DeclareVariable(engine, 1001, VariableKind::Text, sizes, {}), Status::Ok);
    EXPECT_EQ(StoreInteger(engine, 1000, 5, 9), Status::Ok);
    EXPECT_EQ(StoreFloat(engine, 1000, 1, -2.9), Status::Ok);
    EXPECT_EQ(engine.variables.records[1000].integers, (std::vector<int64_t>{0, -2}));
    EXPECT_EQ(engine.errors.report_count, 0);
    EXPECT_EQ(StoreInteger(engine, 1001, 0, 1), Status::NotFound);
    EXPECT_EQ(engine.errors.last_code, 101140u);
    EXPECT_EQ(StoreText(engine, 1000, 0, "x"), Status::NotFound);
    EXPECT_EQ(StoreText(engine, 1001, 1, "long enough"), Status::Ok);
    EXPECT_EQ(ReadText(engine, 1001, 1), "long enough");
    EXPECT_EQ(ReadText(engine, 1001, 7), "");
}

} // namespace
} // namespace vx
