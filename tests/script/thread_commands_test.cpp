// THREAD, THREAD_END and THREAD_INFO run by compiled scripts in a whole headless game.
#include <string>

#include <gtest/gtest.h>

#include "script/thread_state.h"
#include "support/game_run.h"

namespace vx {
namespace {

using test::GameRun;

// Shared resting label: a thread sent to @idle waits one frame on each pass and never returns, so
// it stays alive and keeps counting in thread_count.
constexpr const char* kIdle = "@idle\nloop\nWAIT frames=1\nend\n";

// Records: log 1000, at 1001, made_at 1002, now_ran_at 1003. Four threads are created in one pass.
// SYSTEM writes 100 only after its WAIT, so its place in log shows where it falls among them on
// the next pass.
TEST(ThreadCommandTest, PassOrderFollowsPriorityAndNewestFirst) {
    GameRun run(std::string("global int log[16] = 0\nglobal int at = 0\n"
                            "global int made_at = 0\nglobal int now_ran_at = -1\n"
                            "@SYSTEM_START\n"
                            "THREAD name=\"low\" label=\"low\" priority=5\n"
                            "THREAD name=\"high\" label=\"high\" priority=200\n"
                            "THREAD name=\"a\" label=\"a\"\n"
                            "THREAD name=\"b\" label=\"b\"\n"
                            "WAIT frames=1\n"
                            "log[at] = 100\nat += 1\n"
                            "made_at = frame_count\n"
                            "THREAD name=\"now\" label=\"now\" now\n"
                            "goto @idle\n"
                            "@low\nlog[at] = 5\nat += 1\ngoto @idle\n"
                            "@high\nlog[at] = 200\nat += 1\ngoto @idle\n"
                            "@a\nlog[at] = 10\nat += 1\ngoto @idle\n"
                            "@b\nlog[at] = 11\nat += 1\ngoto @idle\n"
                            "@now\nnow_ran_at = frame_count\ngoto @idle\n") +
                kIdle);
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(4), 0);
    // Created threads start with the next pass: high (200), SYSTEM (100), low (5), then the
    // two of priority 1, the later one first.
    const int64_t expected[] = {200, 100, 5, 11, 10};
    for (int64_t i = 0; i < 5; ++i) {
        EXPECT_EQ(run.Integer(1000, i), expected[i]) << "position " << i;
    }
    // at ends at 5: each of the five writers logged exactly once before going to @idle.
    EXPECT_EQ(run.Integer(1001), 5);
    // "now" asks for another pass in the same frame.
    EXPECT_EQ(run.Integer(1003), run.Integer(1002));
}

// Records: count 1000, ran 1001, exists 1002. The worker's return has no matching gosub, and that
// ends the thread. thread_count goes 2, 3, 2 over its life, and i1=41 reaches it as thread_int[1],
// so ran becomes 42.
TEST(ThreadCommandTest, ReturnWithoutCallEndsTheThread) {
    GameRun run(std::string("global int count[4] = 0\nglobal int ran = 0\n"
                            "global int exists = -1\n@SYSTEM_START\n"
                            "count[0] = thread_count\n"
                            "THREAD name=\"worker\" label=\"worker\" i1=41\n"
                            "count[1] = thread_count\n"
                            "WAIT frames=2\n"
                            "count[2] = thread_count\n"
                            "THREAD_INFO name=\"worker\" target=exists exists\n"
                            "goto @idle\n"
                            "@worker\nran = thread_int[1] + 1\nreturn\n") +
                kIdle);
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(4), 0);
    EXPECT_EQ(run.Integer(1000, 0), 2); // the base group and SYSTEM
    EXPECT_EQ(run.Integer(1000, 1), 3);
    EXPECT_EQ(run.Integer(1000, 2), 2);
    EXPECT_EQ(run.Integer(1001), 42);
    // THREAD_INFO exists stores 0 for a thread that has ended.
    EXPECT_EQ(run.Integer(1002), 0);
}

