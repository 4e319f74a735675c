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

// Runs one mode of the GL render check under Xvfb; an empty text when it passed, otherwise
// what it said. Skips the test (with the reason in `skip`) when nothing can show a window.
std::string RunGlCheck(const char* mode, bool needs_game, std::string& skip,
                       const std::string& gl_choice = "", std::string* out = nullptr) {
#ifndef GL_RENDER_CHECK_PATH
    (void)mode;
    (void)needs_game;
    (void)gl_choice;
    (void)out;
    skip = "the GL render check was not built (libx11-dev missing)";
    return {};
#else
    if (!std::filesystem::exists("/usr/bin/xvfb-run")) {
        skip = "xvfb-run is not installed (scripts/install-deps.sh installs xvfb)";
        return {};
    }
    test::TempFolder game;
    test::TempFolder runtime;
    EngineConfig config = test::SmallGameConfig();
    config.game_width = 800;
    config.game_height = 600;
    config.resizable = true;
    test::WriteIdleGame(game, config);
    std::vector<std::string> args = {"-a", "-s", "-screen 0 1600x1200x24", GL_RENDER_CHECK_PATH,
                                     mode};
    if (needs_game) {
        args.push_back(game.str());
    }
    const auto result = test::RunProcess(
        "/usr/bin/xvfb-run", args, 110s,
        // X11 and Mesa keep allocations the leak checker cannot attribute; engine leaks are
        // covered by the headless tests.
        {"XDG_RUNTIME_DIR=" + runtime.str(), "SDL_VIDEODRIVER=x11", "LIBGL_ALWAYS_SOFTWARE=1",
         "GALLIUM_DRIVER=llvmpipe", "ASAN_OPTIONS=detect_leaks=0", "VXRUN_GL=" + gl_choice});
    if (out != nullptr) {
        *out = result.out;
    }
    if (result.exit_status == 0) {
        return {};
    }
    return "exit status " + std::to_string(result.exit_status) + ": " + result.err + result.out;
#endif
}

TEST(GpuX11Test, EffectsMatchTheirFormulas) {
    std::string skip;
    const std::string failure = RunGlCheck("effects", false, skip);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    EXPECT_EQ(failure, "");
}

// The OpenGL ES 3.0 path (chosen where desktop OpenGL 3.3 is missing) stores pictures as they
// are and swaps red and blue when sampling: the same effects, the same pixels.
TEST(GpuX11Test, EffectsMatchTheirFormulasOnOpenGlEs) {
    std::string skip;
    std::string out;
    const std::string failure = RunGlCheck("effects", false, skip, "es", &out);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    if (failure.find("no OpenGL 3.3 or OpenGL ES 3.0 context") != std::string::npos) {
        GTEST_SKIP() << "this X server offers no OpenGL ES 3.0 context: " << failure;
    }
    EXPECT_EQ(failure, "");
    EXPECT_NE(out.find("(OpenGL ES)"), std::string::npos) << out;
}

TEST(GpuX11Test, EngineDrawsTheMainWindowOnTheGpu) {
    for (const std::string choice : {"", "es"}) {
        SCOPED_TRACE(choice.empty() ? "the first context offered" : "OpenGL ES");
        std::string skip;
        std::string out;
        const std::string failure = RunGlCheck("window", true, skip, choice, &out);
        if (!skip.empty()) {
            GTEST_SKIP() << skip;
        }
        EXPECT_EQ(failure, "");
        if (!choice.empty()) {
            EXPECT_NE(out.find("(OpenGL ES)"), std::string::npos) << out;
        }
    }
}

TEST(GpuX11Test, BrokenEffectFallsBackToTheSoftwareRenderer) {
    std::string skip;
    const std::string failure = RunGlCheck("fallback", true, skip);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    EXPECT_EQ(failure, "");
}

} // namespace
} // namespace vx
