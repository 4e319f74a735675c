// The interpreter: passes, jumps, calls, IF and LOOP blocks, waits and failures.
#include <gtest/gtest.h>

#include "script/interpreter.h"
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
using test::JumpArg;
using test::ScriptProject;
using test::ScriptRun;

// Tests the script interpreter by building small compiled projects with the test BodyBuilder and
// running them in a ScriptRun, which loads the project and runs a given number of passes.
// OneScript makes the usual project: one body from SYSTEM_START, an idle END after it, and the
// integer variables log, input and counter. Tests then check variables, the halt flag, the last
// error code and the main thread's if, loop and call depths. Jump arguments hold instruction
// numbers of partner commands, counted from 0 in the order instructions are added, and AddLet adds
// one instruction.
constexpr uint16_t kLog = 1000; // int log[16]
// OneScript sets its initial value from the input argument, and InputEquals compares against it.
constexpr uint16_t kInput = 1001;
constexpr uint16_t kCounter = 1002;

// A one-script project: `build` fills the body from instruction 0 (SYSTEM_START); an idle
// END label follows.
template <typename Build>
ScriptProject OneScript(Build build, int64_t input = 0) {
    ScriptProject project;
    BodyBuilder body;
    build(body, project);
    AddIdleEnd(body, project, 0);
    project.names = {"main.txt"};
    project.bodies = {body.Build()};
    project.labels.push_back({"SYSTEM_START", 0, 0, 0, 0});
    project.declarations = {IntegerVariable(kLog, {16}), IntegerVariable(kInput, {}, input),
                            IntegerVariable(kCounter)};
    return project;
}

Expr InputEquals(int64_t value) {
    return Expr().Var(kInput).Int(value).Op('=');
}

TEST(InterpreterTest, IfElseIfElseTakesOneBranch) {
    auto build = [](BodyBuilder& b, ScriptProject&) {
        // The instructions are 0 IF, 3 ELSE-IF, 6 ELSE and 9 IF_END. Argument 1 says where to go
        // when the test fails, and argument 2 points at the IF_END.
        b.Add(Code(CommandCode::If), {ExprArg(0, InputEquals(1)), JumpArg(1, 3), JumpArg(2, 9)});
        AddLet(b, kLog, 0, Expr().Int(10));
        b.Add(Code(CommandCode::BranchEnd));
        b.Add(Code(CommandCode::Else), {ExprArg(0, InputEquals(2)), JumpArg(1, 6)});
        AddLet(b, kLog, 0, Expr().Int(20));
        b.Add(Code(CommandCode::BranchEnd));
        b.Add(Code(CommandCode::Else));
        AddLet(b, kLog, 0, Expr().Int(30));
        b.Add(Code(CommandCode::BranchEnd));
        b.Add(Code(CommandCode::IfEnd));
    };
    struct Case {
        const char* name;
        int64_t input;
        int64_t expected;
    };
    // Input 1 takes the IF. Input 2 fails it and jumps to the ELSE-IF at 3. Input 3 fails both and
    // reaches the plain ELSE at 6. Only one value ever lands in log[0], so each BRANCH_END must
    // skip the rest of the chain.
    const Case cases[] = {{"if", 1, 10}, {"else if", 2, 20}, {"else", 3, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run(OneScript(build, c.input));
        ASSERT_EQ(run.load_status, Status::Ok);
        run.Passes(2);
        EXPECT_FALSE(run.engine.state.halt);
        EXPECT_EQ(run.Integer(kLog, 0), c.expected);
        // if_depth back at 0 shows the block is closed on every path.
        EXPECT_EQ(run.Main().if_depth, 0);
    }
}

TEST(InterpreterTest, NestedIfInsideFalseBranchIsSkipped) {
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject&) {
        // The outer IF is false and has no ELSE, since argument 1 is 0. It jumps to its IF_END at
        // 5, so the inner IF never runs even though its test is true.
        b.Add(Code(CommandCode::If), {ExprArg(0, Expr().Int(0)), JumpArg(1, 0), JumpArg(2, 5)});
        b.Add(Code(CommandCode::If), {ExprArg(0, Expr().Int(1)), JumpArg(1, 0), JumpArg(2, 4)});
        AddLet(b, kLog, 0, Expr().Int(1));
        b.Add(Code(CommandCode::BranchEnd));
        b.Add(Code(CommandCode::IfEnd));
        b.Add(Code(CommandCode::IfEnd)); // 5
        AddLet(b, kLog, 1, Expr().Int(2));
    }));
    run.Passes(1);
    EXPECT_EQ(run.Integer(kLog, 0), 0);
    EXPECT_EQ(run.Integer(kLog, 1), 2);
    EXPECT_EQ(run.Main().if_depth, 0);
}

