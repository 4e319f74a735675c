// WINDOW, WINDOW_HIDE and WINDOW_GET from compiled scripts, run through the real main loop
// of a headless engine with scripted window events.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "layers/layer_tree.h"
#include "platform/headless/headless_platform.h"
#include "support/game_folder.h"
#include "support/script_game.h"

namespace vx {
namespace {

using platform::headless::HeadlessPlatform;

// Script variables are numbered from 1000 in the order they are declared.
constexpr uint32_t kFirstVariable = 1000;

// A compiled game played in process: start-up, the main loop for a number of frames with
// scripted input, then the variables and the headless windows are there to read.
class ScriptedGame {
public:
    // host is declared before engine, so engine's initialiser can take host.platform. m_config is
    // held until Run writes the compiled game.
    explicit ScriptedGame(EngineConfig config = WindowGameConfig()) : m_config(config) {
        host.desktop.quiet = true;
    }
    ~ScriptedGame() { Shutdown(engine); }

    // Static so a test can change a copy before building the game, as the hit-layer test does with
    // framed.
    static EngineConfig WindowGameConfig() {
        EngineConfig config = test::SmallGameConfig();
        config.game_width = 640;
        config.game_height = 480;
        return config;
    }

    // Compiles the script, starts the engine, lets `prepare` touch it (layers the scripts
    // cannot make yet), then runs `frames` frames or until the game ends.
    void Run(const std::string& script, uint64_t frames, const std::string& input = "",
             const std::function<void(Engine&)>& prepare = {}) {
        std::string errors;
        // ASSERT in a void helper returns from Run only. After a compile or input failure the test
        // body still goes on to its checks, which then fail.
        ASSERT_TRUE(test::WriteCompiledGame(folder, {{"main.vxs", script}}, m_config, &errors))
            << errors;
        std::vector<platform::headless::InputAction> actions;
        ASSERT_TRUE(platform::headless::ParseInputScript(input, actions, errors)) << errors;
        host.input.SetScript(std::move(actions));
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
        // Start-up runs before prepare, and the script's commands, which run inside RunMainLoop,
        // come after prepare. Layers added by prepare therefore already exist when a WINDOW
        // command names them as root or hit.
        ASSERT_EQ(RunStartup(engine), StepResult::Continue);
        if (prepare) {
            prepare(engine);
        }
        // The hook keeps the loop running while frame_counter is below frames. A game that runs
        // through stops with the counter equal to frames; one whose close ends it stops below, as
        // the close-button cases check.
        engine.frame_hook = [frames](Engine& e) { return e.state.frame_counter < frames; };
        RunMainLoop(engine);
    }

    int64_t Int(uint32_t variable, int64_t index = 0) const {
        // Looks a variable up by its declaration index plus kFirstVariable, and index selects an
        // element of an array variable, such as the recorder's per-frame arrays. at() throws on a
        // wrong index instead of reading a neighbour.
        const VariableRecord& record = engine.variables.records.at(kFirstVariable + variable);
        return record.integers.at(static_cast<std::size_t>(index));
    }
    // Reads element 0 of a float variable. Text does the same for text variables.
    double Real(uint32_t variable) const {
        return engine.variables.records.at(kFirstVariable + variable).floats.at(0);
    }
    std::string Text(uint32_t variable) const {
        return engine.variables.records.at(kFirstVariable + variable).texts.at(0);
    }
    const platform::headless::HeadlessWindow& Host(int32_t slot) const {
        return host.presenter.Window(slot);
    }

