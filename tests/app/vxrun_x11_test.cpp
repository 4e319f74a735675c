// vxrun's real window under an X server (Xvfb).
#include <filesystem>

#include <gtest/gtest.h>

#include "support/game_folder.h"
#include "support/process.h"
#include "support/script_project.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

bool HaveXvfb() {
    return std::filesystem::exists("/usr/bin/xvfb-run");
}

TEST(VxrunX11Test, OpensWindowOfTheGameSizeAndClosesOnConfirmedClose) {
#ifndef WINDOW_PROBE_PATH
    GTEST_FAIL() << "the X11 window probe was not built (libx11-dev missing)";
#else
    if (!HaveXvfb()) {
        GTEST_FAIL() << "xvfb-run is not installed; the test script installs it";
    }
    test::TempFolder game;
    test::TempFolder runtime;
    auto config = test::SmallGameConfig("\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45 test");
    config.game_width = 352;
    config.game_height = 208;
    test::WriteIdleGame(game, config);
    const auto result = test::RunProcess(
        "/usr/bin/xvfb-run",
        {"-a", "-s", "-screen 0 1280x1024x24", WINDOW_PROBE_PATH, "ウィンドウ test", "352", "208",
         VXRUN_PATH, game.str()},
        90s,
        // X11 client libraries and drivers that SDL loads and unloads keep
        // allocations the leak checker cannot attribute (their module is gone
        // by then); engine leaks are covered by the headless tests.
        {"XDG_RUNTIME_DIR=" + runtime.str(), "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(result.exit_status, 0) << result.err << result.out;
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
#endif
}

} // namespace
} // namespace vx
