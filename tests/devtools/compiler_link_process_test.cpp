// The compiler link between real processes: vxrun starts the project's compiler program,
// which is vxc --link (through the launcher vxc new writes) or a misbehaving fake.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "devtools/link_protocol.h"
#include "platform/posix/compiler_link_posix.h"
#include "script/command_table.h"
#include "script/plain_commands.h"
#include "support/process.h"
#include "support/script_project.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Copies the characters byte for byte.
std::vector<uint8_t> Text(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A file that cannot be opened reads as an empty string, so the find checks on it then fail, with
// the text shown.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// True when neither shared block name is left in /dev/shm. Each name's lock is taken first:
// while it is held no engine is linking, so a name found then is a leftover.
::testing::AssertionResult NoSharedMemoryLeft() {
    // The exclusive flock blocks until an engine that holds the name's lock has finished with it.
    // Closing the descriptor releases the lock again before the next name.
    for (const char* name : {kControlBlockName, kFileBlockName}) {
        const std::string lock_path = platform::SharedBlockLockPath(name);
        const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
            return ::testing::AssertionFailure() << "cannot lock " << lock_path;
        }
        const bool left = fs::exists(fs::path("/dev/shm") / name);
        ::close(lock);
        if (left) {
            return ::testing::AssertionFailure() << "/dev/shm/" << name << " was left behind";
        }
    }
    return ::testing::AssertionSuccess();
}

#if defined(VXC_PATH) && defined(FAKE_COMPILER_PATH)

// Some cases leave a stale name on purpose or kill an engine mid-link, and every case checks
// that no name is left: cases of this suite running in parallel processes would see each
// other's names, so each takes one lock for its whole run.
class CompilerLinkProcessTest : public ::testing::Test {
protected:
    // One lock file, separate from the block names, is held from SetUp to TearDown so these cases
    // run one at a time across processes. flock is retried on EINTR, and any other error fails
    // SetUp.
    void SetUp() override {
        const std::string path = platform::SharedBlockLockPath("link-process-tests");
        m_lock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(m_lock, 0) << path;
        while (::flock(m_lock, LOCK_EX) != 0) {
            ASSERT_EQ(errno, EINTR) << path;
        }
    }
    // Closing the descriptor releases the flock. m_lock stays -1 when open failed in SetUp.
    void TearDown() override {
        if (m_lock >= 0) {
            ::close(m_lock);
        }
    }

private:
    int m_lock = -1;
};

// A project made by vxc new, with its launcher pointing at the vxc under test.
struct Project {
    // vxc new creates the project in the "game" folder inside a fresh temporary folder. A failure
    // is only an EXPECT, so the test goes on and fails later with more detail.
    Project() {
        folder = (base.path() / "game").string();
        test::ProcessResult made = test::RunProcess(VXC_PATH, {"new", folder});
        EXPECT_EQ(made.exit_status, 0) << made.err;
    }
    // Paths are relative to the project folder, which is "game/" under the temporary folder.
    void Write(const std::string& relative, const std::string& text) const {
        base.Write("game/" + relative, Text(text));
    }
    test::TempFolder base;
    std::string folder;
};

// Checks the files vxc new writes and that a second new into the same folder fails with "not
// empty". It then runs the greeting project for 5 frames. No vxbin folder may appear, because the
// compiled files stay in memory.
TEST_F(CompilerLinkProcessTest, NewProjectRunsFromItsSources) {
    Project project;
    for (const char* name : {"project.vxp", "main.vxs", "system/DOVaz/DOVaz.exe"}) {
        EXPECT_TRUE(fs::exists(fs::path(project.folder) / name)) << name;
    }
    EXPECT_NE(ReadText(fs::path(project.folder) / "main.vxs").find("> Hello"), std::string::npos);
    // Refuses to overwrite a project.
    test::ProcessResult again = test::RunProcess(VXC_PATH, {"new", project.folder});
    EXPECT_NE(again.exit_status, 0);
    EXPECT_NE(again.err.find("not empty"), std::string::npos) << again.err;
    // The skip message names MESSAGE_TEXT as the command whose handler is checked here. Without it
    // the greeting script cannot run.
    if (CommandTable()[91].handler == &CmdNotBuilt) {
        GTEST_SKIP() << "message text (MESSAGE_TEXT) is not built yet: the new project's "
                        "greeting cannot run";
    }
    test::ProcessResult run =
        test::RunProcess(VXRUN_PATH, {"--headless", "--frames", "5", project.folder});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_FALSE(fs::exists(fs::path(project.folder) / "vxbin")) << "compiled files hit the disk";
    EXPECT_TRUE(NoSharedMemoryLeft());
}