    test::TempFolder folder;
    HeadlessPlatform host;
    Engine engine{host.platform};

private:
    EngineConfig m_config;
};

// A group layer with one opaque leaf filled with a colour: what a script's LAYER commands
// would make.
void AddFilledGroup(Engine& engine, const std::string& group, int32_t width, int32_t height,
                    int64_t order_key, uint8_t b, uint8_t g, uint8_t r) {
    // The group is made first so that the leaf path group + "/fill" has a parent to go under.
    ASSERT_NE(CreateGroupLayer(engine, group, width, height, order_key), nullptr);
    NamedNode* leaf = CreateLayerNode(engine, engine.layers.tree.root, group + "/fill", false, 1);
    ASSERT_NE(leaf, nullptr);
    LayerRecord* record = AttachNewRecord(*leaf);
    ASSERT_TRUE(AllocPixels(engine, record->picture, width, height, nullptr));
    // Pixels are four bytes in blue, green, red, alpha order, as the pixel checks below read them;
    // alpha 255 makes the fill opaque. The i + 3 bound keeps a trailing partial pixel from being
    // written.
    for (std::size_t i = 0; i + 3 < record->picture.bytes.size(); i += 4) {
        record->picture.bytes[i] = b;
        record->picture.bytes[i + 1] = g;
        record->picture.bytes[i + 2] = r;
        record->picture.bytes[i + 3] = 255;
    }
    // Marks the leaf for redraw so the new pixels reach the next presented picture.
    InvalidateWholeChain(*leaf);
}

const uint8_t* PixelAt(const PixelBuffer& picture, int32_t x, int32_t y) {
    // Rows are packed four bytes per pixel with no padding. For example, (63, 31) in a 64-wide
    // picture starts at (31 * 64 + 63) * 4 = 8188.
    return picture.bytes.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
}

TEST(WindowScriptTest, SubWindowPropertiesReadBack) {
    ScriptedGame game;
    // Variables 0 to 15, in declaration order, are what Int, Real and Text read below. Each starts
    // at a value no WINDOW_GET would give, so an untouched variable shows up.
    game.Run(R"(
global int open1 = -1
global int width = -1
global int height = -1
global int x = -1
global int y = -1
global int alpha = -1
global int shown = -1
global text title = "?"
global int open2 = -1
global float open_real = -1.0
global text width_text = "?"
global text closed_text = "x"
global float closed_real = -1.0
global int title_into_int = 7
global int client_width = -1
global int can_close = 0
@SYSTEM_START
WINDOW window=1 title="Sub" width=320 height=200 x=40 y=30 alpha=128 close_mode=3
WINDOW_GET window=1 target=open1 open
WINDOW_GET window=1 target=width width
WINDOW_GET window=1 target=height height
WINDOW_GET window=1 target=x x
WINDOW_GET window=1 target=y y
WINDOW_GET window=1 target=alpha alpha
WINDOW_GET window=1 target=shown shown
WINDOW_GET window=1 target=title title
WINDOW_GET window=2 target=open2 open
WINDOW_GET window=1 target=open_real open
WINDOW_GET window=1 target=width_text width
WINDOW_GET window=3 target=closed_text title
WINDOW_GET window=3 target=closed_real alpha
WINDOW_GET window=1 target=title_into_int title
WINDOW_GET window=1 target=client_width client_width
can_close = 1
loop
    WAIT frames=1
end
)",
             3);
    EXPECT_FALSE(game.engine.errors.fatal_reported) << game.engine.errors.last_code;
    EXPECT_EQ(game.Int(0), 1);
    EXPECT_EQ(game.Int(1), 320);
    EXPECT_EQ(game.Int(2), 200);
    EXPECT_EQ(game.Int(3), 40);
    EXPECT_EQ(game.Int(4), 30);
    EXPECT_EQ(game.Int(5), 128);
    EXPECT_EQ(game.Int(6), 1);
    EXPECT_EQ(game.Text(7), "Sub");
    EXPECT_EQ(game.Int(8), 0) << "window 2 is not open";
    // The open flag read into a float variable becomes 1.0.
    EXPECT_EQ(game.Real(9), 1.0);
    EXPECT_EQ(game.Text(10), "320") << "numbers go into text variables as decimal text";
    EXPECT_EQ(game.Text(11), "") << "a closed window clears whatever is selected";
    EXPECT_EQ(game.Real(12), 0.0);
    EXPECT_EQ(game.Int(13), 7) << "a title leaves number variables alone";
    EXPECT_EQ(game.Int(14), 320);
    EXPECT_EQ(game.Int(15), 1);
    const auto& sub = game.Host(1);
    EXPECT_TRUE(sub.exists);
    EXPECT_TRUE(sub.shown);
    EXPECT_EQ(sub.spec.title_utf8, "Sub");
    EXPECT_EQ(sub.spec.client_width, 320);
    EXPECT_EQ(sub.spec.client_height, 200);
    // close_mode 3 is stored as CloseWindowOnly.
    EXPECT_EQ(game.engine.windows[1].close_mode, CloseMode::CloseWindowOnly);
}

TEST(WindowScriptTest, PropertiesChangeAndHideWhileTheGameRuns) {
    ScriptedGame game;
    // Window 2 opens with a title only, then after two frames gets a new title and is hidden. It
    // is read back, and two frames later it is shown and hidden again in one frame.
    game.Run(R"(
global int title_frame = 0
global text title = ""
global int shown_after = -1
@SYSTEM_START
WINDOW window=2 title="First"
WAIT frames=2
WINDOW window=2 title="Second" shown=0
WINDOW_GET window=2 target=title title
WINDOW_GET window=2 target=shown_after shown
WAIT frames=2
WINDOW window=2 shown=1
WINDOW_HIDE window=2
loop
    WAIT frames=1
end
)",
             8);
    EXPECT_FALSE(game.engine.errors.fatal_reported) << game.engine.errors.last_code;
    EXPECT_EQ(game.Text(1), "Second");
    EXPECT_EQ(game.Int(2), 0);
    const auto& sub = game.Host(2);
    EXPECT_EQ(sub.spec.title_utf8, "Second");
    EXPECT_EQ(sub.spec.client_width, 128) << "a title alone opens a 128 x 128 window";
    EXPECT_FALSE(sub.shown) << "WINDOW_HIDE hid it again";
}

