// Game windows on the SDL backend under an X server (Xvfb): what headless runs cannot show.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/game_folder.h"
#include "support/process.h"
#include "support/script_project.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

TEST(WindowX11Test, ResizeFullScreenAndSecondWindow) {
#ifndef SDL_WINDOW_CHECK_PATH
    GTEST_FAIL() << "the SDL window check was not built (libx11-dev missing)";
#else
    if (!std::filesystem::exists("/usr/bin/xvfb-run")) {
        GTEST_FAIL() << "xvfb-run is not installed; the test script installs it";
    }
    for (const char* mode : {"resize", "fullscreen", "subwindow"}) {
        SCOPED_TRACE(mode);
        test::TempFolder game;
        test::TempFolder runtime;
        auto config = test::SmallGameConfig();
        config.game_width = 640;
        config.game_height = 480;
        config.resizable = true;
        test::WriteIdleGame(game, config);
        const auto result = test::RunProcess(
            "/usr/bin/xvfb-run",
            {"-a", "-s", "-screen 0 1280x1024x24", SDL_WINDOW_CHECK_PATH, mode, game.str()}, 90s,
            // As for the other window test: X11 client libraries keep allocations the leak
            // checker cannot attribute; engine leaks are covered by the headless tests.
            {"XDG_RUNTIME_DIR=" + runtime.str(), "SDL_VIDEODRIVER=x11",
             "ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(result.exit_status, 0) << result.err << result.out;
    }
#endif
}

} // namespace
} // namespace vx
