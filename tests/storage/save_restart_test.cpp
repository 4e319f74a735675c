// A game compiled by vxc saves in one vxrun process and loads in the next: the loading run
// writes what arrived in its variables into a second save file, which the test reads back.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/save_file.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Without a game argument the game saves and stays idle. With "load" it loads every value
// back, passes over a slot without a record (102110, the script goes on), saves what it
// loaded into check.sd, and finally loads the grid into an array of other sizes, which stops
// the run with 108090.
constexpr const char* kGame = R"(
global int score = 0
global int grid[3, 4] = 7
global float speeds[5] = 0.25
global text names[2, 2] = "nobody"
global text single = ""
global int wrong[4, 3] = 0

@SYSTEM_START
if command_line[1] == "load"
    goto @LOAD
end
score = 42
grid[1, 2] = -6
speeds[4] = 1.5
names[1, 0] = "アリス"
SAVE_DATA slot=1 variable=score
SAVE_DATA slot=2 variable=grid[*]
SAVE_DATA slot=3 variable=speeds[*]
SAVE_DATA file="Game01" slot=4 variable=names[*]
SAVE_DATA file="game01.sd" slot=5 variable=names[1, 0]
goto @IDLE

@LOAD
LOAD_DATA file="game01" slot=1 variable=score
LOAD_DATA file="game01" slot=2 variable=grid[*]
LOAD_DATA file="game01" slot=3 variable=speeds[*]
LOAD_DATA file="game01" slot=4 variable=names[*]
LOAD_DATA file="game01" slot=5 variable=single
LOAD_DATA file="game01" slot=9 variable=score
SAVE_DATA slot=1 variable=score
SAVE_DATA slot=2 variable=grid[*]
SAVE_DATA slot=3 variable=speeds[*]
SAVE_DATA slot=4 variable=names[*]
SAVE_DATA file="check" slot=5 variable=single
LOAD_DATA file="game01" slot=2 variable=wrong[*]

@IDLE
loop
    WAIT frames=1
end
)";

struct Loaded {
    std::vector<uint32_t> sizes;
    std::vector<int64_t> integers;
    std::vector<double> reals;
    std::vector<std::string> texts;
};

// Reads one variable record of a save file; false when it is missing or damaged.
bool ReadVariable(std::span<const uint8_t> file, uint32_t slot, Loaded& out) {
    SpanSaveFileSource source(file);
    SaveFileHeader header;
    SaveFault fault;
    LoadedRecord record;
    SavedVariable variable;
    if (!ReadSaveFileHeader(source, header, fault) ||
        ReadSaveRecord(source, header, slot, record, fault) != RecordReadResult::Ok ||
        record.kind != 0 || !ParseVariablePayload(record.payload, variable, fault)) {
        return false;
    }
    out.sizes = variable.sizes;
    const uint64_t count = SavedElementCount(variable.sizes);
    switch (variable.type) {
    case 1:
        return DecodeSavedNumbers(variable.data, count, out.integers);
    case 2:
        return DecodeSavedFloats(variable.data, count, out.reals);
    case 3:
        return DecodeSavedTexts(variable.data, count, out.texts);
    default:
        return false;
    }
}

TEST(SaveRestartTest, ValuesSavedInOneRunLoadInTheNext) {
    test::TempFolder project;
    project.Write("project.vxp", Bytes("title = \"Saves\"\nsize = 160 120\nsound = no\n"));
    project.Write("main.vxs", Bytes(kGame));
    test::TempFolder game;
    const test::ProcessResult compiled =
        test::RunProcess(VXC_PATH, {project.str(), "-o", game.str()});
    ASSERT_EQ(compiled.exit_status, 0) << compiled.err;

    const test::ProcessResult saved =
        test::RunProcess(VXRUN_PATH, {"--headless", "--frames", "3", game.str()});
    ASSERT_EQ(saved.exit_status, 0) << saved.err;
    ASSERT_TRUE(std::filesystem::exists(game.path() / "save" / "game01.sd")) << saved.err;
    EXPECT_FALSE(std::filesystem::exists(game.path() / "save" / "check.sd"));

    const test::ProcessResult loaded =
        test::RunProcess(VXRUN_PATH, {"--headless", "--frames", "3", game.str(), "load"});
    EXPECT_NE(loaded.err.find("error 102110"), std::string::npos) << loaded.err;
    EXPECT_NE(loaded.err.find("error 108090"), std::string::npos) << loaded.err;
    EXPECT_EQ(loaded.exit_status, 2) << loaded.err;

    const std::vector<uint8_t> check = test::ReadWholeFile(game.path() / "save" / "check.sd");
    Loaded score;
    ASSERT_TRUE(ReadVariable(check, 1, score));
    EXPECT_TRUE(score.sizes.empty());
    EXPECT_EQ(score.integers, std::vector<int64_t>{42});
    Loaded grid;
    ASSERT_TRUE(ReadVariable(check, 2, grid));
    EXPECT_EQ(grid.sizes, (std::vector<uint32_t>{3, 4}));
    std::vector<int64_t> expected_grid(12, 7);
    expected_grid[1 * 4 + 2] = -6;
    EXPECT_EQ(grid.integers, expected_grid);
    Loaded speeds;
    ASSERT_TRUE(ReadVariable(check, 3, speeds));
    EXPECT_EQ(speeds.reals, (std::vector<double>{0.25, 0.25, 0.25, 0.25, 1.5}));
    const std::string alice = "\x83\x41\x83\x8A\x83\x58"; // the script's UTF-8 name in CP932
    Loaded names;
    ASSERT_TRUE(ReadVariable(check, 4, names));
    EXPECT_EQ(names.sizes, (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(names.texts, (std::vector<std::string>{"nobody", "nobody", alice, "nobody"}));
    Loaded single;
    ASSERT_TRUE(ReadVariable(check, 5, single));
    EXPECT_EQ(single.texts, std::vector<std::string>{alice});
}

} // namespace
} // namespace vx