TEST(WindowScriptTest, BadArgumentsGiveTheirErrors) {
    struct Case {
        const char* name;
        const char* command;
        uint32_t error;
    };
    // Each command is expected to fail before "reached = 1" runs. The error is reported as fatal,
    // and reached keeps its starting 0.
    const Case cases[] = {
        {"main window behind itself", "WINDOW window=0 z_order=3", 101310},
        {"close only the main window", "WINDOW window=0 close_mode=3", 101310},
        {"opening without a title", "WINDOW window=1 width=200", 101320},
        {"hiding the main window", "WINDOW_HIDE window=0", 101330},
        {"missing root layer", "WINDOW window=0 root=\":none/\"", 101250},
        {"missing region layer", "WINDOW window=0 region=\"none\"", 101250},
        {"missing hit layer", "WINDOW window=0 hit=\"none\"", 101250},
        {"open flag into text", "WINDOW_GET window=0 target=t open", 101140},
        {"minimized flag into text", "WINDOW_GET window=0 target=t minimized", 101140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedGame game;
        // Variable 0 is reached. t is the text target that the two flag cases write into.
        game.Run(std::string("global int reached = 0\nglobal text t = \"\"\n@SYSTEM_START\n") +
                     c.command + "\nreached = 1\nloop\n    WAIT frames=1\nend\n",
                 3);
        EXPECT_EQ(game.engine.errors.last_code, c.error);
        EXPECT_TRUE(game.engine.errors.fatal_reported);
        EXPECT_EQ(game.Int(0), 0) << "the script stops at the failing command";
    }
}

TEST(WindowScriptTest, WindowNumberOutsideZeroToThreeIsRefused) {
    // 4, -1 and 9 each lie outside 0 to 3, one for each of the three commands.
    for (const char* command : {"WINDOW window=4 title=\"x\"", "WINDOW_GET window=-1 target=n open",
                                "WINDOW_HIDE window=9"}) {
        SCOPED_TRACE(command);
        ScriptedGame game;
        game.Run(std::string("global int n = 5\n@SYSTEM_START\n") + command +
                     "\nn = 1\nloop\n    WAIT frames=1\nend\n",
                 3);
        EXPECT_TRUE(game.engine.errors.fatal_reported);
        EXPECT_NE(game.engine.errors.last_code, 0u);
        // n keeps its starting 5 because the failing command stops the script before n = 1. No
        // window appears in slot 3 either.
        EXPECT_EQ(game.Int(0), 5);
        EXPECT_FALSE(game.host.presenter.GameWindowExists(3));
    }
}

// The main window's state, recorded by the script every frame while scripted window events
// arrive.
constexpr const char* kRecorder = R"(
global int client_width[64] = -1
global int client_height[64] = -1
global int maximized[64] = -1
global int minimized[64] = -1
global int open[64] = -1
global int full_screen[64] = -1
@SYSTEM_START
WINDOW window=0 close_mode=0 can_maximize=1
loop
    WINDOW_GET window=0 target=client_width[frame_count] client_width
    WINDOW_GET window=0 target=client_height[frame_count] client_height
    WINDOW_GET window=0 target=maximized[frame_count] maximized
    WINDOW_GET window=0 target=minimized[frame_count] minimized
    WINDOW_GET window=0 target=open[frame_count] open
    WINDOW_GET window=0 target=full_screen[frame_count] full_screen
    WAIT frames=1
end
)";