// The script quits on its third frame, well inside the 100 allowed. The log must name the project
// folder, with a trailing slash, as the data folder and report the 3 frames.
TEST_F(CompilerLinkProcessTest, TheGameRunsFromMemoryFiles) {
    Project project;
    project.Write("main.vxs", "global int n = 0\n@SYSTEM_START\nloop\n  n += 1\n"
                              "  if n == 3\n    QUIT\n  end\n  WAIT frames=1\nend\n");
    const std::string log = (fs::path(project.base.path()) / "run.log").string();
    test::ProcessResult run = test::RunProcess(
        VXRUN_PATH, {"--headless", "--frames", "100", "--log", log, project.folder});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("compiler link: 8 files in memory, data folder " + project.folder + "/"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ended after 3 frames"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(fs::path(project.folder) / "vxbin"));
    EXPECT_TRUE(NoSharedMemoryLeft());
}

TEST_F(CompilerLinkProcessTest, CompileErrorsComeFromTheCompilerAlone) {
    Project project;
    project.Write("main.vxs", "@SYSTEM_START\ngoto @nowhere\n");
    const std::string log = (fs::path(project.base.path()) / "run.log").string();
    test::ProcessResult run =
        test::RunProcess(VXRUN_PATH, {"--headless", "--frames", "5", "--log", log, project.folder});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("main.vxs:2:6: undefined label @nowhere"), std::string::npos) << run.err;
    // Engine reports read like "error 100000" or "error 104010", so no text starting this way may
    // appear.
    EXPECT_EQ(run.err.find("error 1"), std::string::npos) << "the engine added a report";
    // The engine read the compiler's report through its pipe and showed it in the dialog.
    const std::string text = ReadText(log);
    EXPECT_NE(
        text.find("compile errors shown, the first in " + project.folder + "/main.vxs at line 2"),
        std::string::npos)
        << text;
    EXPECT_TRUE(NoSharedMemoryLeft());
}

