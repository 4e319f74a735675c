// vxrun's real window under an X server (Xvfb).
#include <filesystem>

#include <gtest/gtest.h>

#include "support/game_folder.h"
#include "support/process.h"
#include "support/script_project.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

void WriteText(const test::TempFolder& folder, const std::string& relative,
               const std::string& text) {
    folder.Write(relative, std::vector<uint8_t>(text.begin(), text.end()));
}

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

// A movie played by the engine reaches the real window: its colour bars are read back from
// the X server while it plays, through whichever renderer the window uses.
TEST(VxrunX11Test, AMovieReachesTheWindow) {
#if !defined(WINDOW_PROBE_PATH) || !defined(VXC_PATH)
    GTEST_FAIL() << "the X11 window probe or vxc was not built";
#else
    if (!HaveXvfb()) {
        GTEST_FAIL() << "xvfb-run is not installed; the test script installs it";
    }
    const std::filesystem::path movie =
        std::filesystem::path(VXRUN_PATH).parent_path() / "examples/hello/movie/intro.mpg";
    if (!std::filesystem::exists(movie)) {
        GTEST_SKIP() << "the example game's movie is not built at " << movie;
    }
    // Once with the frame step on the main thread, once on a thread of its own (threaded
    // mode), whose drawing must end before the window goes when the player closes it.
    for (const std::string threading : {"", "threaded = yes\n"}) {
        SCOPED_TRACE(threading.empty() ? "frame step on the main thread" : "threaded mode");
        test::TempFolder game;
        test::TempFolder runtime;
        const std::string source = game.str() + "/src";
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(game.path() / "movie");
        std::filesystem::copy_file(movie, game.path() / "movie" / "intro.mpg");
        WriteText(game, "src/project.vxp",
                  "title = \"Movie\"\nsize = 320 240\nscripts = main.vxs\n"
                  "show_window = yes\nsound = yes\n" +
                      threading);
        // The movie plays in a loop until the window is closed.
        WriteText(game, "src/main.vxs",
                  "@SYSTEM_START\nMOVIE file=\"movie/intro.mpg\" control=1\n"
                  "global int playing = 1\nloop\n"
                  "MOVIE_QUERY playing=1 target=playing\nif playing == 0\n"
                  "MOVIE file=\"movie/intro.mpg\" control=1\nend\n"
                  "WAIT frames=1\nend\n");
        const auto compiled = test::RunProcess(VXC_PATH, {source, "-o", game.str()});
        ASSERT_EQ(compiled.exit_status, 0) << compiled.err;
        const auto result =
            test::RunProcess("/usr/bin/xvfb-run",
                             {"-a", "-s", "-screen 0 1280x1024x24", WINDOW_PROBE_PATH, "--colours",
                              "6", "Movie", "320", "240", VXRUN_PATH, game.str()},
                             120s,
                             {"XDG_RUNTIME_DIR=" + runtime.str(), "SDL_VIDEODRIVER=x11",
                              "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(result.exit_status, 0) << result.err << result.out;
    }
#endif
}

} // namespace
} // namespace vx
