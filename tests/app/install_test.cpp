// `cmake --install` of this build into a temporary prefix: the programs, manual pages, menu
// entry, icon, documents and example game land where a package puts them, and the installed
// vxrun runs the installed example game headless.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "storage/image_png.h"
#include "support/image_builders.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(ENGINE_BINARY_DIR) / "examples" / "hello" / "vxbin")) {
            GTEST_SKIP() << "the example game is not built in " << ENGINE_BINARY_DIR;
        }
        const test::ProcessResult install = test::RunProcess(
            CMAKE_COMMAND_PATH, {"--install", ENGINE_BINARY_DIR, "--prefix", prefix.str()}, 120s);
        ASSERT_EQ(install.exit_status, 0) << install.out << install.err;
    }
    test::TempFolder prefix;
};

TEST_F(InstallTest, EveryPartLandsInItsFolder) {
    struct Case {
        const char* path;
        const char* contains; // text the file must hold; nullptr: only present
        bool executable = false;
    };
    const Case cases[] = {
        {"bin/vxrun", nullptr, true},
        {"bin/vxc", nullptr, true},
        {"bin/vxpack", nullptr, true},
        {"share/man/man1/vxrun.1", ".SH SYNOPSIS"},
        {"share/man/man1/vxc.1", ".SH SYNOPSIS"},
        {"share/man/man1/vxpack.1", ".SH SYNOPSIS"},
        {"share/applications/vxrun.desktop", "Exec=vxrun "},
        {"share/icons/hicolor/scalable/apps/vxrun.svg", "<svg"},
        {"share/doc/vxrun/README.md", "## Install"},
        {"share/doc/vxrun/language.md", nullptr},
        {"share/vxrun/examples/hello/vxbin/vxcfg.vbn", nullptr},
        {"share/vxrun/examples/hello/cg/sky.png", nullptr},
        {"share/vxrun/examples/hello/data.vpf", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const fs::path path = prefix.path() / c.path;
        ASSERT_TRUE(fs::is_regular_file(path)) << path << " is missing";
        if (c.executable) {
            EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none);
        }
        if (c.contains != nullptr) {
            const std::string text = ReadText(path);
            EXPECT_NE(text.find(c.contains), std::string::npos);
            // Templates are filled in: no placeholder is left.
            EXPECT_FALSE(std::regex_search(text, std::regex("@[A-Z_]+@"))) << text;
        }
    }
    const std::string desktop = ReadText(prefix.path() / "share/applications/vxrun.desktop");
    EXPECT_NE(desktop.find(prefix.str() + "/share/vxrun/examples/hello"), std::string::npos)
        << desktop;
}

TEST_F(InstallTest, InstalledVxrunNamesItsCommitAndRunsTheExampleGame) {
    const std::string vxrun = (prefix.path() / "bin" / "vxrun").string();
    const test::ProcessResult version = test::RunProcess(vxrun, {"--version"});
    ASSERT_EQ(version.exit_status, 0) << version.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(version.out, match,
                                  std::regex(R"(^vxrun \S+ \(commit ([0-9a-f]{12}|unknown))")))
        << version.out;
    // The commit named is one of this repository's (a later commit may have been made since
    // the build, so it need not be the current one).
    if (match[1].str() != "unknown" && fs::exists("/usr/bin/git")) {
        const test::ProcessResult known = test::RunProcess(
            "/usr/bin/git", {"-C", ENGINE_SOURCE_DIR, "cat-file", "-t", match[1].str()});
        EXPECT_EQ(known.out, "commit\n") << known.err;
    }

    const fs::path game = prefix.path() / "share" / "vxrun" / "examples" / "hello";
    const fs::path frame = prefix.path() / "frame.png";
    const test::ProcessResult run = test::RunProcess(
        vxrun,
        {"--headless", "--frames", "120", "--dump-frame", "120:" + frame.string(), game.string()},
        120s);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The name dialog, answered headless with its initial text, is the only line.
    EXPECT_EQ(run.err, "input dialog [Hello]: What is your name?\n") << run.err;
    PixelBuffer picture;
    ASSERT_TRUE(DecodePng(test::ReadHostFile(frame.string()), picture).ok);
    EXPECT_GT(picture.width, 0);
    EXPECT_GT(picture.height, 0);
}

} // namespace
} // namespace vx