// The enumerators follow the declaration order of kRecorder's six arrays, so each one is the
// variable number that Int expects.
enum Recorded : uint32_t {
    kClientWidth,
    kClientHeight,
    kMaximized,
    kMinimized,
    kOpen,
    kFullScreen,
};

TEST(WindowScriptTest, ScriptedWindowEventsAreSeenByTheScript) {
    ScriptedGame game;
    // The events come five frames apart, and each case below reads a frame three frames after its
    // event. The 64-element arrays cover all 40 frames.
    game.Run(kRecorder, 40, R"(
5 resize 800 500
10 maximize
15 restore
20 minimize
25 restore
30 close
)");
    EXPECT_FALSE(game.engine.errors.fatal_reported) << game.engine.errors.last_code;
    struct Case {
        const char* name;
        int64_t frame;
        int64_t width;
        int64_t height;
        int64_t maximized;
        int64_t minimized;
    };
    // The drag grows the width by 160/640 against the height's 20/480, so the width leads and the
    // height becomes 600. Restore brings back the 800 x 600 kept from before the maximize.
    // Minimizing leaves the client size as it was.
    const Case cases[] = {
        {"at the start", 3, 640, 480, 0, 0},
        {"640 x 480 dragged to 800 x 500 keeps 4:3 by the width", 8, 800, 600, 0, 0},
        {"maximized fills the monitor", 13, 1920, 1080, 1, 0},
        {"restored to the size before", 18, 800, 600, 0, 0},
        {"minimized", 23, 800, 600, 0, 1},
        {"restored from the task bar", 28, 800, 600, 0, 0},
        {"close with report-only mode changes nothing", 35, 800, 600, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(game.Int(kClientWidth, c.frame), c.width);
        EXPECT_EQ(game.Int(kClientHeight, c.frame), c.height);
        EXPECT_EQ(game.Int(kMaximized, c.frame), c.maximized);
        EXPECT_EQ(game.Int(kMinimized, c.frame), c.minimized);
        EXPECT_EQ(game.Int(kOpen, c.frame), 1);
    }
    // kRecorder sets close_mode=0, report only, so the close on frame 30 only counts a press and
    // the loop keeps recording.
    EXPECT_EQ(game.engine.input_events.close_press, 1);
    EXPECT_EQ(game.engine.state.frame_counter, 40u) << "the game ran on after the close button";
}

TEST(WindowScriptTest, ResizeFollowsTheSideThatGrewMore) {
    struct Case {
        const char* name;
        const char* input;
        int64_t width;
        int64_t height;
    };
    // From 640 x 480, 660 x 560 grows the height by 80/480 against the width's 20/640. The width
    // becomes 560 * 4 / 3 = 746.67, kept as 747. 320 x 470 halves the width against a loss of
    // 10/480 in height, so the height becomes 320 * 3 / 4 = 240.
    const Case cases[] = {
        {"800 x 500 from 640 x 480: the width", "3 resize 800 500", 800, 600},
        {"660 x 560 from 640 x 480: the height", "3 resize 660 560", 747, 560},
        {"smaller by the width", "3 resize 320 470", 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedGame game;
        game.Run(kRecorder, 8, c.input);
        // Frame 6 is three frames after the resize on frame 3. The host window is checked as well,
        // since the kept size is sent back to it.
        EXPECT_EQ(game.Int(kClientWidth, 6), c.width);
        EXPECT_EQ(game.Int(kClientHeight, 6), c.height);
        EXPECT_EQ(game.Host(0).spec.client_width, c.width) << "the window follows";
        EXPECT_EQ(game.Host(0).spec.client_height, c.height);
    }
}

TEST(WindowScriptTest, CloseButtonByCloseMode) {
    struct Case {
        const char* name;
        const char* mode;
        bool ends;
    };
    // Mode 1 asks the headless desktop, whose answer ends the game just as mode 2 does.
    const Case cases[] = {
        {"report only", "0", false},
        {"confirm (the headless answer is yes)", "1", true},
        {"quit", "2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedGame game;
        game.Run(std::string("@SYSTEM_START\nWINDOW window=0 close_mode=") + c.mode +
                     "\nloop\n    WAIT frames=1\nend\n",
                 20, "5 close");
        // The close comes on frame 5 of 20, so a game that ends stops with the counter below 20.
        EXPECT_EQ(game.engine.state.frame_counter < 20u, c.ends) << game.engine.state.frame_counter;
        EXPECT_EQ(game.engine.input_events.close_press, c.ends ? 0 : 1)
            << "only report-only mode tells the script";
    }
}

TEST(WindowScriptTest, SubWindowCloseOnlyClosesThatWindow) {
    ScriptedGame sub;
    // close_mode=3 on window 3, and the input line "5 close 3" sends the close to window 3.
    sub.Run(R"(
global int open[64] = -1
@SYSTEM_START
WINDOW window=3 title="Tool" close_mode=3
loop
    WINDOW_GET window=3 target=open[frame_count] open
    WAIT frames=1
end
)",
            15, "5 close 3");
    // Open on frame 3, before the close on frame 5, and closed by frame 10, while the main loop
    // runs all 15 frames.
    EXPECT_EQ(sub.Int(0, 3), 1);
    EXPECT_EQ(sub.Int(0, 10), 0) << "window 3 closed";
    EXPECT_EQ(sub.engine.state.frame_counter, 15u) << "the game goes on";
    EXPECT_FALSE(sub.host.presenter.GameWindowExists(3));
}

TEST(WindowScriptTest, FullScreenAndMaximizeSwitchedByTheScript) {
    ScriptedGame game;
    // Full screen is switched on and read after two frames, then switched off and read again. The
    // window is then maximized, and a size change is tried while it stays maximized.
    game.Run(R"(
global int states[8] = -1
@SYSTEM_START
WINDOW window=0 full_screen=1
WAIT frames=2
WINDOW_GET window=0 target=states[0] full_screen
WINDOW_GET window=0 target=states[1] client_width
WINDOW_GET window=0 target=states[2] client_height
WINDOW window=0 full_screen=0
WAIT frames=2
WINDOW_GET window=0 target=states[3] full_screen
WINDOW_GET window=0 target=states[4] client_width
WINDOW window=0 maximize
WAIT frames=2
WINDOW_GET window=0 target=states[5] maximized
WINDOW window=0 width=320 height=240
WINDOW_GET window=0 target=states[6] width
loop
    WAIT frames=1
end
)",
             12);
    EXPECT_FALSE(game.engine.errors.fatal_reported) << game.engine.errors.last_code;
    EXPECT_EQ(game.Int(0, 0), 1);
    EXPECT_EQ(game.Int(0, 1), 1920);
    EXPECT_EQ(game.Int(0, 2), 1080);
    EXPECT_EQ(game.Int(0, 3), 0);
    EXPECT_EQ(game.Int(0, 4), 640);
    EXPECT_EQ(game.Int(0, 5), 1);
    EXPECT_EQ(game.Int(0, 6), 640) << "sizes are ignored while maximized";
    // Letterboxed 4:3 in 1920 x 1080 while full screen; maximized now uses the same fit.
    EXPECT_EQ(game.engine.display.scaled_width, 1440);
    EXPECT_EQ(game.engine.display.picture_offset_x, 240);
}

TEST(WindowScriptTest, SubWindowShowsItsOwnRootLayer) {
    ScriptedGame game;
    // root=":W1/" names the group that prepare makes, which exists by the time this command runs.
    game.Run(R"(
@SYSTEM_START
WINDOW window=1 title="Sub" width=64 height=32 root=":W1/"
loop
    WAIT frames=1
end
)",
             4, "", [](Engine& engine) { AddFilledGroup(engine, "W1", 64, 32, 2, 10, 20, 30); });
    EXPECT_FALSE(game.engine.errors.fatal_reported) << game.engine.errors.last_code;
    const GameWindow& window = game.engine.windows[1];
    ASSERT_NE(window.root_layer, nullptr);
    EXPECT_EQ(window.root_layer->name, "W1");
    // Becoming a window's root sets the group's screen_flag to 1; the root-moving test shows it
    // being cleared again.
    EXPECT_EQ(RecordOf(*window.root_layer)->screen_flag, 1);
    const auto& sub = game.Host(1);
    ASSERT_GE(sub.present_count, 1u);
    ASSERT_EQ(sub.last_presented.width, 64);
    ASSERT_EQ(sub.last_presented.height, 32);
    // Two opposite corners and one inner pixel show the fill covers the whole 64 x 32 picture.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 31}, std::pair{20, 10}}) {
        const uint8_t* p = PixelAt(sub.last_presented, x, y);
        EXPECT_EQ(p[0], 10);
        EXPECT_EQ(p[1], 20);
        EXPECT_EQ(p[2], 30);
    }
    EXPECT_EQ(sub.picture_rect, (PictureRect{0, 0, 64, 32}));
    // The main window keeps showing W0, which does not hold W1.
    const auto& main = game.Host(0);
    ASSERT_EQ(main.last_presented.width, 640);
    // W1's red is 30, so a 0 red channel at the main window's corner shows that W1 is not drawn
    // there.
    EXPECT_EQ(PixelAt(main.last_presented, 0, 0)[2], 0);
}