TEST(InterpreterTest, IfRepeatActsAsWhileLoop) {
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject&) {
        b.Add(Code(CommandCode::If),
              {ExprArg(0, Expr().Var(kCounter).Int(5).Op('<')), JumpArg(1, 0), JumpArg(2, 3)});
        // The trailing 1, 1 give kind 1 and operator 1, which adds to counter rather than storing.
        // append_digit below uses operator 3 to multiply.
        b.Add(Code(CommandCode::Let),
              {ExprArg(0, Expr().Var(kCounter), 1, 1), ExprArg(1, Expr().Int(1))});
        b.Add(Code(CommandCode::IfRepeat));
        b.Add(Code(CommandCode::IfEnd));
    }));
    run.Passes(1);
    // IF_REPEAT returns to the IF and re-tests it. Counter values 0 to 4 pass the test and 5 fails
    // it, so the body runs five times.
    EXPECT_EQ(run.Integer(kCounter), 5);
    EXPECT_EQ(run.Main().if_depth, 0);
}

TEST(InterpreterTest, IfBreakLeavesBlocks) {
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject&) {
        b.Add(Code(CommandCode::If), {ExprArg(0, Expr().Int(1)), JumpArg(1, 0), JumpArg(2, 6)});
        b.Add(Code(CommandCode::If), {ExprArg(0, Expr().Int(1)), JumpArg(1, 0), JumpArg(2, 5)});
        // IF_BREAK 2 leaves both open IFs and lands after the outer IF_END at 6, skipping the LET
        // at 3 and the inner IF_END.
        b.Add(Code(CommandCode::IfBreak), {ExprArg(0, Expr().Int(2))});
        AddLet(b, kLog, 0, Expr().Int(99)); // skipped
        b.Add(Code(CommandCode::BranchEnd));
        b.Add(Code(CommandCode::IfEnd)); // 5
        b.Add(Code(CommandCode::IfEnd)); // 6
        AddLet(b, kLog, 1, Expr().Int(1));
    }));
    run.Passes(1);
    EXPECT_FALSE(run.engine.state.halt);
    EXPECT_EQ(run.Integer(kLog, 0), 0);
    EXPECT_EQ(run.Integer(kLog, 1), 1);
    EXPECT_EQ(run.Main().if_depth, 0);
}

TEST(InterpreterTest, LoopCounts) {
    auto counted = [](int64_t count) {
        return OneScript([count](BodyBuilder& b, ScriptProject&) {
            // LOOP takes a count and the position of its LOOP_END. Variable 48 reads the current
            // round starting at 1, so three rounds add 1 + 2 + 3 = 6.
            b.Add(Code(CommandCode::Loop), {ExprArg(0, Expr().Int(count)), JumpArg(1, 2)});
            b.Add(Code(CommandCode::Let),
                  {ExprArg(0, Expr().Var(kCounter), 1, 1), ExprArg(1, Expr().Var(48))});
            b.Add(Code(CommandCode::LoopEnd));
        });
    };
    ScriptRun three(counted(3));
    three.Passes(1);
    EXPECT_EQ(three.Integer(kCounter), 1 + 2 + 3);
    EXPECT_EQ(three.Main().loop_depth, 0);

    // A count of 0 skips the body entirely and leaves no loop open.
    ScriptRun none(counted(0));
    none.Passes(1);
    EXPECT_EQ(none.Integer(kCounter), 0);
    EXPECT_EQ(none.Main().loop_depth, 0);
}

