// The debug corner exit: with the debug switch on, the cursor visiting the four corners of
// the screen while scripts run asks whether to end, and the answer Yes ends the run.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "script/interpreter.h"
#include "support/process.h"
#include "support/script_game.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

// Busy every frame: thousands of instructions, then a wait for the next frame.
constexpr const char* kBusyScript = "global int n = 0\n"
                                    "@SYSTEM_START\n"
                                    "loop\n"
                                    "    loop 3000\n"
                                    "        n += 1\n"
                                    "    end\n"
                                    "    WAIT frames=1\n"
                                    "end\n";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RunOutcome {
    test::ProcessResult process;
    std::string log;
};

// The headless desktop is 1920 x 1080; the window is moved to the screen's corner first so
// that client and screen positions agree.
RunOutcome RunBusyGame(bool debug, const std::string& input) {
    test::TempFolder game;
    EngineConfig config;
    config.game_width = 320;
    config.game_height = 240;
    config.debug = debug;
    std::string errors;
    EXPECT_TRUE(test::WriteCompiledGame(game, {{"main.vxs", kBusyScript}}, config, &errors))
        << errors;
    const std::string input_path = game.str() + "/input.txt";
    std::ofstream(input_path) << "1 move 0 0\n" << input;
    const std::string log_path = game.str() + "/run.log";
    RunOutcome outcome;
    outcome.process = test::RunProcess(VXRUN_PATH, {"--headless", "--frames", "40", "--input",
                                                    input_path, "--log", log_path, game.str()});
    outcome.log = ReadAll(log_path);
    return outcome;
}

TEST(CornerExitTest, FourCornersEndTheRunWhenDebugging) {
    const std::string all_corners = "3 mouse 0 0\n"
                                    "5 mouse 4 1075\n"
                                    "7 mouse 1915 8\n"
                                    "9 mouse 1919 1079\n";
    struct Case {
        const char* name;
        bool debug;
        std::string input;
        bool ends_early;
    };
    const Case cases[] = {
        {"all four corners", true, all_corners, true},
        {"debug switch off", false, all_corners, false},
        {"three corners", true, "3 mouse 0 0\n5 mouse 4 1075\n7 mouse 1915 8\n", false},
        {"just inside the corners", true,
         "3 mouse 9 9\n5 mouse 0 1070\n7 mouse 1910 0\n9 mouse 1910 1070\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunOutcome run = RunBusyGame(c.debug, c.input);
        EXPECT_EQ(run.process.exit_status, 0) << run.process.err;
        const bool asked = run.process.err.find("[デバッグ機能]") != std::string::npos &&
                           run.process.err.find("マウスによる画面四隅への移動を検出しました。") !=
                               std::string::npos;
        EXPECT_EQ(asked, c.ends_early) << run.process.err;
        // The question comes during frame 9, after the last corner; Yes ends that frame.
        const std::string ended = c.ends_early ? "ended after 9 frames" : "ended after 40 frames";
        EXPECT_NE(run.log.find(ended), std::string::npos) << run.log;
    }
}

TEST(CornerExitTest, CornersAreMarkedUntilAllFourWereSeen) {
    struct Case {
        const char* name;
        int32_t x;
        int32_t y;
        uint8_t bit;
    };
    const Case cases[] = {
        {"top-left", 8, 8, 1},     {"bottom-left", 0, 1071, 2},
        {"top-right", 1911, 0, 4}, {"bottom-right", 1919, 1079, 8},
        {"middle", 960, 540, 0},   {"left edge", 0, 500, 0},
        {"x 9", 9, 0, 0},          {"y height - 10", 0, 1070, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t bits = 0;
        EXPECT_FALSE(MarkCursorCorner(bits, c.x, c.y, 1920, 1080));
        EXPECT_EQ(bits, c.bit);
    }
    uint8_t bits = 0;
    EXPECT_FALSE(MarkCursorCorner(bits, 0, 0, 1920, 1080));
    EXPECT_FALSE(MarkCursorCorner(bits, 0, 0, 1920, 1080));
    EXPECT_FALSE(MarkCursorCorner(bits, 0, 1079, 1920, 1080));
    EXPECT_FALSE(MarkCursorCorner(bits, 1919, 0, 1920, 1080));
    EXPECT_TRUE(MarkCursorCorner(bits, 1919, 1079, 1920, 1080));
    EXPECT_EQ(bits, 0); // cleared for the next time
}

} // namespace
} // namespace vx