TEST(WindowScriptTest, ThreeSubWindowsEachWithTheirOwnPicture) {
    ScriptedGame game;
    game.Run(R"(
@SYSTEM_START
WINDOW window=1 title="One" width=16 height=16 root=":W1/"
WINDOW window=2 title="Two" width=24 height=8 root=":W2/"
WINDOW window=3 title="Three" width=8 height=24 root=":W3/"
loop
    WAIT frames=1
end
)",
             4, "", [](Engine& engine) {
                 // Distinct order keys, and each colour sits in its own channel, so a picture
                 // shown in the wrong window cannot pass the checks.
                 AddFilledGroup(engine, "W1", 16, 16, 2, 1, 0, 0);
                 AddFilledGroup(engine, "W2", 24, 8, 3, 0, 2, 0);
                 AddFilledGroup(engine, "W3", 8, 24, 4, 0, 0, 3);
             });
    EXPECT_FALSE(game.engine.errors.fatal_reported) << game.engine.errors.last_code;
    struct Case {
        int32_t slot;
        int32_t width;
        int32_t height;
        uint8_t bgr[3];
    };
    const Case cases[] = {{1, 16, 16, {1, 0, 0}}, {2, 24, 8, {0, 2, 0}}, {3, 8, 24, {0, 0, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const auto& host = game.Host(c.slot);
        ASSERT_EQ(host.last_presented.width, c.width);
        ASSERT_EQ(host.last_presented.height, c.height);
        // The bottom-right pixel checks that each differently shaped picture is filled right to
        // its far corner.
        const uint8_t* p = PixelAt(host.last_presented, c.width - 1, c.height - 1);
        EXPECT_EQ(p[0], c.bgr[0]);
        EXPECT_EQ(p[1], c.bgr[1]);
        EXPECT_EQ(p[2], c.bgr[2]);
    }
}

TEST(WindowScriptTest, MovingTheRootToAnotherLayerClearsTheOldScreenFlag) {
    ScriptedGame game;
    game.Run(R"(
@SYSTEM_START
WINDOW window=1 title="Sub" width=16 height=16 root=":A/"
WAIT frames=2
WINDOW window=1 root=":B/"
loop
    WAIT frames=1
end
)",
             6, "", [](Engine& engine) {
                 // Same size and distinct greys, 5 for A and 9 for B, so the presented pixel shows
                 // which root is on screen.
                 AddFilledGroup(engine, "A", 16, 16, 2, 5, 5, 5);
                 AddFilledGroup(engine, "B", 16, 16, 3, 9, 9, 9);
             });
    EXPECT_FALSE(game.engine.errors.fatal_reported) << game.engine.errors.last_code;
    NamedNode& root = game.engine.layers.tree.root;
    const NamedNode* a = LookUpNodePath(root, "A", NodeKind::Group).node;
    const NamedNode* b = LookUpNodePath(root, "B", NodeKind::Group).node;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Moving window 1's root to B clears A's flag and sets B's.
    EXPECT_EQ(RecordOf(*a)->screen_flag, 0);
    EXPECT_EQ(RecordOf(*b)->screen_flag, 1);
    // A blue value of 9 shows window 1 now presents B.
    EXPECT_EQ(PixelAt(game.Host(1).last_presented, 3, 3)[0], 9);
}

