// Start-up order, the main window and the main loop, run in-process on the headless backend.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "platform/headless/headless_platform.h"
#include "support/game_folder.h"
#include "support/script_project.h"

namespace vx {
namespace {

using platform::headless::HeadlessPlatform;

// The harness only writes the game and sets the folders; each test runs RunStartup and Shutdown
// itself. host is declared before engine because engine is built from host.platform.
struct Harness {
    explicit Harness(const EngineConfig& config) : engine(host.platform) {
        host.desktop.quiet = true;
        test::WriteIdleGame(folder, config);
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
    }
    test::TempFolder folder;
    HeadlessPlatform host;
    Engine engine;
};

// Step numbers must rise strictly, and the last step is 30.
TEST(StartupTest, StepsRunInAscendingOrder) {
    int32_t previous = 0;
    for (const StartupStep& step : StartupSteps()) {
        EXPECT_GT(step.number, previous) << step.name;
        previous = step.number;
    }
    EXPECT_EQ(previous, 30);
}

// A 0 x 0 game takes the desktop size. A game larger than the desktop in either dimension gets a
// client area of half the desktop (960 x 540) but keeps its own design size. The work buffer
// follows the client width.
TEST(StartupTest, MainWindowSize) {
    struct Case {
        const char* name;
        int32_t game_width, game_height;
        int32_t client_width, client_height; // the headless desktop is 1920 x 1080
        int32_t design_width, design_height;
    };
    const Case cases[] = {
        {"game size", 320, 240, 320, 240, 320, 240},
        {"0 x 0 is the desktop", 0, 0, 1920, 1080, 1920, 1080},
        {"larger than the desktop: half of it", 4000, 3000, 960, 540, 4000, 3000},
        {"taller than the desktop", 800, 1200, 960, 540, 800, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = test::SmallGameConfig();
        config.game_width = c.game_width;
        config.game_height = c.game_height;
        Harness h(config);
        ASSERT_EQ(RunStartup(h.engine), StepResult::Continue);
        const auto& window = h.host.presenter.Window(0);
        EXPECT_EQ(window.spec.client_width, c.client_width);
        EXPECT_EQ(window.spec.client_height, c.client_height);
        EXPECT_EQ(h.engine.windows[0].design_width, c.design_width);
        EXPECT_EQ(h.engine.windows[0].design_height, c.design_height);
        EXPECT_EQ(h.engine.display.work_buffer.width, c.client_width);
        // Shutdown runs inside the loop, so each case's engine is shut down before the next
        // harness is built.
        Shutdown(h.engine);
    }
}

// The CP932 title reaches the window as UTF-8. The window is created hidden; the first FrameStep,
// which returns false here, shows it and presents once. Shutdown removes the game window.
TEST(StartupTest, TitleIsConvertedAndWindowShownOnFirstFrame) {
    auto config = test::SmallGameConfig("\x83\x65\x83\x58\x83\x67"); // "tesuto" in katakana
    config.framed = false;
    Harness h(config);
    ASSERT_EQ(RunStartup(h.engine), StepResult::Continue);
    const auto& window = h.host.presenter.Window(0);
    EXPECT_EQ(window.spec.title_utf8, "テスト");
    EXPECT_FALSE(window.spec.framed);
    EXPECT_FALSE(window.shown);
    EXPECT_FALSE(FrameStep(h.engine));
    EXPECT_TRUE(h.host.presenter.Window(0).shown);
    EXPECT_EQ(h.host.presenter.Window(0).present_count, 1u);
    Shutdown(h.engine);
    EXPECT_FALSE(h.host.presenter.GameWindowExists(0));
}

TEST(StartupTest, HiddenWhenTheConfigurationSaysSo) {
    auto config = test::SmallGameConfig();
    config.show_on_first_frame = false;
    Harness h(config);
    ASSERT_EQ(RunStartup(h.engine), StepResult::Continue);
    EXPECT_FALSE(FrameStep(h.engine));
    EXPECT_FALSE(h.host.presenter.Window(0).shown);
    Shutdown(h.engine);
}

// Either word in argument slot 1 makes startup stop short of Continue before any game window is
// created.
TEST(StartupTest, InfoAndSettingsArgumentsNeverOpenTheWindow) {
    for (const char* argument : {"/info", "/VXCFG"}) {
        SCOPED_TRACE(argument);
        Harness h(test::SmallGameConfig());
        h.engine.state.arguments[1] = SjisText(std::string(argument));
        EXPECT_NE(RunStartup(h.engine), StepResult::Continue);
        EXPECT_FALSE(h.host.presenter.GameWindowExists(0));
        Shutdown(h.engine);
    }
}

// The hook returns false once frame_counter reaches 7, so the loop stops at exactly 7 frames in
// both modes. Threaded mode leaves the script thread Ended; otherwise it reads Absent.
TEST(MainLoopTest, HookEndsTheRunAfterTheRequestedFrames) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "main thread");
        auto config = test::SmallGameConfig();
        config.threaded = threaded;
        Harness h(config);
        h.engine.frame_hook = [](Engine& e) { return e.state.frame_counter < 7; };
        ASSERT_EQ(RunStartup(h.engine), StepResult::Continue);
        RunMainLoop(h.engine);
        Shutdown(h.engine);
        EXPECT_EQ(h.engine.state.frame_counter, 7u);
        EXPECT_FALSE(h.engine.errors.fatal_reported);
        EXPECT_EQ(h.engine.state.script_thread,
                  threaded ? ThreadState::Ended : ThreadState::Absent);
    }
}

// The close request is queued before the loop starts. Confirm shows one message box, and the case
// expects its yes answer to end the loop. Quit ends the loop without asking. ReportOnly lets the
// loop run to frame 50 and records one close_press.
TEST(MainLoopTest, CloseButtonByCloseMode) {
    struct Case {
        const char* name;
        CloseMode mode;
        bool loop_ends;
        int32_t close_press;
    };
    const Case cases[] = {
        {"confirm, answered yes", CloseMode::Confirm, true, 0},
        {"quit", CloseMode::Quit, true, 0},
        {"report only", CloseMode::ReportOnly, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(test::SmallGameConfig());
        ASSERT_EQ(RunStartup(h.engine), StepResult::Continue);
        h.engine.windows[0].close_mode = c.mode;
        HostEvent close;
        close.kind = HostEventKind::CloseRequested;
        h.host.presenter.QueueEvent(close);
        h.engine.frame_hook = [](Engine& e) { return e.state.frame_counter < 50; };
        RunMainLoop(h.engine);
        Shutdown(h.engine);
        EXPECT_EQ(h.engine.state.frame_counter < 50, c.loop_ends);
        EXPECT_EQ(h.engine.input_events.close_press, c.close_press);
        EXPECT_EQ(h.host.desktop.message_box_count, c.mode == CloseMode::Confirm ? 1 : 0);
    }
}

} // namespace
} // namespace vx
