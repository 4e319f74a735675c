// FRAME_RATE, INPUT_SETTINGS, ENGINE_SETTINGS and the input and timer system variables, run
// by compiled scripts in a whole headless game with scripted input.
#include <string>

#include <gtest/gtest.h>

#include "support/game_folder.h"
#include "support/game_run.h"
#include "support/process.h"
#include "support/script_game.h"

namespace vx {
namespace {

using test::GameRun;

// Records `value` for every frame into log[frame_count].
std::string FrameLog(const std::string& value, const std::string& before = "") {
    // `before` runs once, ahead of the loop. Each pass stores the value at log[frame_count] and
    // then waits one frame.
    return "global int log[32] = 0\n@SYSTEM_START\n" + before +
           "loop\n  log[frame_count] = " + value + "\n  WAIT frames=1\nend\n";
}

// The tests read the script's globals in declaration order as 1000, 1001, and so on, so 1000 is
// the log array here.
std::vector<int64_t> Logged(const GameRun& run, int32_t first, int32_t last) {
    std::vector<int64_t> values;
    for (int32_t frame = first; frame <= last; ++frame) {
        values.push_back(run.Integer(1000, frame));
    }
    return values;
}

// The same counter sequence as the engine-level test, now read through key_held.
TEST(InputVariablesTest, HeldKeyCountsThroughTheSystemVariable) {
    GameRun run(FrameLog("key_held[13]"), "2 key down RETURN\n5 key up RETURN\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(6), 0);
    EXPECT_EQ(Logged(run, 1, 6), (std::vector<int64_t>{-1, 1, 2, 3, -1, -2}));
}

// key_held[65] is logged as 2 on frame 3 and then set to 10. Counting goes on from the written
// value, giving 11 and 12.
TEST(InputVariablesTest, KeyCountersAreWritable) {
    GameRun run("global int log[32] = 0\n@SYSTEM_START\nloop\n"
                "  log[frame_count] = key_held[65]\n"
                "  if frame_count == 3\n    key_held[65] = 10\n  end\n"
                "  WAIT frames=1\nend\n",
                "2 key down A\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(5), 0);
    EXPECT_EQ(Logged(run, 1, 5), (std::vector<int64_t>{-1, 1, 2, 11, 12}));
}

// Deactivation arrives on frame 3, so the drop to -1 shows one frame later here than in the
// engine-level test.
TEST(InputVariablesTest, InactiveWindowReleasesHeldKeys) {
    GameRun run(FrameLog("key_held[65]"), "1 key down A\n3 deactivate\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(6), 0);
    // The window hears of the deactivation after frame 3; from frame 4 every key reads up.
    EXPECT_EQ(Logged(run, 1, 6), (std::vector<int64_t>{1, 2, 3, -1, -2, -3}));
}

// Globals x and y are 1001 and 1002. Frame 4 reads the move to (100, 50), and frame 9 keeps x =
// 500 from outside the picture.
TEST(InputVariablesTest, MouseAndButtonsOutsideThePicture) {
    // The game is 320 x 240: a press at x = 400 is not seen, a release there is.
    GameRun run("global int log[32] = 0\nglobal int x[32] = 0\nglobal int y[32] = 0\n"
                "@SYSTEM_START\nloop\n"
                "  log[frame_count] = key_held[1]\n"
                "  x[frame_count] = mouse_x\n  y[frame_count] = mouse_y\n"
                "  WAIT frames=1\nend\n",
                "1 mouse 400 100\n2 button down left\n3 button up left\n"
                "4 mouse 100 50\n5 button down left\n7 mouse 500 100\n8 button up left\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(9), 0);
    EXPECT_EQ(Logged(run, 1, 9), (std::vector<int64_t>{-1, -2, -3, -4, 1, 2, 3, -1, -2}));
    EXPECT_EQ(run.Integer(1001, 4), 100);
    EXPECT_EQ(run.Integer(1002, 4), 50);
    EXPECT_EQ(run.Integer(1001, 9), 500);
}

// Space goes down on frame 2 while tracking is off, so the counter stays at -1. Tracking returns
// after frame 4's log. Frame 5 then sees a fresh press and reads 1, not a count that includes the
// frozen frames.
TEST(InputSettingsTest, KeyboardTrackingOffFreezesTheCounters) {
    GameRun run("global int log[32] = 0\n@SYSTEM_START\n"
                "INPUT_SETTINGS keyboard=0\nloop\n"
                "  log[frame_count] = key_held[32]\n"
                "  if frame_count == 4\n    INPUT_SETTINGS keyboard=1\n  end\n"
                "  WAIT frames=1\nend\n",
                "2 key down SPACE\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(6), 0);
    // Frame 1 counted before the switch went off; frames 2 to 4 are not counted.
    EXPECT_EQ(Logged(run, 1, 6), (std::vector<int64_t>{-1, -1, -1, -1, 1, 2}));
}

// Timer 2 is stopped over a 5000 ms wait. t[3] - t[0] is the time that wait took on timer 0. After
// timer 2 restarts, its distance behind timer 1 must equal that stopped time. Timer 3 was never
// stopped, so starting it leaves it level with timer 1. 400 frames give room for the six seconds
// of waiting.
TEST(EngineSettingsTest, StoppedTimerFallsBehindByTheStoppedTime) {
    GameRun run("global int t[8] = 0\n@SYSTEM_START\n"
                "t[0] = timer[0]\n"
                "ENGINE_SETTINGS timer2=0\n"
                "t[1] = timer[2]\n"
                "WAIT ms=5000\n"
                "t[2] = timer[2]\n"
                "t[3] = timer[0]\n"
                "ENGINE_SETTINGS timer2=1 timer3=1\n"
                "WAIT ms=1000\n"
                "t[4] = timer[1] - timer[2]\n"
                "t[5] = timer[1] - timer[3]\n"
                "loop\n  WAIT frames=1\nend\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(400), 0);
    const int64_t stopped_ms = run.Integer(1000, 3) - run.Integer(1000, 0);
    EXPECT_GE(stopped_ms, 5000);
    // The upper bound allows one frame period of 16 or 17 ms past five seconds.
    EXPECT_LT(stopped_ms, 5017); // the wait ends on the first frame after 5 seconds
    EXPECT_EQ(run.Integer(1000, 2), run.Integer(1000, 1)); // a stopped timer stands
    EXPECT_EQ(run.Integer(1000, 4), stopped_ms);
    EXPECT_EQ(run.Integer(1000, 5), 0); // starting a running timer changes nothing
}

// Globals are ticks, last_frame, last_ms, frame_gap and ms_gap, read as 1000 to 1004. The window
// is inactive from frame 3 to frame 8. frame_gap is the largest jump in frame_count between
// passes; ms_gap is the largest jump in timer[1].
TEST(EngineSettingsTest, BackgroundRunOffPausesScriptsAndTimers) {
    GameRun run("global int ticks = 0\nglobal int last_frame = 0\nglobal int last_ms = 0\n"
                "global int frame_gap = 0\nglobal int ms_gap = 0\n@SYSTEM_START\n"
                "ENGINE_SETTINGS background_run=0\n"
                "last_frame = frame_count\nlast_ms = timer[1]\n"
                "loop\n  WAIT frames=1\n  ticks += 1\n"
                "  if frame_count - last_frame > frame_gap\n"
                "    frame_gap = frame_count - last_frame\n  end\n"
                "  if timer[1] - last_ms > ms_gap\n    ms_gap = timer[1] - last_ms\n  end\n"
                "  last_frame = frame_count\n  last_ms = timer[1]\nend\n",
                "3 deactivate\n8 activate\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(12), 0);
    EXPECT_EQ(run.Integer(1000), 6); // 11 frames after the first, 5 of them paused
    EXPECT_EQ(run.Integer(1003), 6);
    // A gap of at most 17 ms, one frame period, shows the paused frames add nothing to timer[1].
    EXPECT_LE(run.Integer(1004), 17); // the paused time does not count for the timers
}

// The period is 1000 / fps, so ten frames at 20 per second take 10 x 50 = 500 ms. The first WAIT
// makes t[0] start at a frame boundary under the new rate.
TEST(FrameRateTest, RateSetsThePeriodOfEveryFrame) {
    struct Case {
        const char* name;
        int32_t fps;
        int64_t ms_for_ten_frames;
    };
    const Case cases[] = {
        {"20 per second", 20, 500}, {"25 per second", 25, 400}, {"50 per second", 50, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun run("global int t[2] = 0\n@SYSTEM_START\nFRAME_RATE fps=" + std::to_string(c.fps) +
                    "\nWAIT frames=1\nt[0] = timer[0]\nWAIT frames=10\nt[1] = timer[0]\n"
                    "loop\n  WAIT frames=1\nend\n");
        ASSERT_TRUE(run.compiled) << run.errors;
        EXPECT_EQ(run.Play(14), 0);
        EXPECT_EQ(run.Integer(1000, 1) - run.Integer(1000, 0), c.ms_for_ten_frames);
        EXPECT_EQ(run.engine.timing.pacing.frames_per_second, c.fps);
    }
}

// fps=0 fails the range check: Play returns 2, the code is recorded in last_code, and the rate
// stays 60.
TEST(FrameRateTest, ZeroRateIsRefusedByTheRangeCheck) {
    GameRun run("@SYSTEM_START\nFRAME_RATE fps=0\nloop\n  WAIT frames=1\nend\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(3), 2);
    EXPECT_EQ(run.engine.errors.last_code, 101010u);
    EXPECT_EQ(run.engine.timing.pacing.frames_per_second, 60);
}

// skip=2 has a lowest bit of 0, so frame skipping ends up off.
TEST(FrameRateTest, SkipSwitchKeepsOnlyItsLowestBit) {
    GameRun run("@SYSTEM_START\nFRAME_RATE fps=30 skip=2\nloop\n  WAIT frames=1\nend\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(2), 0);
    EXPECT_EQ(run.engine.timing.pacing.frame_skip & 1, 0);
}

#ifdef VXRUN_PATH

// The same through the vxrun program: the script checks what it read and quits on frame 6;
// a wrong value stops the game with a label error naming the values.
TEST(VxrunInputTest, ScriptedKeysReachTheScripts) {
    test::TempFolder game;
    std::string errors;
    ASSERT_TRUE(test::WriteCompiledGame(
        game,
        {{"main.vxs",
          "global int log[16] = 0\nglobal int crc = 0\n@SYSTEM_START\n"
          "MATH target=crc text=\"abc\" crc32\n"
          "loop\n"
          "  log[frame_count] = key_held[13]\n"
          "  if frame_count == 6\n"
          "    if log[2] == 1 && log[3] == 2 && log[4] == 3 && log[5] == -1 && log[6] == -2 "
          "&& crc == 891568578\n"
          "      QUIT\n"
          "    end\n"
          "    goto (\"wrong_\" + text(log[2]) + \"_\" + text(log[3]) + \"_\" + text(log[4]) + "
          "\"_\" + text(log[5]) + \"_\" + text(log[6]) + \"_\" + text(crc))\n"
          "  end\n"
          "  WAIT frames=1\n"
          "end\n"}},
        test::SmallGameConfig(), &errors))
        << errors;
    // --frames 30 is only a limit. A zero exit together with "ended after 6 frames" in the log
    // shows the script's QUIT branch ended the run.
    const std::string input = "2 key down RETURN\n5 key up RETURN\n";
    game.Write("input.txt", std::vector<uint8_t>(input.begin(), input.end()));
    const std::string log = game.str() + "/run.log";
    test::ProcessResult run =
        test::RunProcess(VXRUN_PATH, {"--headless", "--frames", "30", "--input",
                                      game.str() + "/input.txt", "--log", log, game.str()});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::vector<uint8_t> bytes = test::ReadWholeFile(log);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("ended after 6 frames"),
              std::string::npos);
}

#endif

} // namespace
} // namespace vx