TEST(InterpreterTest, EndlessLoopEndsWithBreakInsideIf) {
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject&) {
        // A count of -1 never ends by itself. The IF stops it once counter >= 4 ('Z' is
        // greater-or-equal), so four rounds run.
        b.Add(Code(CommandCode::Loop), {ExprArg(0, Expr().Int(-1)), JumpArg(1, 6)});
        b.Add(Code(CommandCode::Let),
              {ExprArg(0, Expr().Var(kCounter), 1, 1), ExprArg(1, Expr().Int(1))});
        b.Add(Code(CommandCode::If),
              {ExprArg(0, Expr().Var(kCounter).Int(4).Op('Z')), JumpArg(1, 0), JumpArg(2, 5)});
        b.Add(Code(CommandCode::LoopBreak));
        b.Add(Code(CommandCode::BranchEnd));
        b.Add(Code(CommandCode::IfEnd));   // 5
        b.Add(Code(CommandCode::LoopEnd)); // 6
    }));
    run.Passes(1);
    EXPECT_EQ(run.Integer(kCounter), 4);
    // Breaking out from inside the IF also closes that IF, so both depths return to 0.
    EXPECT_EQ(run.Main().loop_depth, 0);
    EXPECT_EQ(run.Main().if_depth, 0);
}

TEST(InterpreterTest, LoopBreakTwoLeavesBothLoops) {
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject&) {
        b.Add(Code(CommandCode::Loop), {ExprArg(0, Expr().Int(5)), JumpArg(1, 5)});
        // This LET runs once per outer round, so log[0] ending at 1 proves the inner break left
        // the outer loop as well.
        AddLet(b, kLog, 0, Expr().Int(1), 1);
        b.Add(Code(CommandCode::Loop), {ExprArg(0, Expr().Int(5)), JumpArg(1, 4)});
        b.Add(Code(CommandCode::LoopBreak), {ExprArg(0, Expr().Int(2))});
        b.Add(Code(CommandCode::LoopEnd)); // 4
        b.Add(Code(CommandCode::LoopEnd)); // 5
    }));
    run.Passes(1);
    EXPECT_FALSE(run.engine.state.halt);
    EXPECT_EQ(run.Integer(kLog, 0), 1);
    EXPECT_EQ(run.Main().loop_depth, 0);
}

TEST(InterpreterTest, LoopNextSkipsRestOfBody) {
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject&) {
        b.Add(Code(CommandCode::Loop), {ExprArg(0, Expr().Int(3)), JumpArg(1, 4)});
        AddLet(b, kLog, 0, Expr().Int(1), 1);
        // LOOP_NEXT starts the next round at once, so log[0] counts all 3 rounds and the LET after
        // it never runs.
        b.Add(Code(CommandCode::LoopNext));
        AddLet(b, kLog, 1, Expr().Int(1), 1);
        b.Add(Code(CommandCode::LoopEnd)); // 4
    }));
    run.Passes(1);
    EXPECT_EQ(run.Integer(kLog, 0), 3);
    EXPECT_EQ(run.Integer(kLog, 1), 0);
}

TEST(InterpreterTest, BlockCommandsWithoutOpeningFail) {
    struct Case {
        const char* name;
        CommandCode code;
        uint32_t error;
    };
    // Each command runs alone with nothing open for it to close. LOOP_END has its own code; the
    // others share one.
    const Case cases[] = {
        {"IF_END", CommandCode::IfEnd, 101300},
        {"ELSE", CommandCode::Else, 101300},
        {"BRANCH_END", CommandCode::BranchEnd, 101300},
        {"LOOP_END", CommandCode::LoopEnd, 108120},
        {"LOOP_BREAK", CommandCode::LoopBreak, 101300},
        {"RETURN in main", CommandCode::Return, 101300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // OneScript calls the lambda before it returns, so capturing c by reference does not
        // outlive the loop iteration.
        ScriptRun run(OneScript([&](BodyBuilder& b, ScriptProject&) { b.Add(Code(c.code)); }));
        run.Passes(1);
        EXPECT_TRUE(run.engine.state.halt);
        EXPECT_EQ(run.engine.errors.last_code, c.error);
    }
}

TEST(InterpreterTest, WaitOneFrameRunsAgainNextPass) {
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject& project) {
        b.Add(Code(CommandCode::Let),
              {ExprArg(0, Expr().Var(kCounter), 1, 1), ExprArg(1, Expr().Int(1))});
        // Argument 0 of WAIT counts frames. Each pass adds 1, waits, and on the next pass resumes
        // and jumps back to SYSTEM_START, so 4 passes give 4.
        b.Add(Code(CommandCode::Wait), {ExprArg(0, Expr().Int(1))});
        b.Add(Code(CommandCode::Goto), {ExprArg(0, Expr().Text("SYSTEM_START"), 3)});
        (void)project;
    }));
    run.Passes(4);
    EXPECT_EQ(run.Integer(kCounter), 4);
}

