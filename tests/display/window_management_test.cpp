// Window management through host events: aspect sizing, limits, maximize and restore,
// monitors, full screen and the picture offset that mouse mapping uses.
#include <functional>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "display/full_screen.h"
#include "display/window_events.h"
#include "display/window_management.h"
#include "display/window_sizing.h"
#include "platform/headless/headless_platform.h"
#include "support/game_folder.h"
#include "support/script_project.h"

namespace vx {
namespace {

using platform::headless::HeadlessPlatform;
using platform::headless::InputAction;
using platform::headless::ParseInputScript;

// The game size and resizability are written into the idle game's config before start-up. The 640
// x 480 default gives the 4:3 picture that most of the expected sizes below are worked from.
struct Options {
    int32_t width = 640;
    int32_t height = 480;
    bool resizable = true;
};

// A started headless engine driven by an input script, one frame at a time.
struct WindowHarness {
    // Members are built in declaration order: folder, then host, then engine. That puts
    // host.platform in place before the engine takes it, so engine must stay declared after host.
    explicit WindowHarness(const std::string& script, Options options = {},
                           const std::function<void(WindowHarness&)>& before_start = {})
        : engine(host.platform) {
        host.desktop.quiet = true;
        EngineConfig config = test::SmallGameConfig();
        config.game_width = options.width;
        config.game_height = options.height;
        config.resizable = options.resizable;
        // The game must be written and the paths set before RunStartup, which reads the game from
        // game_folder. The folder string is given a trailing slash.
        test::WriteIdleGame(folder, config);
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
        std::vector<InputAction> actions;
        std::string error;
        // A bad script only fails this expectation. The harness still starts, with whatever
        // actions were parsed.
        EXPECT_TRUE(ParseInputScript(script, actions, error)) << error;
        host.input.SetScript(std::move(actions));
        // before_start runs after the input script is loaded and before RunStartup. Monitors,
        // display modes, refusal flags or a settings file placed here are therefore already seen
        // by start-up.
        if (before_start) {
            before_start(*this);
        }
        EXPECT_EQ(RunStartup(engine), StepResult::Continue);
    }
    ~WindowHarness() { Shutdown(engine); }

    // Input, events and one frame, as the main loop runs them.
    void Frame() {
        // The input script is advanced to the frame about to run, frame_counter plus one. A line
        // written as "2 minimize" therefore first acts inside the second call to Frame.
        host.input.BeforeFrame(engine.state.frame_counter + 1);
        // Host events are drained before input is polled and the frame is stepped. A resize or
        // maximize from this frame's script is then already part of the display state that the
        // frame sees.
        Pump();
        PollInput(engine);
        FrameStep(engine);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            Frame();
        }
    }
    // Handles every event the headless presenter has queued. Tests that call engine functions
    // directly call Pump once to see the result without running a frame.
    void Pump() {
        HostEvent event;
        while (host.presenter.PollEvent(event)) {
            HandleHostEvent(engine, event);
        }
    }
    // Client and Scaled read the engine's view, while HostClient reads the size stored on the
    // headless window. Comparing them shows whether the engine's kept size reached the host.
    WindowSize Client() const {
        return {engine.display.client_width, engine.display.client_height};
    }
    WindowSize Scaled() const {
        return {engine.display.scaled_width, engine.display.scaled_height};
    }
    // The picture offset reuses WindowSize, with width as x and height as y. It can be negative,
    // as in the fill case.
    WindowSize Offset() const {
        return {engine.display.picture_offset_x, engine.display.picture_offset_y};
    }
    WindowSize HostClient() const {
        const auto& w = host.presenter.Window(0);
        return {w.spec.client_width, w.spec.client_height};
    }