TEST(ThreadCommandTest, StateTextResumesAThreadInsideItsBlocks) {
    GameRun run(std::string("global text state = \"\"\nglobal text copied = \"\"\n"
                            "global int depth[3] = 0\nglobal int same = 0\n"
                            "global int clone_hits = 0\nglobal int finished = 0\n"
                            "global int lines[2] = 0\n"
                            "@SYSTEM_START\n"
                            "THREAD name=\"worker\" label=\"worker\"\n"
                            "WAIT frames=2\n"
                            "THREAD_INFO name=\"worker\" target=state state\n"
                            "THREAD name=\"clone\" label=\"idle\" state=state\n"
                            "THREAD_INFO name=\"clone\" target=depth[0] if_depth\n"
                            "THREAD_INFO name=\"clone\" target=depth[1] call_depth\n"
                            "THREAD_INFO name=\"clone\" target=depth[2] loop_depth\n"
                            "THREAD_INFO name=\"clone\" target=copied state\n"
                            "THREAD_INFO name=\"worker\" target=lines[0] line\n"
                            "THREAD_INFO name=\"clone\" target=lines[1] line\n"
                            "if copied == state\n  same = 1\nend\n"
                            "goto @idle\n"
                            "@worker\n"
                            "loop 3\n"
                            "  if 1\n"
                            "    gosub @sub\n"
                            "  end\n"
                            "end\n"
                            "finished += 1\n"
                            "return\n"
                            "@sub\n"
                            "WAIT frames=2\n"
                            "if thread_name == \"clone\"\n  clone_hits += 1\nend\n"
                            "return\n") +
                kIdle);
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(20), 0);
    EXPECT_EQ(run.Integer(1002, 0), 1);
    EXPECT_EQ(run.Integer(1002, 1), 1);
    EXPECT_EQ(run.Integer(1002, 2), 1);
    EXPECT_EQ(run.Integer(1003), 1) << "the clone's state text differs from the worker's";
    EXPECT_EQ(run.Integer(1004), 3); // resumed in the first iteration, ran the other two
    EXPECT_EQ(run.Integer(1005), 2); // both returned out of the loop and ended
    // Both threads report the same positive line, because the state text carries the worker's
    // position.
    EXPECT_EQ(run.Integer(1006, 0), run.Integer(1006, 1));
    EXPECT_GT(run.Integer(1006, 0), 0);
}

// Records: info 1000, steps 1001, real 1002, name 1003. A THREAD on an existing name with no label
// changes that thread's settings instead of creating one. priority-=10 leaves it at 1, so *= 4
// then gives 4.
TEST(ThreadCommandTest, PrioritiesRunSwitchesAndRestarts) {
    GameRun run(std::string("global int info[8] = -1\nglobal int steps = 0\n"
                            "global float real = -1.0\nglobal text name = \"x\"\n"
                            "@SYSTEM_START\n"
                            "THREAD name=\"t\" label=\"counting\" priority=5\n"
                            "THREAD name=\"t\" priority-=10\n"
                            "THREAD_INFO name=\"t\" target=info[0] priority\n"
                            "THREAD name=\"t\" priority*=4 run_b=0\n"
                            "THREAD_INFO name=\"t\" target=info[1] priority\n"
                            "THREAD_INFO name=\"t\" target=info[2] run_b\n"
                            "WAIT frames=3\n"
                            "info[3] = steps\n"
                            "THREAD name=\"t\" run_b=1\n"
                            "WAIT frames=2\n"
                            "THREAD name=\"t\" label=\"elsewhere\"\n"
                            "THREAD_INFO name=\"t\" target=info[4] loop_depth\n"
                            "THREAD_INFO name=\"t\" target=real priority\n"
                            "THREAD_INFO name=\"t\" target=name script_name\n"
                            "THREAD_INFO name=\"ghost\" target=info[5] exists\n"
                            "THREAD_INFO name=\"ghost\" target=info[6] priority\n"
                            "goto @idle\n"
                            "@counting\nloop\n  steps += 1\n  WAIT frames=1\nend\n"
                            "@elsewhere\nWAIT frames=1\ngoto @elsewhere\n") +
                kIdle);
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(10), 0);
    EXPECT_EQ(run.Integer(1000, 0), 1); // 5 - 10 gives 1
    EXPECT_EQ(run.Integer(1000, 1), 4);
    EXPECT_EQ(run.Integer(1000, 2), 0);
    EXPECT_EQ(run.Integer(1000, 3), 0); // run switch B off: the thread did not run
    EXPECT_EQ(run.Integer(1000, 4), 1); // restarted at a label: its LOOP level stays
    // For a name with no thread, exists and priority both store 0, and Play still returns 0, so
    // this is not an error.
    EXPECT_EQ(run.Integer(1000, 5), 0);
    EXPECT_EQ(run.Integer(1000, 6), 0);
    // Once run_b is set back to 1, the counting loop runs and steps grows.
    EXPECT_GT(run.Integer(1001), 0);
    // A priority read into a float variable arrives as 4.0.
    EXPECT_DOUBLE_EQ(run.Real(1002), 4.0);
    // The script that GameRun is given as a single text is named main.vxs.
    EXPECT_EQ(run.Text(1003), "main.vxs");
}

