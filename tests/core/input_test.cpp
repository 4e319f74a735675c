// Key counters, mouse keys and scripted input through the engine's polling.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "display/window_events.h"
#include "platform/headless/headless_platform.h"
#include "support/game_folder.h"
#include "support/script_project.h"

namespace vx {
namespace {

using platform::headless::HeadlessPlatform;
using platform::headless::InputAction;
using platform::headless::ParseInputScript;

// Traced: the first up frame gives -1. Going down from up gives 1, and each further held frame
// adds 1. Going up from down gives -1, and each further released frame subtracts 1. presses counts
// up-to-down changes, here 2. The tracked keyboard set has 117 keys.
TEST(KeyCounterTest, Transitions) {
    KeyRecord key;
    std::vector<int64_t> counters;
    for (bool down : {false, true, true, true, false, false, true}) {
        AdvanceKey(key, down);
        counters.push_back(key.counter);
    }
    EXPECT_EQ(counters, (std::vector<int64_t>{-1, 1, 2, 3, -1, -2, 1}));
    EXPECT_EQ(key.presses, 2);
    EXPECT_EQ(TrackedKeyboardKeys().size(), 117u);
}

// A started headless engine whose input comes from a script; frames run one at a time.
struct InputHarness {
    // Writes an idle game into the temporary folder. It then parses the input script, whose lines
    // are a frame number and an action, and hands the actions to the headless input. Startup must
    // reach Continue before any Frame call.
    explicit InputHarness(const std::string& script) : engine(host.platform) {
        host.desktop.quiet = true;
        test::WriteIdleGame(folder, test::SmallGameConfig());
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
        std::vector<InputAction> actions;
        std::string error;
        EXPECT_TRUE(ParseInputScript(script, actions, error)) << error;
        host.input.SetScript(std::move(actions));
        EXPECT_EQ(RunStartup(engine), StepResult::Continue);
    }
    // Shutdown runs in the destructor, so the engine is shut down even when an ASSERT returns from
    // the test early.
    ~InputHarness() { Shutdown(engine); }
    // Polls, pumps events and runs one frame, as the main loop does.
    void Frame() {
        // BeforeFrame is given the number of the frame about to run, so a script line numbered N
        // takes effect on frame N.
        host.input.BeforeFrame(engine.state.frame_counter + 1);
        HostEvent event;
        // Window events are pumped before PollInput, so a deactivation or mouse move queued for
        // this frame is already known when the keys are polled.
        while (host.presenter.PollEvent(event)) {
            HandleHostEvent(engine, event);
        }
        PollInput(engine);
        FrameStep(engine);
    }
    int64_t Counter(int32_t key) const { return engine.input.keys[key].counter; }