// The fake compiler is linked in as the project's compiler program, and its behaviour is picked by
// VX_FAKE_COMPILER. A null mode creates no link at all, which gives error 100000. A null in_stderr
// requires that no "error " text appears. Each run must end within 30 s, so the hang case relies
// on its 0.3 s time-out.
TEST_F(CompilerLinkProcessTest, MisbehavingCompilers) {
    struct Case {
        const char* name;
        const char* mode;
        std::vector<std::string> options;
        int exit_status;
        const char* in_stderr; // nullptr: the engine says nothing
    };
    const Case cases[] = {
        {"no compiler program", nullptr, {}, 1, "error 100000"},
        {"ends before announcing", "exit-early", {}, 1, nullptr},
        {"256 KiB of error output", "noisy", {}, 1, "noisy.vxs:7:1: the last of many lines"},
        {"a name without its zero byte", "bad-name", {}, 1, "error 104010"},
        {"a block of 4 GiB", "huge", {}, 1, "データ通信が出来ませんでした"},
        {"result not 1", "result0", {}, 1, nullptr},
        {"never ends, with a time-out", "hang", {"--link-timeout", "0.3"}, 1, "link-timeout"},
        {"0 files: the data folder on disk", "zero-files", {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder game;
        test::TempFolder data;
        // The data folder holds a small idle game, so the "zero-files" case, which falls back to
        // the data folder on disk, has something to run and can exit with 0.
        test::WriteIdleGame(data, test::SmallGameConfig());
        game.Write("main.vxs", Text("@SYSTEM_START\n"));
        if (c.mode != nullptr) {
            fs::create_directories(game.path() / "system" / "DOVaz");
            fs::create_symlink(FAKE_COMPILER_PATH, game.path() / "system" / "DOVaz" / "DOVaz.exe");
        }
        std::vector<std::string> args = {"--headless", "--frames", "3"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(game.str());
        const auto started = std::chrono::steady_clock::now();
        test::ProcessResult run =
            test::RunProcess(VXRUN_PATH, args, std::chrono::seconds(60),
                             {std::string("VX_FAKE_COMPILER=") + (c.mode ? c.mode : ""),
                              "VX_FAKE_DATA_FOLDER=" + data.str() + "/"});
        EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
        if (c.in_stderr != nullptr) {
            EXPECT_NE(run.err.find(c.in_stderr), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err.find("error "), std::string::npos) << run.err;
        }
        // This is half the 60 s that RunProcess allows, so a stuck link fails here instead of only
        // timing out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_TRUE(NoSharedMemoryLeft());
    }
}

// 512 bytes of 0x01 sit under the control block's name, which is the size the engine-side test
// expects for that block. vxrun must replace them, run to exit 0 and still leave nothing behind.
TEST_F(CompilerLinkProcessTest, AStaleNameIsReplaced) {
    Project project;
    project.Write("main.vxs", "@SYSTEM_START\nloop\n  WAIT frames=1\nend\n");
    // What an engine killed during its link leaves behind, written under the name's lock so
    // that no engine linking at the same time loses its block.
    {
        const std::string lock_path = platform::SharedBlockLockPath(kControlBlockName);
        const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_TRUE(lock >= 0 && ::flock(lock, LOCK_EX) == 0);
        std::ofstream stale(fs::path("/dev/shm") / kControlBlockName, std::ios::binary);
        stale << std::string(512, '\x01');
        // The stream state is read before closing, and the lock is released before vxrun starts so
        // that it can take the lock itself.
        const bool written = static_cast<bool>(stale);
        stale.close();
        ::close(lock);
        if (!written) {
            GTEST_SKIP() << "/dev/shm cannot be written here";
        }
    }
    test::ProcessResult run =
        test::RunProcess(VXRUN_PATH, {"--headless", "--frames", "2", project.folder});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(NoSharedMemoryLeft());
}

// The fake compiler in hang mode creates the marker file once it runs. The test then sends SIGTERM
// to the engine, expects exit status 1 and requires that no shared block name survives.
TEST_F(CompilerLinkProcessTest, TerminatedDuringTheLinkLeavesNothing) {
    test::TempFolder game;
    game.Write("main.vxs", Text("@SYSTEM_START\n"));
    fs::create_directories(game.path() / "system" / "DOVaz");
    fs::create_symlink(FAKE_COMPILER_PATH, game.path() / "system" / "DOVaz" / "DOVaz.exe");
    const fs::path started = game.path() / "compiler-started";
    test::BackgroundProcess engine(
        VXRUN_PATH, {"--headless", "--frames", "3", game.str()},
        {"VX_FAKE_COMPILER=hang", "VX_FAKE_STARTED=" + started.string()});
    // The compiler runs only once the engine is waiting in its link.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 10 ms for up to 30 s.
    while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(started)) << "the compiler never started";
    // This is sent only after the marker exists, so the engine is known to be inside its link.
    engine.Signal(SIGTERM);
    EXPECT_EQ(engine.Wait(std::chrono::seconds(20)), 1);
    EXPECT_TRUE(NoSharedMemoryLeft());
}

#endif

} // namespace
} // namespace vx