// Each case builds its own run, because a failing command halts it: Play returns 2 and last_code
// holds the number. THREAD on a missing thread fails when it has no label to start at. SYSTEM and
// the main thread can't be ended, and exists into a text reuses 101140.
TEST(ThreadCommandTest, FailuresReportTheirNumbers) {
    struct Case {
        const char* name;
        const char* command;
        uint32_t code;
    };
    const Case cases[] = {
        {"missing thread without a label", "THREAD name=\"nobody\" run_a=0", 101400},
        {"ending a missing thread", "THREAD_END name=\"nobody\"", 101400},
        {"ending SYSTEM by name", "THREAD_END name=\"SYSTEM\"", 101420},
        {"ending the main thread", "THREAD_END", 101420},
        {"a group is no thread", "THREAD name=\"group/\" label=\"idle\"", 101293},
        {"missing label", "THREAD name=\"t\" label=\"nowhere\"", 108180},
        {"state text without its mark", "THREAD name=\"t\" label=\"idle\" state=\"abc\"", 900000},
        {"exists into a text", "THREAD_INFO target=words exists", 101140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun run(std::string("global text words = \"\"\n@SYSTEM_START\n") + c.command +
                    "\ngoto @idle\n" + kIdle);
        ASSERT_TRUE(run.compiled) << run.errors;
        EXPECT_EQ(run.Play(3), 2);
        EXPECT_EQ(run.engine.errors.last_code, c.code);
    }
}

// A state text naming a script by another letter case is accepted; an unknown name is not.
TEST(ThreadCommandTest, StateTextScriptNames) {
    struct Case {
        const char* name;
        const char* script;
        uint32_t error; // 0: accepted
    };
    // Script names in a state text are matched without regard to letter case. An unknown name
    // halts the engine with 102130, and the thread never reaches @far.
    const Case cases[] = {
        {"other letter case", "SUB.VXS", 0},
        {"unknown script", "gone.vxs", 102130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun run({{"main.vxs", std::string("global text state = \"\"\n"
                                              "global int reached = 0\n@SYSTEM_START\n"
                                              "WAIT frames=1\n"
                                              "THREAD name=\"t\" label=\"idle\" state=state\n") +
                                      kIdle},
                     {"sub.vxs", "@far\nreached = 1\ngoto @idle\n"}},
                    "");
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        ThreadControlState state;
        state.script_name = c.script;
        state.instruction_pointer = 0; // @far is the first instruction of sub.vxs
        // Record 1000 is state. Its text is replaced after Start and before any frame, so the
        // THREAD that runs after SYSTEM's one-frame WAIT reads this value instead of the empty
        // text.
        run.engine.variables.records.at(1000).texts.at(0) = WriteThreadState(state);
        run.Frames(4);
        if (c.error == 0) {
            EXPECT_FALSE(run.engine.state.halt);
            // reached is record 1001. It becomes 1 only once the new thread has run @far in
            // sub.vxs.
            EXPECT_EQ(run.Integer(1001), 1);
        } else {
            EXPECT_TRUE(run.engine.state.halt);
            EXPECT_EQ(run.engine.errors.last_code, c.error);
            EXPECT_EQ(run.Integer(1001), 0);
        }
    }
}

} // namespace
} // namespace vx
