// vxrun as a program: the command-line contract, exit statuses, frame dumps and the
// single-instance guard.
#include <csignal>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/byte_io.h"
#include "support/game_folder.h"
#include "support/process.h"
#include "support/script_project.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::RunProcess;
using test::TempFolder;

const std::string kVxrun = VXRUN_PATH;

// Used for logs and the captured stderr files, which the polling loops below read again and again
// while a process runs.
std::string ReadText(const std::filesystem::path& path) {
    const auto bytes = test::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const std::filesystem::path& path) {
    const auto bytes = test::ReadWholeFile(path);
    if (bytes.size() < 24) {
        return {0, 0};
    }
    // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type,
    // so the width sits at offset 16 and the height at 20, both big-endian. Each byte is widened
    // to uint32_t before shifting, so a top byte of 0x80 or more cannot push into the sign bit of
    // a promoted int. A width of 200 reads as 00 00 00 C8.
    auto be32 = [&](std::size_t at) {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
               (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
    };
    return {be32(16), be32(20)};
}

TEST(VxrunTest, HeadlessRunsTheRequestedFramesAndEndsNormally) {
    TempFolder game;
    test::WriteIdleGame(game, test::SmallGameConfig());
    const auto log = game.path() / "run.log";
    const auto result =
        RunProcess(kVxrun, {"--headless", "--frames", "5", "--log", log.string(), game.str()}, 30s);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // An idle game writes nothing to stderr, so any text there is an unexpected warning.
    EXPECT_NE(ReadText(log).find("ended after 5 frames"), std::string::npos) << ReadText(log);
    EXPECT_TRUE(result.err.empty()) << result.err;
}

TEST(VxrunTest, DumpsFramesAtTheGameSize) {
    TempFolder game;
    auto config = test::SmallGameConfig();
    config.game_width = 200;
    config.game_height = 100;
    test::WriteIdleGame(game, config);
    const auto one = game.path() / "two.png";
    const auto all = game.path() / "frames";
    std::filesystem::create_directories(all);
    // --dump-frame N:path writes just frame N; --dump-frames writes every frame into the folder,
    // numbered from 1 with six digits.
    const auto result = RunProcess(kVxrun,
                                   {"--headless", "--frames", "3", "--dump-frame",
                                    "2:" + one.string(), "--dump-frames", all.string(), game.str()},
                                   30s);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(PngSize(one), std::make_pair(200u, 100u));
    for (const char* name : {"frame-000001.png", "frame-000002.png", "frame-000003.png"}) {
        EXPECT_EQ(PngSize(all / name), std::make_pair(200u, 100u)) << name;
    }
    // Three frames requested means exactly three files.
    EXPECT_FALSE(std::filesystem::exists(all / "frame-000004.png"));
}

TEST(VxrunTest, RelativeDumpPathsMeanTheStartingFolder) {
    TempFolder game;
    test::WriteIdleGame(game, test::SmallGameConfig());
    // The process id in the name keeps parallel runs of this test apart. The file lands in the
    // test's own working folder, so it is removed before the run and again after.
    const std::string name = "relative-dump-" + std::to_string(::getpid()) + ".png";
    std::filesystem::remove(name);
    const auto result = RunProcess(
        kVxrun, {"--headless", "--frames", "1", "--dump-frame", "1:" + name, game.str()}, 30s);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // 320 by 240 is the size this test expects SmallGameConfig to give.
    EXPECT_EQ(PngSize(name), std::make_pair(320u, 240u));
    EXPECT_FALSE(std::filesystem::exists(game.path() / name));
    std::filesystem::remove(name);
}

TEST(VxrunTest, StartupFailuresExitWithStatusOneAndTheErrorNumber) {
    struct Case {
        const char* name;
        std::size_t offset; // 0: write nothing
        uint32_t value;
        std::size_t cut; // 0: keep the size
        const char* expected;
    };
    // Each case edits the serialized configuration at a byte offset, optionally cuts the file, and
    // expects the named error number on stderr.
    const Case cases[] = {
        {"game size out of range", 16, 100, 0, "error 901020:"},
        {"threaded mode 2", 40, 2, 0, "error 901020:"},
        {"title too long", 76, 129, 0, "error 901000:"},
        {"title past the end", 76, 40, 0, "error 901000:"},
        {"truncated file", 0, 0, 30, "error 901020:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        auto file = SerializeEngineConfig(test::SmallGameConfig());
        // Offset 76 holds a 16-bit title length, with the title bytes from 78. For 129 the file is
        // padded with 'a' to exactly 78 + 129 = 207 bytes, so only the length limit can fail. For
        // 40 the file keeps its serialized size.
        if (c.offset == 76) {
            WriteU16(file, 76, static_cast<uint16_t>(c.value));
            if (c.value > 128) {
                file.resize(78 + c.value, 'a');
            }
        } else if (c.offset != 0) {
            WriteU32(file, c.offset, c.value);
        }
        // The cut comes after the edit, so it also applies to edited files; here only the unedited
        // case uses it.
        if (c.cut != 0) {
            file.resize(c.cut);
        }
        game.Write("vxbin/vxcfg.vbn", file);
        // No --frames: a bad configuration must stop the run before any frame.
        const auto result = RunProcess(kVxrun, {"--headless", game.str()}, 30s);
        EXPECT_EQ(result.exit_status, 1) << result.err;
        EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
    }
}

TEST(VxrunTest, FolderWithoutGameDataFails) {
    TempFolder game;
    const auto result = RunProcess(kVxrun, {"--headless", game.str()}, 30s);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("error 100000:"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("vxcfg.vbn"), std::string::npos) << result.err;
}

TEST(VxrunTest, HeadlessRunEndsCleanlyOnTermination) {
    TempFolder game;
    test::WriteIdleGame(game, test::SmallGameConfig());
    const auto log = game.path() / "run.log";
    test::BackgroundProcess run(kVxrun, {"--headless", "--log", log.string(), game.str()});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The "game folder" line shows startup has got that far before SIGTERM is sent. After 30 s the
    // signal is sent anyway and the assertions report the failure.
    while (ReadText(log).find("game folder") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    run.Signal(SIGTERM);
    // A terminated headless run must still exit 0 and log its "ended after" line.
    EXPECT_EQ(run.Wait(30s), 0) << ReadText(run.ErrPath());
    EXPECT_NE(ReadText(log).find("ended after"), std::string::npos);
}

TEST(VxrunTest, UsageErrorsHelpAndVersion) {
    EXPECT_EQ(RunProcess(kVxrun, {"--no-such-option"}).exit_status, 1);
    EXPECT_EQ(RunProcess(kVxrun, {"--headless", "/no/such/folder"}).exit_status, 1);
    const auto help = RunProcess(kVxrun, {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("--dump-frame"), std::string::npos);
    const auto version = RunProcess(kVxrun, {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // "vxrun ".
    EXPECT_EQ(version.out.rfind("vxrun ", 0), 0u) << version.out;
}

// The windowed backend on SDL's dummy video driver: no display needed.
class VxrunWindowedTest : public ::testing::Test {
protected:
    // Pointing XDG_RUNTIME_DIR at a private temporary folder puts each copy's socket there, where
    // WaitForSocket and LeftoverFiles can see it without touching the user's own runtime folder.
    std::vector<std::string> Env() const {
        return {"SDL_VIDEODRIVER=dummy", "XDG_RUNTIME_DIR=" + runtime.str()};
    }
    // Waits until `count` running copies listen for a second copy.
    bool WaitForSocket(std::chrono::milliseconds timeout, std::size_t count = 1) const {
        // Counts .sock entries every 20 ms and returns true as soon as at least `count` exist;
        // false means the deadline passed first.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            std::size_t sockets = 0;
            for (const auto& entry : std::filesystem::directory_iterator(runtime.path())) {
                sockets += entry.path().extension() == ".sock" ? 1 : 0;
            }
            if (sockets >= count) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Counts every entry, not only sockets, so any file a run leaves behind in the runtime folder
    // fails the zero checks.
    std::size_t LeftoverFiles() const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(runtime.path())) {
            ++count;
        }
        return count;
    }
    TempFolder runtime;
};

TEST_F(VxrunWindowedTest, SecondCopyRaisesTheFirstAndExitsZero) {
    TempFolder game;
    test::WriteIdleGame(game, test::SmallGameConfig());
    const auto log = game.path() / "first.log";
    test::BackgroundProcess first(kVxrun, {"--log", log.string(), game.str()}, Env());
    // The second copy is started only once the first is listening, or it could start as a first
    // copy itself.
    ASSERT_TRUE(WaitForSocket(20s)) << ReadText(first.ErrPath());

    const auto second = RunProcess(kVxrun, {game.str()}, 20s, Env());
    EXPECT_EQ(second.exit_status, 0) << second.err;
    // The second copy exits 0 while the first keeps running and logs a "second copy" line.
    EXPECT_TRUE(first.Running());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ReadText(log).find("second copy") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(ReadText(log).find("second copy"), std::string::npos) << ReadText(log);

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(20s), 0) << ReadText(first.ErrPath());
    // After a normal SIGTERM exit the first copy must have removed its socket and anything else it
    // put in the runtime folder.
    EXPECT_EQ(LeftoverFiles(), 0u);
}

TEST_F(VxrunWindowedTest, DifferentGameFoldersRunSideBySide) {
    TempFolder game_a;
    TempFolder game_b;
    test::WriteIdleGame(game_a, test::SmallGameConfig("A"));
    test::WriteIdleGame(game_b, test::SmallGameConfig("B"));
    test::BackgroundProcess a(kVxrun, {game_a.str()}, Env());
    test::BackgroundProcess b(kVxrun, {game_b.str()}, Env());
    // Two sockets for two folders; the 300 ms pause gives either copy time to exit if it had taken
    // the other for the same game.
    ASSERT_TRUE(WaitForSocket(30s, 2)) << ReadText(a.ErrPath()) << ReadText(b.ErrPath());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(a.Running()) << ReadText(a.ErrPath());
    EXPECT_TRUE(b.Running()) << ReadText(b.ErrPath());
    a.Signal(SIGTERM);
    b.Signal(SIGTERM);
    EXPECT_EQ(a.Wait(20s), 0);
    EXPECT_EQ(b.Wait(20s), 0);
    EXPECT_EQ(LeftoverFiles(), 0u);
}

TEST_F(VxrunWindowedTest, StartupFailureLeavesNoLockBehind) {
    TempFolder game;
    auto file = SerializeEngineConfig(test::SmallGameConfig());
    // The same out-of-range field and error number as the headless case, checked here because the
    // windowed run also uses the runtime folder, which must stay empty after a failed start.
    WriteU32(file, 40, 7); // threaded mode out of range
    game.Write("vxbin/vxcfg.vbn", file);
    const auto result = RunProcess(kVxrun, {game.str()}, 30s, Env());
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_NE(result.err.find("error 901020:"), std::string::npos) << result.err;
    EXPECT_EQ(LeftoverFiles(), 0u);
}

} // namespace
} // namespace vx