// A borderless main window dragged by the opaque pixels of its hit layer.
TEST(WindowScriptTest, LeftClickOnTheHitLayerDragsTheWindow) {
    struct Case {
        const char* name;
        const char* input;
        bool drags;
    };
    // The handle sits at (100, 50), 20 x 10, all zero except the pixel at column 6, row 5, whose
    // screen point is (106, 55). (105, 55) is a black pixel inside the layer, and x 99 lies one
    // pixel left of it.
    const Case cases[] = {
        {"coloured pixel", "4 mouse 106 55\n5 button down left\n6 button up left", true},
        {"black pixel", "4 mouse 105 55\n5 button down left\n6 button up left", false},
        {"outside the hit layer", "4 mouse 99 55\n5 button down left\n6 button up left", false},
        {"right button", "4 mouse 106 55\n5 button down right\n6 button up right", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineConfig config = ScriptedGame::WindowGameConfig();
        // framed is false, so the main window has no border.
        config.framed = false;
        ScriptedGame game(config);
        game.Run(R"(
@SYSTEM_START
WINDOW window=0 hit="handle"
loop
    WAIT frames=1
end
)",
                 10, c.input, [](Engine& engine) {
                     NamedNode* node =
                         CreateLayerNode(engine, engine.layers.tree.root, "W0/handle", false, 5);
                     LayerRecord* record = AttachNewRecord(*node);
                     record->x = 100;
                     record->y = 50;
                     ASSERT_TRUE(AllocPixels(engine, record->picture, 20, 10, nullptr));
                     // Zero fills every channel, alpha included.
                     std::fill(record->picture.bytes.begin(), record->picture.bytes.end(), 0);
                     // (5 * 20 + 6) * 4 = 424 is the first byte of the pixel at column 6, row 5.
                     // The coloured case drags although that pixel's alpha stays 0.
                     uint8_t* coloured = record->picture.bytes.data() + (5 * 20 + 6) * 4;
                     coloured[2] = 200; // red, alpha 0
                 });
        EXPECT_FALSE(game.engine.errors.fatal_reported) << game.engine.errors.last_code;
        // Only the left press on the coloured pixel drags the window and counts a hit-layer press.
        EXPECT_EQ(game.Host(0).drag_count, c.drags ? 1 : 0);
        EXPECT_EQ(game.engine.input_events.hit_layer_press, c.drags ? 1 : 0);
    }
}

