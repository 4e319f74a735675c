// The vxc program: compiling a project folder, refusing bad ones, listing compiled files.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/script_game.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

// Turns text into bytes for TempFolder::Write; test::Text converts in the opposite direction.
std::vector<uint8_t> Text(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(VxcTest, TestsBuildGamesInProcess) {
    test::TempFolder game;
    EngineConfig config;
    config.game_width = 320;
    config.game_height = 240;
    std::string errors;
    // Compiling happens in process. The one-script source must produce body file vxt00000.vbn.
    ASSERT_TRUE(test::WriteCompiledGame(
        game, {{"main.vxs", "@SYSTEM_START\nloop\nWAIT frames=1\nend\n"}}, config, &errors))
        << errors;
    EXPECT_TRUE(std::filesystem::exists(game.path() / "vxbin" / "vxt00000.vbn"));
    // The vxrun program then plays the game headless for 3 frames, and exit status 0 shows it
    // loaded and ran.
    test::ProcessResult run =
        test::RunProcess(VXRUN_PATH, {"--headless", "--frames", "3", game.str()});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // errors is reused, but the first call succeeded without adding to it, so it now holds only
    // this compile's messages. Column 6 is where @x starts in "goto @x".
    EXPECT_FALSE(test::WriteCompiledGame(game, {{"main.vxs", "goto @x\n"}}, config, &errors));
    EXPECT_NE(errors.find("main.vxs:1:6: undefined label @x"), std::string::npos) << errors;
}

#ifdef VXC_PATH

TEST(VxcTest, CompilesAProjectThatVxrunPlays) {
    test::TempFolder project;
    // The project has two scripts: main calls @tick in tick.vxs with gosub, which makes a second
    // body file.
    project.Write("project.vxp", Text("title = \"T\"\nsize = 320 240\nsound = no\n"));
    project.Write("main.vxs", Text("global int n = 0\n@SYSTEM_START\nloop\n  n += 1\n"
                                   "  gosub @tick n\n  WAIT frames=1\nend\n"));
    project.Write("tick.vxs", Text("@tick\nreturn arg_int[1] * 2\n"));
    test::TempFolder out;
    test::ProcessResult compiled = test::RunProcess(VXC_PATH, {project.str(), "-o", out.str()});
    ASSERT_EQ(compiled.exit_status, 0) << compiled.err;
    // One body file per script is expected, next to the shared tables and vxcfg.vbn.
    for (const char* name : {"vxe.vbn", "vxc.vbn", "vxt.vbn", "vxt_list.vbn", "vxv.vbn", "vxl.vbn",
                             "vxt00000.vbn", "vxt00001.vbn", "vxcfg.vbn"}) {
        EXPECT_TRUE(std::filesystem::exists(out.path() / "vxbin" / name)) << name;
    }
    test::ProcessResult run =
        test::RunProcess(VXRUN_PATH, {"--headless", "--frames", "5", out.str()});
    EXPECT_EQ(run.exit_status, 0) << run.err;

    test::ProcessResult dump =
        test::RunProcess(VXC_PATH, {"--dump", (out.path() / "vxbin").string()});
    ASSERT_EQ(dump.exit_status, 0) << dump.err;
    // The dump must show both scripts and labels, the gosub's label argument as text, and the
    // configured size.
    for (const char* expected :
         {"== vxt00000.vbn", "GOSUB", "label = [kind 3] \"tick\"", "== vxl.vbn", "@SYSTEM_START",
          "version 477", "size 320 x 240", "script 1  \"tick.vxs\""}) {
        EXPECT_NE(dump.out.find(expected), std::string::npos) << expected;
    }
}

TEST(VxcTest, ErrorsLeaveThePreviousOutputAlone) {
    test::TempFolder project;
    project.Write("project.vxp", Text("title = \"T\"\n"));
    project.Write("main.vxs", Text("@SYSTEM_START\nWAIT frames=1\n"));
    test::TempFolder out;
    ASSERT_EQ(test::RunProcess(VXC_PATH, {project.str(), "-o", out.str()}).exit_status, 0);
    // A snapshot of the good build, compared after the failing compile.
    std::vector<uint8_t> before = test::ReadWholeFile(out.path() / "vxbin" / "vxt00000.vbn");

    project.Write("main.vxs", Text("@SYSTEM_START\nWAIT frames=1\nLAYER path=\"a\" x=\"b\"\n"
                                   "goto @missing\n"));
    test::ProcessResult failed = test::RunProcess(VXC_PATH, {project.str(), "-o", out.str()});
    EXPECT_NE(failed.exit_status, 0);
    EXPECT_NE(failed.err.find("main.vxs:3:16: type mismatch"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("main.vxs:4:6: undefined label @missing"), std::string::npos)
        << failed.err;
    // A failed compile leaves the earlier output unchanged, and no .vxbin.new folder remains.
    EXPECT_EQ(test::ReadWholeFile(out.path() / "vxbin" / "vxt00000.vbn"), before);
    EXPECT_FALSE(std::filesystem::exists(out.path() / ".vxbin.new"));
}

TEST(VxcTest, DumpReportsDamagedFiles) {
    test::TempFolder folder;
    // Hand-made bytes that the dump must reject as damaged.
    folder.Write("vxl.vbn", {'V', 'X', 'L', 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});
    test::ProcessResult dump =
        test::RunProcess(VXC_PATH, {"--dump", (folder.path() / "vxl.vbn").string()});
    EXPECT_NE(dump.exit_status, 0);
    // The damage is reported on standard output, alongside the non-zero exit status.
    EXPECT_NE(dump.out.find("damaged"), std::string::npos) << dump.out;
}

TEST(VxcTest, TheHelloExampleRuns) {
    test::TempFolder out;
    // The example shipped in the source tree must compile and then run for 5 frames.
    std::string example = std::string(ENGINE_SOURCE_DIR) + "/examples/hello";
    ASSERT_EQ(test::RunProcess(VXC_PATH, {example, "-o", out.str()}).exit_status, 0);
    test::ProcessResult run =
        test::RunProcess(VXRUN_PATH, {"--headless", "--frames", "5", out.str()});
    EXPECT_EQ(run.exit_status, 0) << run.err;
}

#endif

} // namespace
} // namespace vx