TEST(InterpreterTest, WaitMillisecondsUsesTheClock) {
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject&) {
        // Argument 1 of WAIT is milliseconds on the host clock. Three passes without the clock
        // moving leave the LET unrun, and the pass after SleepMs(50) gets past the wait.
        b.Add(Code(CommandCode::Wait), {ExprArg(1, Expr().Int(50))});
        AddLet(b, kLog, 0, Expr().Int(1));
    }));
    run.Passes(3);
    EXPECT_EQ(run.Integer(kLog, 0), 0);
    run.host.clock.SleepMs(50);
    run.Passes(1);
    EXPECT_EQ(run.Integer(kLog, 0), 1);
}

TEST(InterpreterTest, GotoByComputedNameAndMissingLabel) {
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject& project) {
        // GOTO ("TAR" + "GET"): built at run time, so not resolved at load.
        b.Add(Code(CommandCode::Goto), {ExprArg(0, Expr().Text("TAR").Text("GET").Op('+'), 3)});
        AddLet(b, kLog, 0, Expr().Int(99));
        const uint32_t target = AddLet(b, kLog, 1, Expr().Int(1));
        b.Add(Code(CommandCode::Goto), {ExprArg(0, Expr().Text("target"), 3)}); // wrong case
        project.labels.push_back({"TARGET", target, 0, 0, 0});
    }));
    run.Passes(1);
    EXPECT_EQ(run.Integer(kLog, 0), 0);
    EXPECT_EQ(run.Integer(kLog, 1), 1);
    // Label lookup is case-sensitive: "target" does not find TARGET, so the run halts after log[1]
    // was set.
    EXPECT_TRUE(run.engine.state.halt);
    EXPECT_EQ(run.engine.errors.last_code, 108180u);
}

TEST(InterpreterTest, ConstantGotoIsResolvedAtLoad) {
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject&) {
        b.Add(Code(CommandCode::Goto), {ExprArg(0, Expr().Text("END"), 3)});
    }));
    const CompiledScript& script = *run.engine.scripts.scripts[0];
    const uint32_t length = script.body.arguments[script.body.first_argument[0]].length;
    // A constant target is folded at load. The argument's length field gets a non-zero flag in its
    // top four bits and the label index in its low 28 bits.
    EXPECT_NE(length & 0xF0000000u, 0u);
    EXPECT_EQ(static_cast<int32_t>(length & 0x0FFFFFFFu), FindLabel(run.engine, "END"));
}