TEST(WindowScriptTest, HitLayerOfASubWindowCountsFromItsRootLayer) {
    ScriptedGame game;
    // W1 lies at (300, 200) in the tree, which does not move anything inside window 1; its
    // grip at (10, 5) does.
    game.Run(R"(
@SYSTEM_START
WINDOW window=1 title="Sub" width=64 height=32 root=":W1/" hit=":W1/grip"
loop
    WAIT frames=1
end
)",
             10, "4 mouse 12 6 1\n5 button down left 1\n6 button up left 1\n", [](Engine& engine) {
                 AddFilledGroup(engine, "W1", 64, 32, 2, 0, 0, 0);
                 // The group just made is read back as the root's last child to place it at (300,
                 // 200).
                 LayerRecord* group = RecordOf(*engine.layers.tree.root.last_child);
                 group->x = 300;
                 group->y = 200;
                 NamedNode* node =
                     CreateLayerNode(engine, engine.layers.tree.root, "W1/grip", false, 9);
                 LayerRecord* record = AttachNewRecord(*node);
                 record->x = 10;
                 record->y = 5;
                 ASSERT_TRUE(AllocPixels(engine, record->picture, 4, 4, nullptr));
                 std::fill(record->picture.bytes.begin(), record->picture.bytes.end(), 255);
             });
    EXPECT_FALSE(game.engine.errors.fatal_reported) << game.engine.errors.last_code;
    // Only window 1 is dragged, while the press is expected to count twice.
    EXPECT_EQ(game.Host(1).drag_count, 1);
    EXPECT_EQ(game.Host(0).drag_count, 0);
    EXPECT_EQ(game.engine.input_events.hit_layer_press, 2);
}

