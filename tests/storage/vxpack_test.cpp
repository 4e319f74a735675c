// vxpack and the engine together: archives made by the tool run games, damaged ones are
// found, and an embedded game runs from the executable alone.
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "script/engine_config.h"
#include "storage/pack_format.h"
#include "support/pack_builder.h"
#include "support/process.h"
#include "support/script_project.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using test::Bytes;
using test::RunProcess;
using test::TempFolder;
using test::Text;

// Builds the same bytes on every call, so the copy extracted from an archive can be compared byte
// for byte with a fresh call.
std::vector<uint8_t> EngineConfigFile() {
    EngineConfig config;
    config.game_width = 320;
    config.game_height = 240;
    config.title = SjisText(std::string("pack test"));
    return SerializeEngineConfig(config);
}

test::ProcessResult Pack(const std::vector<std::string>& args) {
    return RunProcess(VXPACK_PATH, args);
}

// Lists and extracts an archive made from three files, including one with upper-case letters and
// one with a non-ASCII name.
TEST(VxpackTest, CreateListExtractRoundTrip) {
    TempFolder work;
    work.Write("src/CG/Bg01.PNG", Bytes(std::string(4000, 'p')));
    work.Write("src/vxbin/vxcfg.vbn", EngineConfigFile());
    work.Write("src/\xE6\x97\xA5\xE6\x9C\xAC.txt", Bytes("nihon")); // a Japanese file name
    const std::string archive = work.str() + "/data.vpf";
    const auto created = Pack({"create", archive, work.str() + "/src"});
    ASSERT_EQ(created.exit_status, 0) << created.err;

    const auto listed = Pack({"list", archive});
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    // List lines are tab-separated. "CG/Bg01.PNG" is listed lower-cased with a backslash
    // separator. The 4000 repeated bytes are shown as zlib, while the five-byte text is shown as
    // stored, with 5 and 5.
    EXPECT_NE(listed.out.find("cg\\bg01.png\t2\tzlib\t4000\t"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("vxbin\\vxcfg.vbn\t0\t"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\xE6\x97\xA5\xE6\x9C\xAC.txt\t0\tstored\t5\t5"), std::string::npos)
        << listed.out;

    const auto extracted = Pack({"extract", archive, work.str() + "/out"});
    ASSERT_EQ(extracted.exit_status, 0) << extracted.err;
    // Extraction writes files under the lower-cased names that appear in the listing.
    EXPECT_EQ(test::ReadWholeFile(work.path() / "out/cg/bg01.png"), Bytes(std::string(4000, 'p')));
    EXPECT_EQ(test::ReadWholeFile(work.path() / "out/vxbin/vxcfg.vbn"), EngineConfigFile());
    EXPECT_EQ(Text(test::ReadWholeFile(work.path() / "out/\xE6\x97\xA5\xE6\x9C\xAC.txt")), "nihon");
}

TEST(VxpackTest, CreateRefusesLongAndDuplicateNames) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
    };
    // 200 + 1 + 60 = 261 bytes, over the 255-byte limit. "A.txt" and "a.txt" collide once
    // lower-cased.
    const Case cases[] = {
        {"path over 255 bytes", {std::string(200, 'd') + "/" + std::string(60, 'f')}},
        {"names equal after lowering", {"A.txt", "a.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        for (const std::string& file : c.files) {
            work.Write("src/" + file, Bytes("x"));
        }
        const auto result = Pack({"create", work.str() + "/a.vpf", work.str() + "/src"});
        EXPECT_EQ(result.exit_status, 1);
        // A refused create must leave no archive behind, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(work.path() / "a.vpf"));
    }
}

TEST(VxpackTest, VerifyFindsAndRepairsDamage) {
    TempFolder work;
    std::string noise(5000, '\0');
    // Fills a.bin with varied bytes rather than one repeated value.
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<char>((i * 7919) >> 3);
    }
    work.Write("src/a.bin", Bytes(noise));
    work.Write("src/b.txt", Bytes(std::string(3000, 'b')));
    struct Case {
        const char* name;
        std::vector<std::string> create_flags;
        int verify_status;
        const char* verdict;
    };
    const Case cases[] = {
        {"with repair data", {"--store", "--repair"}, 0, "repairable\ta.bin"},
        {"without repair data", {"--store"}, 1, "damaged\ta.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = work.str() + "/a.vpf";
        std::vector<std::string> args = {"create"};
        args.insert(args.end(), c.create_flags.begin(), c.create_flags.end());
        args.push_back(archive);
        args.push_back(work.str() + "/src");
        ASSERT_EQ(Pack(args).exit_status, 0);
        auto bytes = test::ReadWholeFile(archive);
        // XOR with 0x44 flips two bits of a single byte. Verify must blame a.bin and still report
        // b.txt as ok.
        bytes[32 + 2 * 23 + 5 + 5 + 1200] ^= 0x44; // inside a.bin's stored bytes
        work.Write("a.vpf", bytes);
        const auto checked = Pack({"verify", archive});
        EXPECT_EQ(checked.exit_status, c.verify_status) << checked.out << checked.err;
        EXPECT_NE(checked.out.find(c.verdict), std::string::npos) << checked.out;
        EXPECT_NE(checked.out.find("ok\tb.txt"), std::string::npos) << checked.out;
        // Only the archive made with --repair goes on to be repaired and checked again.
        if (c.verify_status != 0) {
            continue;
        }
        ASSERT_EQ(Pack({"verify", "--repair", archive}).exit_status, 0);
        const auto again = Pack({"verify", archive});
        EXPECT_NE(again.out.find("ok\ta.bin"), std::string::npos) << again.out;
    }
}

// The archive is written in-process so that it can hold a name starting "..\\". Extracting into
// out/in would resolve that name to out/escaped.txt.
TEST(VxpackTest, ExtractKeepsNamesInsideTheTarget) {
    TempFolder work;
    std::vector<uint8_t> archive;
    std::string error;
    const std::vector<PackInputFile> files = {{"..\\escaped.txt", Bytes("x")},
                                              {"fine.txt", Bytes("y")}};
    ASSERT_TRUE(WritePackArchive(files, {}, archive, error));
    work.Write("a.vpf", archive);
    const auto result = Pack({"extract", work.str() + "/a.vpf", work.str() + "/out/in"});
    // The escaping entry makes extract exit with 1 and is never written, but the other entry is
    // still extracted.
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_FALSE(std::filesystem::exists(work.path() / "out/escaped.txt"));
    EXPECT_TRUE(std::filesystem::exists(work.path() / "out/in/fine.txt"));
}

TEST(PackGameTest, GameWhoseOnlyDataIsAnArchiveRuns) {
    TempFolder work;
    work.Write("src/vxbin/vxcfg.vbn", EngineConfigFile());
    test::WriteScriptProject(work, test::IdleProject(), "src/");
    // The game folder holds nothing but pac/data.vpf, so vxrun must find the config and scripts
    // inside the archive.
    ASSERT_EQ(Pack({"create", work.str() + "/game/pac/data.vpf", work.str() + "/src"}).exit_status,
              0);
    const auto run = RunProcess(VXRUN_PATH, {"--headless", "--frames", "3", work.str() + "/game"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
}

TEST(PackGameTest, DuplicateEntriesStopStartUp) {
    TempFolder work;
    work.Write("src/vxbin/vxcfg.vbn", EngineConfigFile());
    test::WriteScriptProject(work, test::IdleProject(), "src/");
    // Two archives with the same entries in one game folder give duplicate names, which stops
    // start-up with error 104150 and exit 1.
    for (const char* name : {"/game/a.vpf", "/game/b.vpf"}) {
        ASSERT_EQ(Pack({"create", work.str() + name, work.str() + "/src"}).exit_status, 0);
    }
    const auto run = RunProcess(VXRUN_PATH, {"--headless", "--frames", "3", work.str() + "/game"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("error 104150"), std::string::npos) << run.err;
}

TEST(PackGameTest, EmbeddedGameRunsFromTheExecutableAlone) {
    TempFolder work;
    work.Write("src/vxbin/vxcfg.vbn", EngineConfigFile());
    test::WriteScriptProject(work, test::IdleProject(), "src/");
    const std::string archive = work.str() + "/data.vpf";
    ASSERT_EQ(Pack({"create", archive, work.str() + "/src"}).exit_status, 0);
    std::filesystem::create_directories(work.path() / "dist");
    const std::string program = work.str() + "/dist/game";
    const auto embedded = Pack({"embed", VXRUN_PATH, archive, program});
    ASSERT_EQ(embedded.exit_status, 0) << embedded.err;
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    // The embedded program must carry the owner's execute bit to be run directly.
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);

    // Without a game folder the executable's own folder is used; it holds nothing else.
    const auto run = RunProcess(program, {"--headless", "--frames", "3"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Embedding again replaces the game rather than stacking a second one.
    const std::string again = work.str() + "/dist/again";
    ASSERT_EQ(Pack({"embed", program, archive, again}).exit_status, 0);
    // The same size shows the earlier embedded archive was replaced rather than appended to.
    EXPECT_EQ(std::filesystem::file_size(again), std::filesystem::file_size(program));
    const auto rerun = RunProcess(again, {"--headless", "--frames", "3"});
    EXPECT_EQ(rerun.exit_status, 0) << rerun.err;
}

} // namespace
} // namespace vx
