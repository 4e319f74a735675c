// TRAY_ICON with and without a tray on the host, and the Flash window commands' stand-in.
#include <string>

#include <gtest/gtest.h>

#include "desktop/menus.h"
#include "support/game_run.h"

namespace vx {
namespace {

using test::GameRun;

// An endless loop that waits one frame per pass, so the game stays running after its start lines
// instead of reaching the end of the script.
constexpr const char* kIdle = "@idle\nloop\nWAIT frames=1\nend\n";

// The globals come before the start label, and the start lines jump to @idle. For example,
// Game("", "X\n") gives "@SYSTEM_START\nX\ngoto @idle\n@idle\nloop\nWAIT frames=1\nend\n".
std::string Game(const std::string& globals, const std::string& start) {
    return globals + "@SYSTEM_START\n" + start + "goto @idle\n" + kIdle;
}

// The parent entry "tray/" holds two items, with ids 41 and 42. The click test expects choosing
// "quit" to deliver 42 and choosing 41 to deliver 41.
constexpr const char* kTrayMenu = "MENU_ITEM path=\"tray/\" text=\"tray\" order=1\n"
                                  "MENU_ITEM path=\"tray/show\" text=\"Show\" order=1 id=41\n"
                                  "MENU_ITEM path=\"tray/quit\" text=\"Quit\" order=2 id=42\n";

// In every case the host's tray_shows equals adds plus modifies. The first case has 1 + 1 = 2, the
// third has 2 + 0 = 2 and the fourth has 1 + 0 = 1. An add and a modify therefore both put the
// icon on the host again.
TEST(TrayIconTest, CallsAddUpdateAndRemoveTheIcon) {
    struct Case {
        const char* name;
        const char* lines;
        bool installed;
        int32_t adds;
        int32_t modifies;
        int32_t host_shows;
        int32_t host_removals;
        const char* host_tip;
    };
    // In "missing layer", the command naming an unknown layer is dropped whole, mode=0 and tip B
    // included, so the next mode=1 counts as a modify and the tip stays "A". A command with only
    // menu= or only tip= neither adds nor modifies.
    const Case cases[] = {
        {"add then modify", "TRAY_ICON mode=1 tip=\"A\"\nTRAY_ICON mode=1\n", true, 1, 1, 2, 0,
         "A"},
        {"remove when none", "TRAY_ICON mode=0\n", false, 0, 0, 0, 0, ""},
        {"tip stays after removal",
         "TRAY_ICON mode=1 tip=\"Game\"\nTRAY_ICON mode=2\nTRAY_ICON mode=1\n", true, 2, 0, 2, 1,
         "Game"},
        {"no mode changes only the tip", "TRAY_ICON tip=\"T\"\nTRAY_ICON mode=1\n", true, 1, 0, 1,
         0, "T"},
        {"missing layer changes nothing",
         "TRAY_ICON mode=1 tip=\"A\"\nTRAY_ICON mode=0 tip=\"B\" layer=\"nothing\"\n"
         "TRAY_ICON mode=1\n",
         true, 1, 1, 2, 0, "A"},
        {"menu only leaves the icon", "TRAY_ICON mode=1 tip=\"A\"\nTRAY_ICON menu=\"tray/\"\n",
         true, 1, 0, 1, 0, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The menu lines come before the case's lines, so the "tray/" entries exist by the time
        // TRAY_ICON runs.
        GameRun run(Game("", std::string(kTrayMenu) + c.lines));
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        // The start lines all run before the first WAIT in @idle, so one frame shows their whole
        // effect.
        run.Frames(1);
        ASSERT_FALSE(run.engine.state.halt);
        const TrayState& tray = run.engine.menus->tray;
        EXPECT_EQ(tray.installed, c.installed);
        EXPECT_EQ(tray.add_calls, c.adds);
        EXPECT_EQ(tray.modify_calls, c.modifies);
        EXPECT_EQ(run.host.menu_host.tray_shows, c.host_shows);
        EXPECT_EQ(run.host.menu_host.tray_removals, c.host_removals);
        // The host's shown flag must follow the engine's installed flag, including after a
        // removal.
        EXPECT_EQ(run.host.menu_host.tray_shown, c.installed);
        EXPECT_EQ(run.host.menu_host.tray.tip_utf8, c.host_tip);
    }
}

// A 16-by-16 layer gives 16 * 16 * 4 = 1024 icon bytes on both the engine and host sides. A
// 32-pixel layer gives one message box and no custom icon, yet the icon is still installed.
TEST(TrayIconTest, IconComesFromA16By16Layer) {
    struct Case {
        int32_t size;
        std::size_t icon_bytes;
        int32_t messages;
    };
    const Case cases[] = {{16, 16 * 16 * 4, 0}, {32, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string size = std::to_string(c.size);
        GameRun run(Game("", "LAYER path=\"icon/\" order=1 width=" + size + " height=" + size +
                                 "\nTRAY_ICON mode=1 layer=\"icon/\"\n"));
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        run.Frames(1);
        ASSERT_FALSE(run.engine.state.halt);
        EXPECT_EQ(run.host.desktop.message_box_count, c.messages);
        EXPECT_EQ(run.engine.menus->tray.custom_icon.size(), c.icon_bytes);
        EXPECT_EQ(run.host.menu_host.tray.icon_bgra.size(), c.icon_bytes);
        EXPECT_TRUE(run.engine.menus->tray.installed); // the game's own icon otherwise
    }
}

// The host reports no tray, yet the engine still counts one add and one modify and logs the
// absence once. The host never shows anything, and the menu items under "tray/" are still
// registered.
TEST(TrayIconTest, WithoutATrayTheStateIsKeptAndNothingIsShown) {
    GameRun run(Game("", std::string(kTrayMenu) +
                             "TRAY_ICON mode=1 tip=\"A\" menu=\"tray/\"\nTRAY_ICON mode=1\n"));
    // This is set before Start, so the very first TRAY_ICON already finds no tray.
    run.host.menu_host.tray_available = false;
    ASSERT_TRUE(run.compiled) << run.errors;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    const TrayState& tray = run.engine.menus->tray;
    EXPECT_TRUE(tray.installed);
    EXPECT_EQ(tray.add_calls, 1);
    EXPECT_EQ(tray.modify_calls, 1);
    EXPECT_TRUE(tray.unavailable_logged);
    EXPECT_EQ(run.host.menu_host.tray_shows, 0);
    EXPECT_EQ(run.engine.menus->sets[kTrayMenuSet].menus[1].items.size(), 2u);
}

// Right and double clicks open the popup, and a choice there reaches menu_command. Cancel leaves
// 0, while a left click opens nothing, so "choose quit" finds no item and the script's -1 stays.
// Each case raises the window once.
TEST(TrayIconTest, ClicksOpenTheTrayPopupAndChoicesReachTheScripts) {
    struct Case {
        const char* input;
        int64_t seen;
        int32_t raises;
    };
    const Case cases[] = {
        {"3 tray right\n5 menu choose quit\n", 42, 1},
        {"3 tray double\n5 menu choose 41\n", 41, 1},
        {"3 tray right\n5 menu cancel\n", 0, 1},
        {"3 tray left\n5 menu choose quit\n", -1, 1}, // no popup: no bar holds "quit"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The script sets menu_command to -1 after installing the icon, then copies it into seen
        // on every frame. This way a choice, a cancel and no popup all read differently.
        GameRun run(
            Game("global int seen = 0\n", std::string(kTrayMenu) +
                                              "TRAY_ICON mode=1 menu=\"tray/\"\nmenu_command = -1\n"
                                              "loop\nseen = menu_command\nWAIT frames=1\nend\n"),
            c.input);
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        // Seven frames are enough to cover the input lines marked 3 and 5.
        run.Frames(7);
        EXPECT_EQ(run.Integer(1000), c.seen);
        EXPECT_EQ(run.host.presenter.raise_count, c.raises);
        // The popup loop must be closed again, whether by a choice, by a cancel or by never
        // opening.
        EXPECT_FALSE(MenuLoopActive(run.engine));
    }
}

// No Flash player exists, so the commands only keep a record. Relative offsets start from 0, so
// y-=3 gives -3, and a file-only command resets the rectangle (x 7 becomes 0). The file name
// matches case-insensitively, since Movie/OP.swf finds movie/op.swf. Any number of plays shows one
// message box.
TEST(FlashTest, CommandsKeepTheirStateAndQueriesAnswerWithoutAControl) {
    struct Case {
        const char* lines;
        const char* query; // FLASH_GET selectors
        int64_t expected;
        int32_t messages;
    };
    const Case cases[] = {
        // A file alone places the player over the whole picture; nothing plays.
        {"FLASH file=\"Movie/OP.swf\"", "width", 320, 0},
        {"FLASH file=\"movie/op.swf\"", "height", 240, 0},
        {"FLASH file=\"movie/op.swf\" play=2 x=10", "x", 10, 0},
        {"FLASH x=10\nFLASH x+=5 y-=3", "x", 15, 0},
        {"FLASH x=10\nFLASH x+=5 y-=3", "y", -3, 0},
        {"FLASH file=\"movie/op.swf\" x=7\nFLASH file=\"movie/op.swf\"", "x", 0, 0},
        // Playing shows once that no player exists; queries answer as for no control.
        {"FLASH file=\"movie/op.swf\" play=1 user=77", "user", 77, 1},
        {"FLASH file=\"movie/op.swf\" play=1 user=77", "playing", 0, 1},
        {"FLASH file=\"movie/op.swf\" play=1 user=77", "frames", 0, 1},
        {"FLASH file=\"movie/op.swf\" play=1 user=77", "frame", 0, 1},
        {"FLASH file=\"movie/op.swf\" play=1 user=77", "velomma", 0, 1},
        {"FLASH play=1 user=5\nFLASH play=1 user=6", "user", 6, 1},
        // A new file clears "active": the user value then reads 0.
        {"FLASH file=\"movie/op.swf\" play=1 user=77\nFLASH file=\"movie/op.swf\"", "user", 0, 1},
        // Closing keeps the rectangle and forgets the rest.
        {"FLASH file=\"movie/op.swf\" play=1 user=77 x=9\nFLASH_CLOSE", "x", 9, 1},
        {"FLASH file=\"movie/op.swf\" play=1 user=77 x=9\nFLASH_CLOSE", "user", 0, 1},
        // The lower selector wins.
        {"FLASH x=4 play=1 user=3", "frame x", 4, 1},
        {"FLASH x=4 play=1 user=3", "frames user", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + " / " + c.query);
        // The answer starts at -99, so a FLASH_GET that wrote nothing could not pass for an
        // expected 0.
        GameRun run(Game("global int answer = -99\n",
                         std::string(c.lines) + "\nFLASH_GET target=answer " + c.query + "\n"));
        ASSERT_TRUE(run.compiled) << run.errors;
        // The movie only has to exist. It is written after compiling and before play, because a
        // missing movie stops the game, as the last test shows.
        run.folder.Write("movie/op.swf", {'F', 'W', 'S'});
        // Play returns 0 here, against 2 when the movie is missing below.
        EXPECT_EQ(run.Play(2), 0);
        EXPECT_EQ(run.Integer(1000), c.expected);
        EXPECT_EQ(run.host.desktop.message_box_count, c.messages);
    }
}

// The stored file name is lower-cased and uses a backslash separator. Playing sets window and
// active with no control, and marks the missing-player notice as shown.
TEST(FlashTest, StateOfTheRecordAfterCommands) {
    GameRun run(Game("", "FLASH file=\"Movie/OP.swf\" play=1 user=77\n"));
    ASSERT_TRUE(run.compiled) << run.errors;
    run.folder.Write("movie/op.swf", {'F', 'W', 'S'});
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    const FlashState& flash = run.engine.menus->flash;
    EXPECT_EQ(flash.file_name, "movie\\op.swf");
    EXPECT_TRUE(flash.window);
    EXPECT_TRUE(flash.active);
    EXPECT_EQ(flash.control_count, 0);
    EXPECT_TRUE(flash.unavailable_shown);
}

// The game stops on the FLASH line with error 104060, so `after` stays 0. The rectangle's x is
// nonetheless already stored as 3 before the file check fails.
TEST(FlashTest, AMissingMovieStopsTheGame) {
    GameRun run(Game("global int after = 0\n", "FLASH file=\"none.swf\" x=3\nafter = 1\n"));
    ASSERT_TRUE(run.compiled) << run.errors;
    // The error report goes to stderr, so stderr is captured to search it for the code.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Play(2), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error 104060"), std::string::npos);
    EXPECT_EQ(run.Integer(1000), 0);
    EXPECT_EQ(run.engine.menus->flash.x, 3);
}

} // namespace
} // namespace vx