    test::TempFolder folder;
    HeadlessPlatform host;
    Engine engine;
};

// Formats a size as "WxH" for failure messages.
std::string Show(WindowSize s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Every case starts from 640 x 480. For 800 x 500 the width grew by 160/640 and the height by
// 20/480, so the width leads and the height becomes 800*3/4 = 600. For 660 x 600 the height grew
// by 120/480, so the width becomes 600*4/3 = 800. For 640 x 300 only the height changed, giving
// 300*4/3 = 400. For 3000 x 2000 the size is held to 1440 x 1080, the largest 4:3 size that fits
// the 1080-high monitor.
TEST(WindowManagementTest, UserResizeKeepsTheAspectRatio) {
    struct Case {
        const char* name;
        const char* script;
        WindowSize expected;
    };
    const Case cases[] = {
        {"the width grew more", "1 resize 800 500\n", {800, 600}},
        {"the height grew more", "1 resize 660 600\n", {800, 600}},
        {"only the height", "1 resize 640 300\n", {400, 300}},
        {"capped at the monitor", "1 resize 3000 2000\n", {1440, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case, so each scripted resize starts from 640 x 480 and not from the
        // previous case's size.
        WindowHarness h(c.script);
        h.Frames(2);
        EXPECT_EQ(h.Client(), c.expected) << Show(h.Client());
        EXPECT_EQ(h.Scaled(), c.expected) << Show(h.Scaled());
        EXPECT_EQ(h.HostClient(), c.expected) << "the window is sent back to the kept size";
        EXPECT_EQ(h.engine.display.scaled_picture.width, c.expected.width);
        EXPECT_EQ(h.engine.display.scaled_picture.height, c.expected.height);
        // At a kept 4:3 size the picture fills the whole client area, so there is no letterbox
        // offset.
        EXPECT_EQ(h.Offset(), (WindowSize{0, 0}));
    }
}

TEST(WindowManagementTest, DragFrom760x480To800x500FollowsTheHeight) {
    // First settle at 760 x 570 (the width led), then a drag in which the height grew more.
    WindowHarness h("1 resize 760 480\n3 resize 790 600\n");
    // 760 x 480 from 640 x 480 grows only the width, by 120, so the height follows as 760*3/4 =
    // 570.
    h.Frames(2);
    EXPECT_EQ(h.Client(), (WindowSize{760, 570}));
    h.Frames(2);
    // From 760 x 570 to 790 x 600: 30 / 760 < 30 / 570, the height leads: 800 x 600.
    EXPECT_EQ(h.Client(), (WindowSize{800, 600})) << Show(h.Client());
}

TEST(WindowManagementTest, ResizableMainWindowGetsSizeLimits) {
    WindowHarness h("");
    const auto& w = h.host.presenter.Window(0);
    // The minimum and the maximum are both 4:3. The maximum equals the monitor-capped size from
    // the resize cases.
    EXPECT_EQ((WindowSize{w.min_width, w.min_height}), (WindowSize{160, 120}));
    EXPECT_EQ((WindowSize{w.max_width, w.max_height}), (WindowSize{1440, 1080}));
}

TEST(WindowManagementTest, MaximizeLetterboxesAndRestoreBringsTheSizesBack) {
    // The maximize on frame 3 and the restore on frame 5 each fall inside one of the two-frame
    // steps below.
    WindowHarness h("1 resize 800 500\n3 maximize\n5 restore\n");
    h.Frames(2);
    ASSERT_EQ(h.Client(), (WindowSize{800, 600}));
    h.Frames(2);
    EXPECT_TRUE(h.engine.display.maximized);
    EXPECT_EQ(h.engine.input_events.maximize_press, 1);
    // Maximized, the client area takes the whole 1920 x 1080 monitor. The picture stays 4:3 at
    // 1080*4/3 = 1440 wide and is centred with (1920 - 1440) / 2 = 240 on each side.
    EXPECT_EQ(h.Client(), (WindowSize{1920, 1080}));
    EXPECT_EQ(h.Scaled(), (WindowSize{1440, 1080}));
    EXPECT_EQ(h.Offset(), (WindowSize{240, 0}));
    EXPECT_EQ(h.host.presenter.Window(0).picture_rect, (PictureRect{240, 0, 1440, 1080}));
    // The size from before the maximize is kept for the restore and goes back to 0 once restored.
    // The size limits return with it.
    EXPECT_EQ(h.engine.display.saved_client_width, 800);
    EXPECT_EQ(h.host.presenter.Window(0).max_width, 0) << "limits are lifted while maximized";
    h.Frames(2);
    EXPECT_FALSE(h.engine.display.maximized);
    EXPECT_EQ(h.Client(), (WindowSize{800, 600}));
    EXPECT_EQ(h.Scaled(), (WindowSize{800, 600}));
    EXPECT_EQ(h.Offset(), (WindowSize{0, 0}));
    EXPECT_EQ(h.HostClient(), (WindowSize{800, 600}));
    EXPECT_EQ(h.engine.display.saved_client_width, 0);
    EXPECT_EQ(h.host.presenter.Window(0).max_width, 1440);
}

TEST(WindowManagementTest, MaximizingAFixedWindowAddsAFrameUntilRestore) {
    // A fixed-size game gets a resizable frame while maximized, recorded in frame_added. Restore
    // takes it away again, and the window returns to its original 640 x 480.
    Options fixed;
    fixed.resizable = false;
    WindowHarness h("1 maximize\n3 restore\n", fixed);
    h.Frames(2);
    EXPECT_TRUE(h.engine.display.maximized);
    EXPECT_TRUE(h.engine.display.frame_added);
    EXPECT_TRUE(h.host.presenter.Window(0).spec.resizable);
    h.Frames(2);
    EXPECT_FALSE(h.engine.display.frame_added);
    EXPECT_FALSE(h.host.presenter.Window(0).spec.resizable);
    EXPECT_EQ(h.Client(), (WindowSize{640, 480}));
}

TEST(WindowManagementTest, RefusedButtonsAreOnlyReported) {
    WindowHarness h("1 maximize\n3 minimize\n");
    // The flags are cleared after start-up, once the window records exist, and before the scripted
    // presses on frames 1 and 3 arrive.
    h.engine.windows[0].maximize_allowed = false;
    h.engine.windows[0].minimize_allowed = false;
    h.Frames(4);
    EXPECT_EQ(h.engine.input_events.maximize_press, 1);
    EXPECT_EQ(h.engine.input_events.minimize_press, 1);
    EXPECT_FALSE(h.engine.display.maximized);
    EXPECT_FALSE(h.engine.windows[0].minimized);
    EXPECT_FALSE(h.host.presenter.Window(0).maximized);
    EXPECT_FALSE(h.host.presenter.Window(0).minimized);
    EXPECT_EQ(h.Client(), (WindowSize{640, 480}));
}

TEST(WindowManagementTest, MinimizeIsRecordedAndMakesTheWindowInactive) {
    WindowHarness h("2 minimize\n");
    // The minimize is scripted for frame 2, so after one frame the window is still active.
    h.Frames(1);
    EXPECT_TRUE(h.engine.windows[0].active);
    h.Frames(1);
    EXPECT_TRUE(h.engine.windows[0].minimized);
    EXPECT_FALSE(h.engine.windows[0].active);
    EXPECT_EQ(h.engine.input_events.minimize_press, 1);
}

TEST(WindowManagementTest, EngineRequestsAreNotButtonPresses) {
    WindowHarness h("");
    // Engine-side requests also travel through host events, so Pump is needed before the display
    // state changes. Neither request counts as a button press.
    MaximizeMainWindowByEngine(h.engine, 0);
    h.Pump();
    EXPECT_TRUE(h.engine.display.maximized);
    MinimizeWindowByEngine(h.engine, 0);
    h.Pump();
    EXPECT_TRUE(h.engine.windows[0].minimized);
    EXPECT_EQ(h.engine.input_events.maximize_press, 0);
    EXPECT_EQ(h.engine.input_events.minimize_press, 0);
}

TEST(WindowManagementTest, SizeResetShortcutDeliversItsCommand) {
    // Control and Alt are held from frame 1 and the 0 key goes down on frame 2. The command
    // therefore only appears after the second frame.
    WindowHarness h("1 key down CONTROL\n1 key down ALT\n2 key down 0\n");
    h.Frames(1);
    EXPECT_EQ(h.engine.input_events.last_command, 0);
    h.Frames(1);
    EXPECT_EQ(h.engine.input_events.last_command, kWindowSizeResetCommand);
    EXPECT_EQ(h.Client(), (WindowSize{640, 480})) << "the script decides what happens";
}

TEST(WindowManagementTest, MovingToAnotherMonitorTakesItsSize) {
    // The monitors are set before start-up. The second monitor starts at x 1920, so a move to x
    // 2000 lands on it.
    WindowHarness h("2 move 2000 100\n", {}, [](WindowHarness& w) {
        w.host.presenter.monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    });
    h.Frames(1);
    EXPECT_EQ(h.engine.display.monitor_index, 0);
    EXPECT_EQ(h.engine.display.monitor_width, 1920);
    h.Frames(1);
    EXPECT_EQ(h.engine.display.monitor_index, 1);
    EXPECT_EQ(h.engine.display.monitor_width, 1280);
    EXPECT_EQ(h.engine.display.monitor_height, 1024);
    EXPECT_EQ(h.host.presenter.Window(0).max_width, 1280) << "limits follow the monitor";
}

TEST(WindowManagementTest, ScaledPictureWiderThan8192IsRefused) {
    WindowHarness h("");
    // 8193 is the first width above 8192. The refusal returns false and shows both the size
    // message and the error dialog counted below.
    EXPECT_FALSE(RegrowScaledPicture(h.engine, 8193, 100));
    EXPECT_EQ(h.engine.errors.last_code, 100010u);
    EXPECT_TRUE(h.engine.display.scaled_picture.bytes.empty());
    EXPECT_EQ(h.host.desktop.message_box_count, 1) << "the size message";
    EXPECT_EQ(h.host.desktop.error_dialog_count, 1) << "the error dialog";
}

TEST(FullScreenTest, DesktopResolutionLetterboxAndBack) {
    WindowHarness h("");
    h.Frames(1);
    // SetFullScreen returns 1 when it starts a switch. A second call before Pump already returns
    // 0, so the request is noted at once, even though the display state only changes when Pump
    // delivers the host events.
    EXPECT_EQ(SetFullScreen(h.engine, true), 1);
    EXPECT_EQ(SetFullScreen(h.engine, true), 0) << "already full screen";
    h.Pump();
    const auto& w = h.host.presenter.Window(0);
    EXPECT_TRUE(w.full_screen);
    // Without change_resolution the window goes full screen at the desktop resolution, so no mode
    // change is asked of the host.
    EXPECT_FALSE(w.full_screen_request.change_mode);
    EXPECT_TRUE(h.engine.display.full_screen);
    EXPECT_EQ(h.Client(), (WindowSize{1920, 1080}));
    EXPECT_EQ(h.Scaled(), (WindowSize{1440, 1080}));
    EXPECT_EQ(h.Offset(), (WindowSize{240, 0}));
    EXPECT_EQ(w.picture_rect, (PictureRect{240, 0, 1440, 1080}));

    EXPECT_EQ(SetFullScreen(h.engine, false), 1);
    EXPECT_EQ(SetFullScreen(h.engine, false), 0);
    h.Pump();
    // w refers to the headless window itself, so after the second Pump it shows the windowed
    // state.
    EXPECT_FALSE(w.full_screen);
    EXPECT_FALSE(h.engine.display.full_screen);
    EXPECT_EQ(h.Client(), (WindowSize{640, 480}));
    EXPECT_EQ(h.HostClient(), (WindowSize{640, 480}));
    EXPECT_EQ(h.Offset(), (WindowSize{0, 0}));
}

TEST(FullScreenTest, ResolutionChangePicksTheSmallestModeAndFits) {
    struct Case {
        const char* name;
        int32_t scaling;
        WindowSize scaled;
        WindowSize offset;
    };
    // For an 800 x 600 game, 1280 x 720 is the smaller listed mode and is the one picked.
    // Letterbox scales by 720/600 to 960 x 720, with (1280 - 960) / 2 = 160 on each side. Fill
    // scales by 1280/800 to 1280 x 960, so (720 - 960) / 2 = -120 crops the top and bottom.
    // Stretch takes the mode as it is. None keeps 800 x 600, centred at (240, 60).
    const Case cases[] = {
        {"letterbox", 1, {960, 720}, {160, 0}},
        {"fill", 2, {1280, 960}, {0, -120}},
        {"stretch", 3, {1280, 720}, {0, 0}},
        {"none", 0, {800, 600}, {240, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options game;
        game.width = 800;
        game.height = 600;
        WindowHarness h("", game, [](WindowHarness& w) {
            w.host.presenter.modes = {{1280, 720, 32, 60}, {1920, 1080, 32, 60}};
        });
        // Both are set after start-up and before SetFullScreen, which uses them to choose the mode
        // and the fit.
        h.engine.display.change_resolution = true;
        h.engine.display.full_screen_scaling = c.scaling;
        EXPECT_EQ(SetFullScreen(h.engine, true), 1);
        h.Pump();
        const auto& w = h.host.presenter.Window(0);
        EXPECT_TRUE(w.full_screen_request.change_mode);
        EXPECT_EQ(w.full_screen_request.mode, (DisplayMode{1280, 720, 32, 60}));
        EXPECT_EQ(h.Client(), (WindowSize{1280, 720}));
        EXPECT_EQ(h.Scaled(), c.scaled) << Show(h.Scaled());
        EXPECT_EQ(h.Offset(), c.offset) << Show(h.Offset());
    }
}

TEST(FullScreenTest, MouseMapsThroughTheLetterbox) {
    // Full screen letterboxes the 640 x 480 picture to 1440 x 1080 at x 240. So (960, 540) maps to
    // ((960 - 240) * 640 / 1440, 540 * 480 / 1080) = (320, 240). At x 100 the mouse lies 140
    // screen pixels left of the picture, which gives a negative game x.
    WindowHarness h("2 mouse 960 540\n3 mouse 100 540\n");
    // Full screen is asked for before any frame, so it is in place when the scripted mouse moves
    // arrive on frames 2 and 3.
    SetFullScreen(h.engine, true);
    h.Frames(2);
    EXPECT_EQ(h.engine.windows[0].mouse_x, 320);
    EXPECT_EQ(h.engine.windows[0].mouse_y, 240);
    EXPECT_FALSE(h.engine.windows[0].mouse_outside_game);
    h.Frames(1);
    EXPECT_TRUE(h.engine.windows[0].mouse_outside_game) << "in the left border";
    EXPECT_LT(h.engine.windows[0].mouse_x, 0);
}

TEST(FullScreenTest, RefusedModeLeavesTheGameWindowed) {
    // The refusal only matters once a mode change is requested, which is why change_resolution is
    // set below.
    WindowHarness h("", {}, [](WindowHarness& w) { w.host.presenter.refuse_mode_change = true; });
    h.engine.display.change_resolution = true;
    EXPECT_EQ(SetFullScreen(h.engine, true), 1) << "the switch still counts as done";
    h.Pump();
    EXPECT_FALSE(h.engine.display.full_screen);
    EXPECT_FALSE(h.host.presenter.Window(0).full_screen);
    // The refusal records 105210 but does not halt the game, which keeps its windowed size.
    EXPECT_EQ(h.engine.errors.last_code, 105210u);
    EXPECT_FALSE(h.engine.state.halt) << "not fatal";
    EXPECT_EQ(h.Client(), (WindowSize{640, 480}));
    EXPECT_EQ(h.Offset(), (WindowSize{0, 0}));
}

TEST(FullScreenTest, MissingModeShowsTheMessageAndStaysWindowed) {
    WindowHarness h("", {}, [](WindowHarness& w) {
        w.host.presenter.modes = {{1920, 1080, 16, 60}}; // nothing at the desktop depth
    });
    h.engine.display.change_resolution = true;
    EXPECT_EQ(SetFullScreen(h.engine, true), 1);
    h.Pump();
    EXPECT_FALSE(h.engine.display.full_screen);
    EXPECT_FALSE(h.host.presenter.Window(0).full_screen);
    // The missing mode is reported through a message box rather than an error code, and the game
    // keeps running.
    EXPECT_EQ(h.host.desktop.message_box_count, 1);
    EXPECT_FALSE(h.engine.state.halt);
}

TEST(FullScreenTest, FailedDesktopRestoreIsReportedAndTheWindowComesBack) {
    // Entering full screen succeeds; only the way back to the desktop mode is refused. Leaving
    // still returns 1, records 105220 and brings the 640 x 480 window back.
    WindowHarness h("", {}, [](WindowHarness& w) { w.host.presenter.refuse_mode_restore = true; });
    SetFullScreen(h.engine, true);
    h.Pump();
    EXPECT_EQ(SetFullScreen(h.engine, false), 1);
    h.Pump();
    EXPECT_EQ(h.engine.errors.last_code, 105220u);
    EXPECT_FALSE(h.engine.state.halt);
    EXPECT_FALSE(h.engine.display.full_screen);
    EXPECT_EQ(h.Client(), (WindowSize{640, 480}));
}

// vxcfg.dat: 32 little-endian words.
std::vector<uint8_t> SettingsFile(std::initializer_list<std::pair<int, uint32_t>> words) {
    // 32 words of four bytes, all zero unless given. Byte b of a word holds bits 8*b and up, least
    // significant first. For example, {5, 1} sets byte 20 to 1 and bytes 21 to 23 to 0.
    std::vector<uint8_t> bytes(32 * 4, 0);
    for (const auto& [index, value] : words) {
        for (int b = 0; b < 4; ++b) {
            bytes[static_cast<std::size_t>(index * 4 + b)] = static_cast<uint8_t>(value >> (8 * b));
        }
    }
    return bytes;
}

TEST(FullScreenTest, SettingsFileStartsFullScreenAndShutdownLeavesIt) {
    // Word 5 = 1: full screen from the start; word 6 = 0: change the resolution; word 7 = 1:
    // fill.
    auto h = std::make_unique<WindowHarness>("", Options{}, [](WindowHarness& w) {
        // The file goes into the game folder before RunStartup, which reads it.
        w.folder.Write("vxcfg.dat", SettingsFile({{5, 1}, {6, 0}, {7, 1}}));
    });
    h->Pump();
    EXPECT_TRUE(h->engine.display.change_resolution);
    // A stored 1 in word 7 becomes engine scaling 2, the fill case of the resolution test.
    EXPECT_EQ(h->engine.display.full_screen_scaling, 2);
    EXPECT_TRUE(h->engine.display.full_screen);
    const auto& w = h->host.presenter.Window(0);
    EXPECT_TRUE(w.full_screen);
    EXPECT_EQ(w.full_screen_request.mode, (DisplayMode{1280, 720, 32, 60}));
    // Fill for a 640 x 480 game in the 1280 x 720 mode scales by 1280/640 = 2, giving 1280 x 960.
    EXPECT_EQ(h->Scaled(), (WindowSize{1280, 960})) << "fill";
    // Shutdown leaves full screen. The harness destructor runs Shutdown again when h is destroyed.
    Shutdown(h->engine);
    EXPECT_FALSE(h->engine.display.full_screen);
}

TEST(FullScreenTest, WithoutSettingsTheGameStartsWindowed) {
    WindowHarness h("", Options{}, [](WindowHarness& w) {
        // Word 5 stays 0, so the game starts windowed even though words 6 and 7 are set.
        w.folder.Write("vxcfg.dat", SettingsFile({{6, 1}, {7, 3}}));
    });
    h.Pump();
    EXPECT_EQ(h.engine.settings.fullscreen_scaling, 0);
    EXPECT_FALSE(h.engine.display.full_screen);
    EXPECT_FALSE(h.engine.display.change_resolution);
    EXPECT_EQ(h.engine.display.full_screen_scaling, 0) << "stored 3 is none";
}

} // namespace
} // namespace vx