TEST(InterpreterTest, GosubClearsParametersNotGivenAndReturnsValues) {
    constexpr uint16_t kCall = 1003;
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject& project) {
        // The first call gives parameters 1 to 4.
        b.Add(Code(CommandCode::Gosub),
              {ExprArg(0, Expr().Text("SUB"), 3), ExprArg(1, Expr().Int(1)),
               ExprArg(2, Expr().Int(2)), ExprArg(3, Expr().Int(3)), ExprArg(4, Expr().Int(4))});
        // The second call gives parameter 1 and, through argument 23 of kind 3, a text for
        // parameter 3. Parameters 2 and 4 are not given, so they are cleared.
        b.Add(Code(CommandCode::Gosub),
              {ExprArg(0, Expr().Text("SUB"), 3), ExprArg(1, Expr().Int(11)),
               ExprArg(23, Expr().Text("three"), 3)});
        AddLet(b, kLog, 8, Expr().Open(54).Int(1).Close()); // return value 1
        AddLet(b, kLog, 9, Expr().Open(57).Int(2).Close()); // return value 2 given?
        b.Add(Code(CommandCode::Goto), {ExprArg(0, Expr().Text("END"), 3)});
        // SUB: log[4 k + 0..3] = param 1, given 2, param 4, given 3; k counts the calls.
        const uint32_t sub = b.Next();
        project.labels.push_back({"SUB", sub, 0, 0, 0});
        // slot(offset) addresses log[kCall * 4 + offset], so the first call fills log[0..3] and
        // the second log[4..7].
        auto slot = [](int64_t offset) {
            return Expr().Open(kLog).Var(kCall).Int(4).Op('*').Int(offset).Op('+').Close();
        };
        auto let_slot = [&](int64_t offset, const Expr& value) {
            b.Add(Code(CommandCode::Let), {ExprArg(0, slot(offset)), ExprArg(1, value)});
        };
        // Variable 50 indexed by n reads parameter n, and variable 53 indexed by n reads whether
        // parameter n was given.
        let_slot(0, Expr().Open(50).Int(1).Close());
        let_slot(1, Expr().Open(53).Int(2).Close());
        let_slot(2, Expr().Open(50).Int(4).Close());
        let_slot(3, Expr().Open(53).Int(3).Close());
        b.Add(Code(CommandCode::Let),
              {ExprArg(0, Expr().Var(kCall), 1, 1), ExprArg(1, Expr().Int(1))});
        // The return value is kCall + 40, which is 42 after the second call; main reads it into
        // log[8] through variable 54.
        b.Add(Code(CommandCode::Return), {ExprArg(0, Expr().Var(kCall).Int(40).Op('+'))});
    }));
    ASSERT_EQ(run.load_status, Status::Ok);
    // kCall is declared on the loaded engine rather than in the project, and it starts at 0 before
    // any pass runs.
    ASSERT_EQ(
        DeclareVariable(run.engine, kCall, VariableKind::Integer, {}, InitialValue::OfInteger(0)),
        Status::Ok);
    run.Passes(1);
    ASSERT_FALSE(run.engine.state.halt) << run.engine.errors.last_code;
    const int64_t first[] = {1, 1, 4, 1};
    const int64_t second[] = {11, 0, 0, 1}; // 2 and 4 cleared; 3 given as a text
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(run.Integer(kLog, i), first[i]) << i;
        EXPECT_EQ(run.Integer(kLog, 4 + i), second[i]) << i;
    }
    EXPECT_EQ(run.Integer(kLog, 8), 42);
    EXPECT_EQ(run.Integer(kLog, 9), 0);
    EXPECT_EQ(run.Main().call_depth, 0);
}

TEST(InterpreterTest, LabelInAnotherScriptLoadsItAndSetsDepths) {
    ScriptProject project;
    BodyBuilder main;
    // Both IFs are still open in main when the GOTO at 2 leaves for FAR.
    main.Add(Code(CommandCode::If), {ExprArg(0, Expr().Int(1)), JumpArg(1, 0), JumpArg(2, 3)});
    main.Add(Code(CommandCode::If), {ExprArg(0, Expr().Int(1)), JumpArg(1, 0), JumpArg(2, 3)});
    main.Add(Code(CommandCode::Goto), {ExprArg(0, Expr().Text("FAR"), 3)});
    main.Add(Code(CommandCode::IfEnd));
    BodyBuilder far;
    far.Add(Code(CommandCode::If), {ExprArg(0, Expr().Int(1)), JumpArg(1, 0), JumpArg(2, 2)});
    AddLet(far, kLog, 0, Expr().Int(7)); // FAR: one IF open here
    far.Add(Code(CommandCode::IfEnd));
    AddIdleEnd(far, project, 1, "FAR_END");
    project.names = {"main.txt", "far.txt"};
    project.bodies = {main.Build(), far.Build()};
    project.labels.push_back({"SYSTEM_START", 0, 0, 0, 0});
    // FAR is instruction 1 of script 1 with one IF open, the IF at far's 0. So the jump replaces
    // main's two open IFs with that one, and far's IF_END brings if_depth to 0.
    project.labels.push_back({"FAR", 1, 1, 1, 0});
    project.declarations = {IntegerVariable(kLog, {16})};
    ScriptRun run(project);
    ASSERT_EQ(run.load_status, Status::Ok);
    // The second script is not loaded at start; the jump to FAR loads it.
    EXPECT_FALSE(run.engine.scripts.scripts[1]);
    run.Passes(1);
    EXPECT_FALSE(run.engine.state.halt);
    EXPECT_EQ(run.Integer(kLog, 0), 7);
    EXPECT_EQ(run.Main().script_number, 1);
    EXPECT_EQ(run.Main().if_depth, 0);
    ASSERT_TRUE(run.engine.scripts.scripts[1]);
}

