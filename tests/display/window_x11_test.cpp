// Game windows on the SDL backend under an X server (Xvfb): what headless runs cannot show.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/game_folder.h"
#include "support/process.h"
#include "support/script_game.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// Each mode's game: the script does what a game would, the check watches the X server.
struct Mode {
    const char* name;
    const char* script;
};

constexpr const char* kIdleScript = "@SYSTEM_START\nloop\n    WAIT frames=1\nend\n";

constexpr Mode kModes[] = {
    {"resize", kIdleScript},
    {"fullscreen", R"(
global int go_back = 0
@SYSTEM_START
WAIT frames=3
WINDOW window=0 full_screen=1
loop
    if go_back == 1
        break
    end
    WAIT frames=1
end
WINDOW window=0 full_screen=0
loop
    WAIT frames=1
end
)"},
    {"subwindow", R"(
@SYSTEM_START
WAIT frames=2
WINDOW window=1 title="sub window" width=96 height=64 root=":W1/"
loop
    WAIT frames=1
end
)"},
    {"shape", R"(
@SYSTEM_START
WAIT frames=2
WINDOW window=0 region="shape"
loop
    WAIT frames=1
end
)"},
    {"menu", R"(
global text seen = ""
@SYSTEM_START
MENU_ITEM path="bar/" text="bar" order=1
MENU_ITEM path="bar/game/" text="&Game" order=1
MENU_ITEM path="bar/game/save" text="&Save" order=1 id=11
MENU_ITEM path="bar/game/quit" text="&Quit" order=2 id=13
MENU_ITEM path="bar/settings/" text="&Settings" order=2
MENU_ITEM path="bar/settings/fast" text="&Fast" order=1 id=21 checked=1
MENU_ITEM path="bar/settings/slow" text="S&low" order=2 id=23
WAIT frames=2
WINDOW window=0 menu="bar/"
loop
    seen = text(menu_command)
    WAIT frames=1
end
)"},
};

TEST(WindowX11Test, ResizeFullScreenSecondWindowAndShape) {
#ifndef SDL_WINDOW_CHECK_PATH
    GTEST_FAIL() << "the SDL window check was not built (libx11-dev missing)";
#else
    if (!std::filesystem::exists("/usr/bin/xvfb-run")) {
        GTEST_FAIL() << "xvfb-run is not installed; the test script installs it";
    }
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        test::TempFolder game;
        test::TempFolder runtime;
        auto config = test::SmallGameConfig();
        config.game_width = 640;
        config.game_height = 480;
        config.resizable = true;
        config.framed = std::string(mode.name) != "shape";
        std::string errors;
        ASSERT_TRUE(test::WriteCompiledGame(game, {{"main.vxs", mode.script}}, config, &errors))
            << errors;
        const auto result = test::RunProcess(
            "/usr/bin/xvfb-run",
            {"-a", "-s", "-screen 0 1280x1024x24", SDL_WINDOW_CHECK_PATH, mode.name, game.str()},
            90s,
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