TEST(WindowScriptTest, RegionLayerShapesTheMainWindow) {
    ScriptedGame game;
    game.Run(R"(
@SYSTEM_START
WINDOW window=0 region="shape"
loop
    WAIT frames=1
end
)",
             3, "", [](Engine& engine) {
                 // A 4 x 2 shape layer, all zero except the two bytes set below.
                 NamedNode* node =
                     CreateLayerNode(engine, engine.layers.tree.root, "W0/shape", false, 5);
                 LayerRecord* record = AttachNewRecord(*node);
                 ASSERT_TRUE(AllocPixels(engine, record->picture, 4, 2, nullptr));
                 std::fill(record->picture.bytes.begin(), record->picture.bytes.end(), 0);
                 // (1 * 4 + 1) * 4 + 1 = 21 is the green byte of pixel (1, 1), and (1 * 4 + 2) * 4
                 // = 24 is the blue byte of pixel (2, 1).
                 record->picture.bytes[(1 * 4 + 1) * 4 + 1] = 1; // row 1, columns 1 and 2
                 record->picture.bytes[(1 * 4 + 2) * 4] = 1;
             });
    EXPECT_FALSE(game.engine.errors.fatal_reported) << game.engine.errors.last_code;
    // Both pixels keep alpha 0 and a single non-zero colour channel, yet they form the one run
    // expected on row 1.
    EXPECT_EQ(game.Host(0).shape, (std::vector<ShapeRun>{{1, 3, 1}}));
}

} // namespace
} // namespace vx