TEST(InterpreterTest, MissingScriptBodyIsFatalAndRunsNothing) {
    ScriptProject project;
    BodyBuilder main;
    main.Add(Code(CommandCode::Goto), {ExprArg(0, Expr().Text("FAR"), 3)});
    AddLet(main, kLog, 0, Expr().Int(1));
    BodyBuilder far;
    AddLet(far, kLog, 1, Expr().Int(1));
    project.names = {"main.txt", "far.txt"};
    project.bodies = {main.Build(), far.Build()};
    // far.txt's body is withheld. Loading still succeeds, but the jump to FAR cannot load the
    // script, so the run halts before either LET writes.
    project.skip_body = {false, true};
    project.labels = {{"SYSTEM_START", 0, 0, 0, 0}, {"FAR", 0, 1, 0, 0}};
    project.declarations = {IntegerVariable(kLog, {16})};
    ScriptRun run(project);
    ASSERT_EQ(run.load_status, Status::Ok);
    run.Passes(1);
    EXPECT_TRUE(run.engine.state.halt);
    EXPECT_EQ(run.engine.errors.last_code, 104060u);
    EXPECT_EQ(run.Integer(kLog, 0), 0);
    EXPECT_EQ(run.Integer(kLog, 1), 0);
}

TEST(InterpreterTest, UnboundCodeFailsWhenRunNotWhenLoaded) {
    ScriptRun run(OneScript([](BodyBuilder& b, ScriptProject&) {
        AddLet(b, kLog, 0, Expr().Int(1));
        // Code 24 is unbound. Loading accepts it, and running it halts with 900050 after the LET
        // before it.
        b.Add(24);
        AddLet(b, kLog, 1, Expr().Int(1));
    }));
    ASSERT_EQ(run.load_status, Status::Ok);
    EXPECT_FALSE(run.engine.state.halt);
    run.Passes(1);
    EXPECT_TRUE(run.engine.state.halt);
    EXPECT_EQ(run.engine.errors.last_code, 900050u);
    EXPECT_EQ(run.Integer(kLog, 0), 1);
    EXPECT_EQ(run.Integer(kLog, 1), 0);
    // The report names the script and the line of the failing instruction.
    EXPECT_TRUE(run.engine.errors.last_has_location);
    EXPECT_EQ(run.engine.errors.last_script.bytes, "main.txt");
    EXPECT_EQ(run.engine.errors.last_line, 20);
}

TEST(InterpreterTest, IgnoredCommandsSkipChecksNoOpsApplyThem) {
    const Expr negative = Expr().Int(-1); // "count" must be 0 or more
    ScriptRun ignored(OneScript([&](BodyBuilder& b, ScriptProject&) {
        // Code 37 is ignored, so its negative argument is never checked and the next LET runs.
        b.Add(37, {ExprArg(1, negative)});
        AddLet(b, kLog, 0, Expr().Int(1));
    }));
    ignored.Passes(1);
    EXPECT_FALSE(ignored.engine.state.halt);
    EXPECT_EQ(ignored.Integer(kLog, 0), 1);

    ScriptRun checked(OneScript([&](BodyBuilder& b, ScriptProject&) {
        // Code 84 does nothing but still checks its arguments, so the negative count halts before
        // the next LET.
        b.Add(84, {ExprArg(1, negative)});
        AddLet(b, kLog, 0, Expr().Int(1));
    }));
    checked.Passes(1);
    EXPECT_TRUE(checked.engine.state.halt);
    EXPECT_EQ(checked.engine.errors.last_code, 101010u);
    EXPECT_EQ(checked.Integer(kLog, 0), 0);
}