    test::TempFolder folder;
    HeadlessPlatform host;
    Engine engine;
};

// RETURN is held from frame 2 to frame 4 and released on frame 5. Key 0 reads the same values
// because RETURN is the only key held.
TEST(InputPollingTest, HeldKeyCountsUpAndReleaseCountsDown) {
    InputHarness h("2 key down RETURN\n5 key up RETURN\n");
    std::vector<int64_t> enter;
    std::vector<int64_t> any;
    for (int frame = 1; frame <= 6; ++frame) {
        h.Frame();
        enter.push_back(h.Counter(13));
        any.push_back(h.Counter(0));
    }
    EXPECT_EQ(enter, (std::vector<int64_t>{-1, 1, 2, 3, -1, -2}));
    EXPECT_EQ(any, enter); // key 0 follows the only key held
    EXPECT_EQ(h.engine.input.keys[13].presses, 1);
    EXPECT_EQ(h.engine.input_events.last_key, 13);
}

// A is held from frame 1. Deactivation on frame 3 makes it read as released, so frame 3 gives -1
// and frame 4 gives -2.
TEST(InputPollingTest, InactiveWindowReleasesHeldKeys) {
    InputHarness h("1 key down A\n3 deactivate\n");
    for (int frame = 1; frame <= 4; ++frame) {
        h.Frame();
    }
    EXPECT_EQ(h.Counter('A'), -2);
}

// Key 1 is the left button. A press outside the 320 x 240 picture is ignored, so frames 1 to 4
// keep counting up (-1 to -4). The press inside on frame 5 gives 1. The release outside on frame 8
// is taken, giving -1.
TEST(InputPollingTest, MouseButtonOutsideThePictureIsNotSeenButReleaseIs) {
    // The small game is 320 x 240.
    InputHarness h("1 mouse 400 100\n"
                   "2 button down left\n" // pressed outside: not seen
                   "3 button up left\n"
                   "4 mouse 100 100\n"
                   "5 button down left\n" // pressed inside: seen
                   "7 mouse 500 100\n"
                   "8 button up left\n" // released outside: seen
                   "9 wheel -120\n");
    std::vector<int64_t> left;
    for (int frame = 1; frame <= 9; ++frame) {
        h.Frame();
        left.push_back(h.Counter(1));
    }
    EXPECT_EQ(left, (std::vector<int64_t>{-1, -2, -3, -4, 1, 2, 3, -1, -2}));
    // The pointer position is still recorded outside the picture, with mouse_outside_game set.
    EXPECT_EQ(h.engine.windows[0].mouse_x, 500);
    EXPECT_TRUE(h.engine.windows[0].mouse_outside_game);
}

// Wheel forward, wheel backward and movement are keys 5, 6 and 7. Each reads as down only on the
// frame of its event: forward and movement on frame 2, backward on frame 4.
TEST(InputPollingTest, WheelAndMoveLastOneFrame) {
    InputHarness h("2 mouse 10 10\n2 wheel 120\n4 wheel -240\n");
    std::vector<int64_t> forward;
    std::vector<int64_t> backward;
    std::vector<int64_t> moved;
    for (int frame = 1; frame <= 5; ++frame) {
        h.Frame();
        forward.push_back(h.Counter(5));
        backward.push_back(h.Counter(6));
        moved.push_back(h.Counter(7));
    }
    EXPECT_EQ(forward, (std::vector<int64_t>{-1, 1, -1, -2, -3}));
    EXPECT_EQ(backward, (std::vector<int64_t>{-1, -2, -3, 1, -1}));
    EXPECT_EQ(moved, (std::vector<int64_t>{-1, 1, -1, -2, -3}));
    EXPECT_EQ(h.engine.windows[0].mouse_x, 10);
}

// Each joystick owns kJoystickKeySpan keys starting at kJoystickKeyBase; joystick 1's keys start
// one span higher. The script gives joystick 1 x = 0 with button bits 5 (buttons 0 and 2) on frame
// 2, then y = 65535 with no buttons on frame 3. Naming joystick 1 makes two joysticks present.
TEST(InputPollingTest, JoystickDirectionsAndButtons) {
    InputHarness h("2 joystick 1 0 32767 5\n3 joystick 1 32767 65535 0\n");
    h.Frame();
    h.Frame();
    const int32_t base = kJoystickKeyBase + kJoystickKeySpan; // joystick 1
    EXPECT_EQ(h.engine.input.joystick_count, 2);
    EXPECT_EQ(h.Counter(base + 2), 1); // left
    EXPECT_EQ(h.Counter(base + 4), 1); // button 0
    EXPECT_EQ(h.Counter(base + 5), -2);
    EXPECT_EQ(h.Counter(base + 6), 1); // button 2
    h.Frame();
    EXPECT_EQ(h.Counter(base + 2), -1);
    EXPECT_EQ(h.Counter(base + 1), 1); // down
}

// The drop on frame 3 replaces the earlier list instead of adding to it.
TEST(InputPollingTest, DroppedFilesReplaceTheEarlierDrop) {
    InputHarness h("1 drop /a.png /b.png\n3 drop /c.png\n");
    h.Frame();
    ASSERT_EQ(h.engine.input_events.dropped_files.size(), 2u);
    EXPECT_EQ(h.engine.input_events.dropped_files[1].bytes, "/b.png");
    h.Frame();
    h.Frame();
    ASSERT_EQ(h.engine.input_events.dropped_files.size(), 1u);
    EXPECT_EQ(h.engine.input_events.dropped_files[0].bytes, "/c.png");
}

} // namespace
} // namespace vx
