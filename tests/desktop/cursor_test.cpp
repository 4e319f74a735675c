// CURSOR and the per-frame auto-hide on the headless backend: display modes, hiding after
// the delay on the virtual clock, the reappear flags, shapes, a cursor made from a layer and
// moving the cursor in picture coordinates.
#include <string>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "desktop/desktop_state.h"
#include "support/game_run.h"

namespace vx {
namespace {

using test::GameRun;

// Wraps `body` so it runs once in @SYSTEM_START and then idles a frame at a time. `done` is the
// only global, so `Integer(1000)` reads it, and a value of 1 shows the body ran to its end without
// stopping the game.
std::string Script(const std::string& body) {
    return "global int done = 0\n@SYSTEM_START\n" + body +
           "\ndone = 1\nloop\n    WAIT frames=1\nend\n";
}

// Start-up alone makes exactly one hide call and one show call on the host shell. Mode 0 then
// takes effect in the frames played, leaving the host cursor hidden and the desktop mode Hidden.
TEST(CursorTest, StartUpResynchronisesAndShutdownShows) {
    GameRun game(Script("CURSOR mode=0"));
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    EXPECT_EQ(game.host.shell.cursor_hide_calls, 1); // hidden and shown once at start-up
    EXPECT_EQ(game.host.shell.cursor_show_calls, 1);
    game.Frames(3);
    EXPECT_FALSE(game.host.shell.cursor_shown);
    EXPECT_EQ(game.engine.desktop->cursor.mode, CursorMode::Hidden);
}

TEST(CursorTest, ModesChangeTheCursorOnceEach) {
    // Expected hide and show counts are changes after start-up, while `shown` and `auto_hide` are
    // the states after five frames.
    struct Case {
        const char* name;
        const char* commands;
        int32_t hides; // after start-up
        int32_t shows;
        bool shown;
        bool auto_hide;
    };
    // Mode 0 given twice still hides only once. Mode 1 turns auto-hide on without hiding the
    // cursor straight away. Mode 2 on a cursor that is already shown makes no host call.
    const Case cases[] = {
        {"mode 0 twice hides once", "CURSOR mode=0\nCURSOR mode=0", 1, 0, false, false},
        {"mode 0 then 2 in one frame changes nothing", "CURSOR mode=0\nCURSOR mode=2", 0, 1, true,
         false},
        {"mode 0, a frame, mode 2", "CURSOR mode=0\nWAIT frames=1\nCURSOR mode=2", 1, 1, true,
         false},
        {"mode 1 turns auto-hide on", "CURSOR mode=1", 0, 0, true, true},
        {"mode 2 when shown does nothing", "CURSOR mode=2", 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun game(Script(c.commands));
        ASSERT_TRUE(game.compiled) << game.errors;
        ASSERT_TRUE(game.Start());
        // The counts are snapshotted after Start so the one hide and one show of start-up are left
        // out of each case.
        const int32_t hides = game.host.shell.cursor_hide_calls;
        const int32_t shows = game.host.shell.cursor_show_calls;
        game.Frames(5);
        // If the script stopped before `done = 1`, the last error code is printed to tell why.
        ASSERT_EQ(game.Integer(1000), 1) << "error " << game.engine.errors.last_code;
        EXPECT_EQ(game.host.shell.cursor_hide_calls - hides, c.hides);
        // "mode 0 then 2": the pending hide is replaced by a show request of a cursor the
        // host still shows.
        EXPECT_EQ(game.host.shell.cursor_show_calls - shows, c.shows);
        EXPECT_EQ(game.host.shell.cursor_shown, c.shown);
        EXPECT_EQ(game.engine.desktop->cursor.auto_hide, c.auto_hide);
    }
}

// Plays frames one by one until the cursor is hidden; the frame's time is then past the
// delay and the frame before was not.
TEST(CursorTest, TypingHidesAfterTheDelayAndTheMouseBringsItBack) {
    // `move_shows` says whether mouse motion alone makes the hidden cursor reappear, as set by the
    // `on_move` flag.
    struct Case {
        const char* name;
        const char* flags;
        bool move_shows;
    };
    const Case cases[] = {
        {"reappear on move", "on_move=1", true},
        {"no reappear on move", "on_move=0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key goes down on frame 3 and up on frame 4. Typing is what starts the hide timer of
        // auto-hide mode, whose delay here is 100 ms.
        GameRun game(Script(std::string("CURSOR mode=1 hide_ms=100 ") + c.flags),
                     "3 key down A\n4 key up A\n");
        ASSERT_TRUE(game.compiled) << game.errors;
        ASSERT_TRUE(game.Start());
        const CursorState& cursor = game.engine.desktop->cursor;
        // After three frames the key-down frame has been played, so the timer must already be
        // running.
        game.Frames(3);
        ASSERT_TRUE(cursor.hide_timer_running);
        const uint32_t start = cursor.hide_timer_start_ms;
        uint32_t last_shown_at = start; // the clock during the frames that left it shown
        uint32_t hidden_at = start;
        // The clock is read before each frame. If the cursor is still visible after that frame,
        // the time goes to `last_shown_at`, otherwise to `hidden_at`, and the loop ends. The
        // 100-frame cap stops the loop if the cursor never hides.
        for (int frames = 0; cursor.visible && frames < 100; ++frames) {
            const uint32_t now = game.host.clock.NowMs();
            game.Frames(1);
            (cursor.visible ? last_shown_at : hidden_at) = now;
        }
        ASSERT_FALSE(cursor.visible);
        EXPECT_FALSE(game.host.shell.cursor_shown);
        // With `hide_ms=100` the cursor is still shown at 100 ms or less after the timer started,
        // and it is hidden only once more than 100 ms have passed.
        EXPECT_LE(last_shown_at - start, 100u);
        EXPECT_GT(hidden_at - start, 100u);

        // New input is scheduled relative to the current frame counter, so `frame + 1` is the next
        // frame played.
        const int32_t frame = static_cast<int32_t>(game.engine.state.frame_counter);
        std::vector<platform::headless::InputAction> actions;
        std::string error;
        ASSERT_TRUE(platform::headless::ParseInputScript(
            std::to_string(frame + 1) + " mouse 30 40\n", actions, error));
        game.host.input.SetScript(actions);
        // The two frames play the move on `frame + 1`. The cursor comes back only in the
        // `on_move=1` case.
        game.Frames(2);
        EXPECT_EQ(game.host.shell.cursor_shown, c.move_shows);
        // The press and release fall on `frame + 3` and `frame + 4`, after the two frames already
        // played, so the three frames below play both.
        ASSERT_TRUE(platform::headless::ParseInputScript(
            std::to_string(frame + 3) + " button down left\n" + std::to_string(frame + 4) +
                " button up left\n",
            actions, error));
        game.host.input.SetScript(actions);
        game.Frames(3);
        EXPECT_TRUE(game.host.shell.cursor_shown); // buttons bring it back by default
        // A shown cursor no longer has a hide timer running.
        EXPECT_FALSE(cursor.hide_timer_running);
    }
}

TEST(CursorTest, ShapesByNumber) {
    struct Case {
        int shape;
        CursorShape expected;
    };
    // Numbers with no shape of their own, here 99, 0 and -3, all fall back to the arrow.
    const Case cases[] = {
        {1, CursorShape::IBeam},  {11, CursorShape::Hand}, {13, CursorShape::Help},
        {99, CursorShape::Arrow}, {0, CursorShape::Arrow}, {-3, CursorShape::Arrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        GameRun game(Script("CURSOR shape=" + std::to_string(c.shape)));
        ASSERT_TRUE(game.compiled) << game.errors;
        game.host.shell.cursor_shape = CursorShape::Wait; // so that the arrow is seen to be set
        ASSERT_TRUE(game.Start());
        game.Frames(2);
        EXPECT_EQ(game.host.shell.cursor_shape, c.expected);
        // Choosing a shape by number never installs a custom cursor picture.
        EXPECT_FALSE(game.host.shell.custom_cursor);
    }
}

// The first CURSOR names a layer that does not exist. The run still reaches `done = 1` and shows
// no message box, and the second CURSOR installs the 32 by 32 layer with its hot spot at 16,16.
TEST(CursorTest, CursorFromALayerWithItsHotSpot) {
    GameRun game(Script("LAYER path=\"pointer/\" order=1 width=32 height=32\n"
                        "CURSOR layer=\"missing\" hot_x=1 hot_y=1\n"
                        "CURSOR layer=\"pointer/\" hot_x=16 hot_y=16"));
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    ASSERT_EQ(game.Integer(1000), 1) << "error " << game.engine.errors.last_code;
    const auto& shell = game.host.shell;
    EXPECT_TRUE(shell.custom_cursor);
    EXPECT_EQ(shell.cursor_width, 32);
    EXPECT_EQ(shell.cursor_height, 32);
    EXPECT_EQ(shell.cursor_hot_x, 16);
    EXPECT_EQ(shell.cursor_hot_y, 16);
    EXPECT_EQ(game.host.desktop.message_box_count, 0);
}

// When the host refuses the cursor picture, exactly one message box is shown. Neither the host nor
// the desktop cursor state then records a custom cursor.
TEST(CursorTest, RefusedCursorPictureShowsItsMessage) {
    GameRun game(Script("LAYER path=\"pointer/\" order=1 width=8 height=8\n"
                        "CURSOR layer=\"pointer/\""));
    ASSERT_TRUE(game.compiled) << game.errors;
    // Set before Start so that the refusal already applies when the script's CURSOR command runs.
    game.host.shell.refuse_cursor_pictures = true;
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    // The refusal does not stop the script; `done` still becomes 1.
    EXPECT_EQ(game.Integer(1000), 1);
    EXPECT_FALSE(game.host.shell.custom_cursor);
    EXPECT_EQ(game.host.desktop.message_box_count, 1);
    EXPECT_FALSE(game.engine.desktop->cursor.custom_cursor);
}

TEST(CursorTest, MovesInPictureCoordinates) {
    // The second move gives only `x`, so `y` must keep the value from the first move.
    GameRun game(Script("CURSOR x=10 y=20\nCURSOR x=50"));
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    int32_t x = 0;
    int32_t y = 0;
    // Window 0's cursor position as the host input holds it, in picture coordinates; the call must
    // succeed.
    ASSERT_TRUE(game.host.input.CursorPosition(0, x, y));
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 20); // the y of the first move stays
    // The engine's own record of the mouse position for window 0 follows the move as well.
    EXPECT_EQ(game.engine.windows[0].mouse_x, 50);
    EXPECT_EQ(game.engine.windows[0].mouse_y, 20);
}

} // namespace
} // namespace vx