TEST(InterpreterTest, QuitRestartsOnlyWithNonZeroLowByte) {
    struct Case {
        const char* name;
        int64_t value;
        bool restart;
    };
    // The restart flag follows the low byte of QUIT's value: 1 restarts, 256 does not. Either way
    // the run halts without an error report, and nothing after QUIT runs.
    const Case cases[] = {{"restart", 1, true}, {"256 is low byte 0", 256, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run(OneScript([&](BodyBuilder& b, ScriptProject&) {
            b.Add(Code(CommandCode::Quit), {ExprArg(0, Expr().Int(c.value))});
            AddLet(b, kLog, 0, Expr().Int(1));
        }));
        run.Passes(1);
        EXPECT_TRUE(run.engine.state.halt);
        EXPECT_EQ(run.engine.state.restart_on_exit.load(), c.restart);
        EXPECT_EQ(run.Integer(kLog, 0), 0);
        EXPECT_EQ(run.engine.errors.report_count, 0);
    }
}

TEST(InterpreterTest, ThreadsOfEqualPriorityRunLaterInsertedFirst) {
    // counter = counter * 10 + digit: SYSTEM writes 1, the other thread 2.
    auto append_digit = [](BodyBuilder& b, int64_t digit) {
        b.Add(Code(CommandCode::Let),
              {ExprArg(0, Expr().Var(kCounter), 1, 3), ExprArg(1, Expr().Int(10))});
        b.Add(Code(CommandCode::Let),
              {ExprArg(0, Expr().Var(kCounter), 1, 1), ExprArg(1, Expr().Int(digit))});
    };
    // Trace: OTHER runs first, giving 0 * 10 + 2 = 2, then SYSTEM gives 2 * 10 + 1 = 21. The
    // opposite order would give 12.
    ScriptRun run(OneScript([&](BodyBuilder& b, ScriptProject& project) {
        append_digit(b, 1);
        b.Add(Code(CommandCode::Goto), {ExprArg(0, Expr().Text("END"), 3)});
        project.labels.push_back({"OTHER", b.Next(), 0, 0, 0});
        append_digit(b, 2);
    }));
    // A second thread of priority 100 is added under the tree root. The node owns its context
    // through payload, so thread keeps a reference taken before the move, and JumpToLabel starts
    // it at OTHER.
    NamedNode& other = AddChildNode(run.engine.scripts.tree_root, "other", false, 100);
    auto context = std::make_unique<ScriptContext>();
    ScriptContext& thread = *context;
    other.payload = std::move(context);
    ASSERT_EQ(JumpToLabel(run.engine, thread, FindLabel(run.engine, "OTHER")), Status::Ok);
    run.Passes(1);
    EXPECT_EQ(run.Integer(kCounter), 21);
}

TEST(InterpreterTest, CornerExitNeedsAllFourCorners) {
    uint8_t bits = 0;
    // Each call marks the corner the point lies near on a 1920 x 1080 screen, and a point like
    // 500, 500 marks none. The fourth distinct corner returns true and clears bits to 0.
    EXPECT_FALSE(MarkCursorCorner(bits, 0, 0, 1920, 1080));
    EXPECT_FALSE(MarkCursorCorner(bits, 0, 1075, 1920, 1080));
    EXPECT_FALSE(MarkCursorCorner(bits, 1915, 3, 1920, 1080));
    EXPECT_FALSE(MarkCursorCorner(bits, 500, 500, 1920, 1080));
    EXPECT_TRUE(MarkCursorCorner(bits, 1911, 1071, 1920, 1080));
    EXPECT_EQ(bits, 0);
}

} // namespace
} // namespace vx
