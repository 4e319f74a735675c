// The GPU renderer on a real OpenGL context: Xvfb with Mesa's software rasteriser.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/game_folder.h"
#include "support/process.h"
#include "support/script_project.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

TEST(GpuX11Test, EffectsWindowAndFallback) {
#ifndef GL_RENDER_CHECK_PATH
    GTEST_SKIP() << "the GL render check was not built (libx11-dev missing)";
#else
    if (!std::filesystem::exists("/usr/bin/xvfb-run")) {
        GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps.sh installs xvfb)";
    }
    struct Case {
        const char* mode;
        bool needs_game;
    };
    const Case cases[] = {{"effects", false}, {"window", true}, {"fallback", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        test::TempFolder game;
        test::TempFolder runtime;
        EngineConfig config = test::SmallGameConfig();
        config.game_width = 800;
        config.game_height = 600;
        config.resizable = true;
        test::WriteIdleGame(game, config);
        std::vector<std::string> args = {"-a", "-s", "-screen 0 1600x1200x24", GL_RENDER_CHECK_PATH,
                                         c.mode};
        if (c.needs_game) {
            args.push_back(game.str());
        }
        const auto result = test::RunProcess(
            "/usr/bin/xvfb-run", args, 120s,
            // X11 and Mesa keep allocations the leak checker cannot attribute; engine leaks are
            // covered by the headless tests.
            {"XDG_RUNTIME_DIR=" + runtime.str(), "SDL_VIDEODRIVER=x11", "LIBGL_ALWAYS_SOFTWARE=1",
             "GALLIUM_DRIVER=llvmpipe", "ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(result.exit_status, 0) << result.err << result.out;
    }
#endif
}

} // namespace
} // namespace vx
