// SAVE_DATA, LOAD_DATA and SAVE_SLOTS_CLEAR run from compiled script text on an in-process
// headless engine: the file layouts they produce, their errors, and values and pictures that
// travel through a save file into a second engine.
#include <bit>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "core/engine.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "layers/layer_tree.h"
#include "platform/headless/headless_platform.h"
#include "storage/save_file.h"
#include "support/game_folder.h"
#include "support/layer_fixture.h"
#include "support/script_game.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using test::LayerHarness;

// A game compiled from one script, started on the headless backend in `folder` (which may
// be shared by several games one after the other, as runs of one installed game).
class ScriptedGame {
public:
    // Writes a compiled one-script game into the folder, points the game and data folders at it
    // and runs startup. compiled and started record how far this got, and started stays false if
    // compiling failed.
    ScriptedGame(const test::TempFolder& folder, const std::string& source)
        : engine(host.platform) {
        host.desktop.quiet = true;
        std::string errors;
        compiled = test::WriteCompiledGame(folder, {{"main.vxs", source}}, test::SmallGameConfig(),
                                           &errors);
        EXPECT_TRUE(compiled) << errors;
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
        started = compiled && RunStartup(engine) == StepResult::Continue;
        EXPECT_TRUE(started);
    }
    // Shuts the engine down, so a later game on the same folder starts only after this one is
    // finished.
    ~ScriptedGame() { Shutdown(engine); }
    ScriptedGame(const ScriptedGame&) = delete;
    ScriptedGame& operator=(const ScriptedGame&) = delete;

    void Frames(int32_t count) {
        // Stops early when startup failed, when the engine has halted, or when a frame step
        // returns true.
        for (int32_t i = 0; i < count && started && !engine.state.halt; ++i) {
            if (FrameStep(engine)) {
                return;
            }
        }
    }
    // Script variables are numbered from 1000 in declaration order.
    const VariableRecord& Variable(uint32_t declared) {
        return engine.variables.records.at(kFirstScriptVariable + declared);
    }
    uint32_t LastCode() const { return engine.errors.last_code; }
    bool Halted() const { return engine.state.halt; }

    // A leaf layer "W0/<name>" with a picture whose every pixel differs.
    LayerRecord& AddPicture(const std::string& name, int32_t width, int32_t height, uint32_t seed) {
        // The new node is created under the tree root at "W0/<name>", and the picture is allocated
        // at the given size. Each pixel is a seed-derived base plus its index, so no two pixels of
        // one picture are equal.
        NamedNode* node = CreateLayerNode(engine, engine.layers.tree.root, "W0/" + name, false, 5);
        EXPECT_NE(node, nullptr);
        LayerRecord* record = AttachNewRecord(*node);
        EXPECT_TRUE(AllocPixels(engine, record->picture, width, height, nullptr));
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                LayerHarness::SetPixel(record->picture, x, y,
                                       seed * 2654435761u + static_cast<uint32_t>(y * width + x));
            }
        }
        // x and opacity are moved off their defaults, so a later check can tell a saved record
        // from a fresh one.
        record->x = 3;
        record->opacity = 100;
        return *record;
    }
    NamedNode* Layer(const std::string& name) {
        // Searches only the children of the root's first child, by exact name, and returns null
        // when none matches.
        NamedNode* screen = engine.layers.tree.root.first_child;
        for (NamedNode* child = screen->first_child; child != nullptr; child = child->next) {
            if (child->name == name) {
                return child;
            }
        }
        return nullptr;
    }

    // Declared before engine, so it is built first; the engine's constructor takes host.platform.
    platform::headless::HeadlessPlatform host;
    Engine engine;
    bool compiled = false;
    bool started = false;
};

// Save files live in the "save" subfolder of the game folder.
std::vector<uint8_t> SaveFileBytes(const test::TempFolder& folder, const std::string& name) {
    return test::ReadWholeFile(folder.path() / "save" / name);
}

// The one integer stored in `slot` of a save file.
struct SavedRecord {
    // kind stays 0xFF until a record has been read.
    uint8_t kind = 0xFF;
    SavedVariable variable;
    std::vector<uint8_t> payload;
};

// Reads the header and the record of one slot. For kind 0 the payload is also parsed as a
// variable. Other kinds return true with the raw payload left for the caller.
bool ReadRecord(std::span<const uint8_t> file, uint32_t slot, SavedRecord& out) {
    SpanSaveFileSource source(file);
    SaveFileHeader header;
    SaveFault fault;
    LoadedRecord record;
    if (!ReadSaveFileHeader(source, header, fault) ||
        ReadSaveRecord(source, header, slot, record, fault) != RecordReadResult::Ok) {
        return false;
    }
    out.kind = record.kind;
    out.payload = std::move(record.payload);
    return out.kind != 0 || ParseVariablePayload(out.payload, out.variable, fault);
}

// INT64_MIN marks a failed read, so a stored INT64_MIN cannot be told apart from a failure here.
int64_t SavedInteger(std::span<const uint8_t> file, uint32_t slot) {
    SavedRecord record;
    std::vector<int64_t> values;
    if (!ReadRecord(file, slot, record) || !DecodeSavedNumbers(record.variable.data, 1, values)) {
        return INT64_MIN;
    }
    return values[0];
}

// ---- the file layouts -----------------------------------------------------------------------

TEST(SaveCommandsTest, SlotsThreeAndSevenGoIntoANewFile) {
    test::TempFolder folder;
    // SAVE_DATA without a file only fills slot 3. The one with a file writes slot 7 together with
    // every filled slot, under the lowered name.
    ScriptedGame game(folder, R"(
global int a = 30
global int b = 70
@SYSTEM_START
SAVE_DATA slot=3 variable=a
SAVE_DATA file="Game01" slot=7 variable=b
loop
    WAIT frames=1
end
)");
    game.Frames(2);
    EXPECT_FALSE(game.Halted());
    const std::vector<uint8_t> file = SaveFileBytes(folder, "game01.sd");
    ASSERT_GT(file.size(), kSaveRecordsOffset);
    // Layout: magic, version at 4, record count at 8, slot count at 12, then one u32 offset per
    // slot from 16. Slot k sits at 16 + 4 * (k - 1), so slot 3 is at 24 and slot 7 at 40.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "VXSD");
    EXPECT_EQ(ReadU32(file, 4), kSaveFileVersion);
    EXPECT_EQ(ReadU32(file, 8), 2u);
    EXPECT_EQ(ReadU32(file, 12), 1024u);
    // Entries 2 and 6 hold the records; the first starts the record area.
    EXPECT_EQ(ReadU32(file, 16 + 4 * 2), kSaveRecordsOffset);
    const uint32_t second = ReadU32(file, 16 + 4 * 6);
    EXPECT_GT(second, kSaveRecordsOffset);
    // Each record begins with its own slot number.
    EXPECT_EQ(ReadU32(file, kSaveRecordsOffset), 3u);
    EXPECT_EQ(ReadU32(file, second), 7u);
    for (uint32_t k = 1; k <= kSaveSlotCount; ++k) {
        if (k != 3 && k != 7) {
            ASSERT_EQ(ReadU32(file, 16 + 4 * (k - 1)), 0u) << "entry of slot " << k;
        }
    }
    EXPECT_EQ(SavedInteger(file, 3), 30);
    EXPECT_EQ(SavedInteger(file, 7), 70);
    // The slots were emptied by the write.
    for (const auto& slot : game.engine.saves.slots) {
        ASSERT_TRUE(slot.empty());
    }
}

TEST(SaveCommandsTest, SavingSlotFiveAgainRewritesTheFile) {
    test::TempFolder folder;
    // The WAITs split the script so that each Frames(1) call runs one step. step, variable 1,
    // shows how far it got.
    ScriptedGame game(folder, R"(
global int value = 1
global int step = 0
@SYSTEM_START
SAVE_DATA slot=5 variable=value
SAVE_DATA file="game01" slot=2 variable=value
step = 1
WAIT frames=1
value = 55
SAVE_DATA file="game01" slot=5 variable=value
step = 2
WAIT frames=1
value = 99
SAVE_DATA slot=9 variable=value
SAVE_DATA file="game01" slot=5 variable=value
step = 3
loop
    WAIT frames=1
end
)");
    game.Frames(1);
    ASSERT_EQ(game.Variable(1).integers[0], 1);
    const std::vector<uint8_t> first = SaveFileBytes(folder, "game01.sd");
    ASSERT_EQ(ReadU32(first, 8), 2u);
    const uint32_t slot2_at = ReadU32(first, 16 + 4 * 1);
    const uint32_t slot5_at = ReadU32(first, 16 + 4 * 4);
    EXPECT_LT(slot2_at, slot5_at); // written in increasing slot order

    game.Frames(1);
    ASSERT_EQ(game.Variable(1).integers[0], 2);
    const std::vector<uint8_t> second = SaveFileBytes(folder, "game01.sd");
    EXPECT_EQ(ReadU32(second, 8), 2u);
    // Rewriting slot 5 alone keeps both records at their earlier offsets and keeps slot 2's value
    // 1.
    EXPECT_EQ(ReadU32(second, 16 + 4 * 1), slot2_at);
    EXPECT_EQ(ReadU32(second, 16 + 4 * 4), slot5_at); // replaced where it stood
    EXPECT_EQ(SavedInteger(second, 5), 55);
    EXPECT_EQ(SavedInteger(second, 2), 1);

    game.Frames(1);
    ASSERT_EQ(game.Variable(1).integers[0], 3);
    const std::vector<uint8_t> third = SaveFileBytes(folder, "game01.sd");
    EXPECT_EQ(ReadU32(third, 8), 3u); // slot 9 was new
    EXPECT_EQ(SavedInteger(third, 5), 99);
    EXPECT_EQ(SavedInteger(third, 9), 99);
    EXPECT_EQ(SavedInteger(third, 2), 1);
    // The new slot 9 record is placed after slot 5's.
    EXPECT_GT(ReadU32(third, 16 + 4 * 8), ReadU32(third, 16 + 4 * 4));
    EXPECT_FALSE(game.Halted());
}

// ---- errors -----------------------------------------------------------------------------------

TEST(SaveCommandsTest, ErrorsStopTheScriptWithTheirNumbers) {
    struct Case {
        const char* name;
        const char* body; // runs after the declarations below
        uint32_t code;    // the error reported
        bool halts;       // a fatal error stops the engine
        int64_t reached;  // the value of `after` once the run settles
    };
    // Variable 1 is `after`. A halting error stops the script before "after = 1", so it stays 0,
    // while the two cases that go on reach 1. Slots 0 and 1025 lie outside 1 to 1024, so nothing
    // is stored: the file is written with no records, and loading slot 0 reports the same code as
    // a slot with no record.
    const Case cases[] = {
        {"slot filled and not yet written",
         "SAVE_DATA slot=4 variable=n\n"
         "SAVE_DATA slot=4 variable=n\nafter = 1\n",
         102170, true, 0},
        {"folder part in the file name",
         "SAVE_DATA file=\"data/01\" slot=1 variable=n\n"
         "after = 1\n",
         102150, true, 0},
        {"name longer than 32 bytes",
         "SAVE_DATA file=\"abcdefghijabcdefghijabcdefghij123\" slot=1 variable=n\nafter = 1\n",
         102160, true, 0},
        {"loading a slot with no record goes on",
         "SAVE_DATA file=\"g\" slot=1 variable=n\nLOAD_DATA file=\"g\" slot=2 variable=n\n"
         "after = 1\n",
         102110, false, 1},
        {"loading from a missing file", "LOAD_DATA file=\"none\" slot=1 variable=n\nafter = 1\n",
         102100, true, 0},
        {"an array into one of other sizes",
         "SAVE_DATA file=\"g\" slot=1 variable=grid[*]\n"
         "LOAD_DATA file=\"g\" slot=1 variable=other[*]\nafter = 1\n",
         108090, true, 0},
        {"an array into one element",
         "SAVE_DATA file=\"g\" slot=1 variable=grid[*]\n"
         "LOAD_DATA file=\"g\" slot=1 variable=grid[0, 0]\nafter = 1\n",
         108080, true, 0},
        {"one element into a whole array",
         "SAVE_DATA file=\"g\" slot=1 variable=n\n"
         "LOAD_DATA file=\"g\" slot=1 variable=grid[*]\nafter = 1\n",
         108080, true, 0},
        {"an integer into a text",
         "SAVE_DATA file=\"g\" slot=1 variable=n\n"
         "LOAD_DATA file=\"g\" slot=1 variable=word\nafter = 1\n",
         102120, true, 0},
        {"a picture into a variable",
         "SAVE_DATA file=\"g\" slot=1 layer=\"pic\"\n"
         "LOAD_DATA file=\"g\" slot=1 variable=n\nafter = 1\n",
         108050, true, 0},
        {"a variable into a layer",
         "SAVE_DATA file=\"g\" slot=1 variable=n\n"
         "LOAD_DATA file=\"g\" slot=1 layer=\"pic\"\nafter = 1\n",
         108100, true, 0},
        {"saving a missing layer", "SAVE_DATA file=\"g\" slot=1 layer=\"nothing\"\nafter = 1\n",
         101250, true, 0},
        {"loading into a missing layer",
         "SAVE_DATA file=\"g\" slot=1 layer=\"pic\"\n"
         "LOAD_DATA file=\"g\" slot=1 layer=\"nothing\"\nafter = 1\n",
         101250, true, 0},
        {"slots outside 1 to 1024 hold nothing",
         "SAVE_DATA slot=0 variable=n\nSAVE_DATA slot=1025 variable=n\n"
         "SAVE_DATA file=\"g\"\nLOAD_DATA file=\"g\" slot=0 variable=n\nafter = 1\n",
         102110, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        ScriptedGame game(folder, std::string("global int n = 5\n"
                                              "global int after = 0\n"
                                              "global int grid[2, 3] = 1\n"
                                              "global int other[3, 2] = 0\n"
                                              "global text word = \"\"\n"
                                              "@SYSTEM_START\n"
                                              "WAIT frames=1\n") +
                                      c.body + "loop\n    WAIT frames=1\nend\n");
        game.Frames(1);
        // The first frame stops at the WAIT, so the picture "pic" exists before the body's
        // commands run.
        game.AddPicture("pic", 2, 2, 1);
        game.Frames(3);
        EXPECT_EQ(game.LastCode(), c.code);
        EXPECT_EQ(game.Halted(), c.halts);
        EXPECT_EQ(game.Variable(1).integers[0], c.reached);
    }
}

TEST(SaveCommandsTest, NamesAreLowerCasedAndGetTheirSuffixOnce) {
    test::TempFolder folder;
    ScriptedGame game(folder, R"(
global int n = 8
@SYSTEM_START
SAVE_DATA file="GAME01" slot=1 variable=n
SAVE_DATA file="Other.SD" slot=1 variable=n
n = 0
LOAD_DATA file="game01.sd" slot=1 variable=n
loop
    WAIT frames=1
end
)");
    game.Frames(1);
    EXPECT_FALSE(game.Halted());
    // A name is lowered and gets ".sd" only when it lacks it, so "Other.SD" becomes other.sd.
    // Loading "game01.sd" then finds the file written as "GAME01".
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "save" / "game01.sd"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "save" / "other.sd"));
    // n was set to 0 before the load, so 8 proves the value came from the file.
    EXPECT_EQ(game.Variable(0).integers[0], 8);
}

TEST(SaveCommandsTest, SlotsClearEmptiesEverySlot) {
    test::TempFolder folder;
    // Slot 1 can be filled again after SAVE_SLOTS_CLEAR without the filled-slot error, and the
    // final write finds no slot filled.
    ScriptedGame game(folder, R"(
global int n = 8
@SYSTEM_START
SAVE_DATA slot=1 variable=n
SAVE_DATA slot=1024 variable=n
SAVE_SLOTS_CLEAR
SAVE_DATA slot=1 variable=n
SAVE_SLOTS_CLEAR
SAVE_DATA file="empty"
loop
    WAIT frames=1
end
)");
    game.Frames(1);
    EXPECT_FALSE(game.Halted()) << game.LastCode();
    const std::vector<uint8_t> file = SaveFileBytes(folder, "empty.sd");
    // A file with no records is only the header and directory, with a count of 0.
    ASSERT_EQ(file.size(), kSaveRecordsOffset);
    EXPECT_EQ(ReadU32(file, 8), 0u);
}

TEST(SaveCommandsTest, DamagedFilesAreRefusedWithTheirNumbers) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t code;
    };
    // A header-only file: magic, current version and 1024 slots, with every directory entry 0.
    std::vector<uint8_t> valid(kSaveRecordsOffset, 0);
    std::copy_n("VXSD", 4, valid.begin());
    WriteU32(valid, 4, kSaveFileVersion);
    WriteU32(valid, 12, 1024);
    std::vector<uint8_t> old_version = valid;
    WriteU32(old_version, 4, 311);
    std::vector<uint8_t> past_end = valid;
    WriteU32(past_end, 8, 1);
    WriteU32(past_end, 16, 1 << 20); // slot 1 far past the end
    // A record whose expanded length lies about its stream.
    std::vector<uint8_t> lying = valid;
    {
        std::vector<uint8_t> data;
        AppendSavedInteger(data, 7);
        std::vector<uint8_t> body;
        ASSERT_TRUE(BuildRecordBody(RecordKind::Variable,
                                    BuildVariablePayload(SavedType::Integer, {}, data), body));
        // Raises the u32 at offset 8 of the record body by 3, so the expanded length no longer
        // matches the stream.
        WriteU32(body, 8, ReadU32(body, 8) + 3);
        WriteU32(lying, 8, 1);
        // Slot 1's entry points at the record area, where the slot number 1 and then the body are
        // appended.
        WriteU32(lying, 16, kSaveRecordsOffset);
        AppendU32(lying, 1);
        lying.insert(lying.end(), body.begin(), body.end());
    }
    // A variable record with 9 dimensions.
    std::vector<uint8_t> nine = valid;
    {
        std::vector<uint8_t> payload;
        // A hand-built payload declaring 9 dimensions of size 1 and one 8-byte value, wrapped by
        // the same body builder as a real record.
        AppendU32(payload, 1);
        AppendU32(payload, 9);
        for (int i = 0; i < 9; ++i) {
            AppendU32(payload, 1);
        }
        AppendU32(payload, 8);
        AppendU64(payload, 1);
        std::vector<uint8_t> body;
        ASSERT_TRUE(BuildRecordBody(RecordKind::Variable, payload, body));
        WriteU32(nine, 8, 1);
        WriteU32(nine, 16, kSaveRecordsOffset);
        AppendU32(nine, 1);
        nine.insert(nine.end(), body.begin(), body.end());
    }
    // A record whose payload is no zlib stream at all.
    std::vector<uint8_t> garbage = valid;
    WriteU32(garbage, 8, 1);
    WriteU32(garbage, 16, kSaveRecordsOffset);
    AppendU32(garbage, 1);
    // The 12 bytes after the slot number are a record body header as given, followed by 6 bytes
    // that form no zlib stream.
    garbage.insert(garbage.end(), {0, 1, 0, 0, 6, 0, 0, 0, 16, 0, 0, 0});
    garbage.insert(garbage.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // Code 0 means no error code was recorded; that case shows one message box instead, which is
    // checked below. Every case leaves n at 5.
    const Case cases[] = {
        {"not a save file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, 108030},
        {"another version", old_version, 108040},
        {"directory entry past the end", past_end, 900000},
        {"expanded length that lies", lying, 900000},
        {"more than 8 dimensions", nine, 900000},
        {"not a zlib stream: shown as a load error", garbage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        // Placed in the save subfolder, where LOAD_DATA file="bad" looks for it.
        folder.Write("save/bad.sd", c.file);
        ScriptedGame game(folder, R"(
global int n = 5
@SYSTEM_START
LOAD_DATA file="bad" slot=1 variable=n
loop
    WAIT frames=1
end
)");
        game.Frames(2);
        EXPECT_EQ(game.LastCode(), c.code);
        EXPECT_EQ(game.host.desktop.message_box_count, c.code == 0 ? 1 : 0);
        EXPECT_EQ(game.Variable(0).integers[0], 5);
    }
}

// ---- round trips ------------------------------------------------------------------------------

// Every type, whole and by element, in one and several dimensions: saved by one engine and
// loaded by a second engine started afterwards on the same game folder.
TEST(SaveCommandsTest, EveryTypeAndShapeTravelsToTheNextRun) {
    // Variables are numbered 0 to 7 in this order.
    const std::string declarations = R"(
global int count = 0
global float real = 0.0
global text word = ""
global int grid[3, 4] = 0
global float reals[5] = 0.0
global text names[2, 2, 2] = ""
global int row[6] = 0
global text cell[3] = ""
)";
    test::TempFolder folder;
    {
        // The saver lives in its own scope, so its destructor shuts it down before the loader
        // starts on the same folder. The raw string is broken so the two double-byte characters
        // can be written as escapes, which a raw string would keep literally. The last one's
        // second byte is 0x5C and must survive unchanged. The loop runs loop_counter from 1 to 12
        // into grid[(n-1)/4, (n-1)%4], so flat element n-1 holds n*1000; grid[2, 3] is element 11
        // with 12000.
        ScriptedGame saver(folder, declarations + R"(
@SYSTEM_START
count = -9223372036854775807 - 1
real = -2.5
word = "caf)"
                                                  "\x82\xa0 \x95\x5c"
                                                  R"("
loop 12
    grid[(loop_counter - 1) / 4, (loop_counter - 1) % 4] = loop_counter * 1000
end
reals[0] = 0.1
reals[4] = 12345.678
names[1, 0, 1] = "deep"
names[0, 1, 0] = ""
names[1, 1, 1] = "last"
row[4] = 44
cell[2] = "element"
SAVE_DATA slot=1 variable=count
SAVE_DATA slot=2 variable=real
SAVE_DATA slot=3 variable=word
SAVE_DATA slot=4 variable=grid[*]
SAVE_DATA slot=5 variable=reals[*]
SAVE_DATA slot=6 variable=names[*]
SAVE_DATA slot=7 variable=row[4]
SAVE_DATA slot=8 variable=cell[2]
SAVE_DATA slot=9 variable=grid[2, 3]
SAVE_DATA file="all" slot=10 variable=reals[4]
loop
    WAIT frames=1
end
)");
        // One frame runs every SAVE_DATA. The last one names the file and writes all ten filled
        // slots at once.
        saver.Frames(1);
        ASSERT_FALSE(saver.Halted()) << saver.LastCode();
    }
    // Elements saved alone are loaded into other elements: row[4] into row[1], cell[2] into
    // cell[0], grid[2, 3] into grid[0, 1] after the whole grid, and reals[4] into reals[2].
    ScriptedGame loader(folder, declarations + R"(
@SYSTEM_START
LOAD_DATA file="all" slot=1 variable=count
LOAD_DATA file="all" slot=2 variable=real
LOAD_DATA file="all" slot=3 variable=word
LOAD_DATA file="all" slot=4 variable=grid[*]
LOAD_DATA file="all" slot=5 variable=reals[*]
LOAD_DATA file="all" slot=6 variable=names[*]
LOAD_DATA file="all" slot=7 variable=row[1]
LOAD_DATA file="all" slot=8 variable=cell[0]
LOAD_DATA file="all" slot=9 variable=grid[0, 1]
LOAD_DATA file="all" slot=10 variable=reals[2]
loop
    WAIT frames=1
end
)");
    loader.Frames(1);
    ASSERT_FALSE(loader.Halted()) << loader.LastCode();
    EXPECT_EQ(loader.Variable(0).integers[0], INT64_MIN);
    EXPECT_EQ(loader.Variable(1).floats[0], -2.5);
    EXPECT_EQ(loader.Variable(2).texts[0], "caf\x82\xa0 \x95\x5c");
    const VariableRecord& grid = loader.Variable(3);
    for (int i = 0; i < 12; ++i) {
        // Element 1 came from the single element grid[2, 3] afterwards.
        EXPECT_EQ(grid.integers[static_cast<std::size_t>(i)], i == 1 ? 12000 : (i + 1) * 1000)
            << "grid element " << i;
    }
    const VariableRecord& reals = loader.Variable(4);
    // Compared as bits, so 0.1 must come back exactly.
    EXPECT_EQ(std::bit_cast<uint64_t>(reals.floats[0]), std::bit_cast<uint64_t>(0.1));
    EXPECT_EQ(reals.floats[1], 0.0);
    EXPECT_EQ(reals.floats[2], 12345.678);
    EXPECT_EQ(reals.floats[4], 12345.678);
    // names[1, 0, 1] is flat index 1*4 + 0*2 + 1 = 5, and names[1, 1, 1] is 7.
    const VariableRecord& names = loader.Variable(5);
    ASSERT_EQ(names.texts.size(), 8u);
    EXPECT_EQ(names.texts[5], "deep");
    EXPECT_EQ(names.texts[7], "last");
    EXPECT_EQ(names.texts[0], "");
    const VariableRecord& row = loader.Variable(6);
    EXPECT_EQ(row.integers[1], 44);
    // row[4] was saved alone and loaded into row[1], so row[4] itself stays 0.
    EXPECT_EQ(row.integers[4], 0);
    EXPECT_EQ(loader.Variable(7).texts[0], "element");
    EXPECT_EQ(loader.Variable(7).texts[2], "");
}

// A layer picture saved by one engine replaces a layer of the same name in the next: a new
// node placed first among its siblings, with a default record and the saved pixels.
TEST(SaveCommandsTest, LayerPictureTravelsToTheNextRun) {
    // The same script saves unless command_line[1] is "load", in which case it loads. phase
    // becomes 1 once either branch has finished.
    const std::string source = R"(
global int phase = 0
@SYSTEM_START
WAIT frames=1
if command_line[1] == "load"
    LOAD_DATA file="pictures" slot=2 layer="shot"
else
    SAVE_DATA slot=2 layer="shot"
    SAVE_DATA file="pictures"
end
phase = 1
loop
    WAIT frames=1
end
)";
    test::TempFolder folder;
    std::vector<uint8_t> saved_pixels;
    {
        ScriptedGame saver(folder, source);
        saver.Frames(1);
        // Added after the first frame, so the save commands on the next frame find the layer.
        const LayerRecord& picture = saver.AddPicture("shot", 5, 3, 7);
        // 5 wide, 4 bytes per pixel and 3 high: the first 60 bytes.
        saved_pixels.assign(picture.picture.bytes.begin(),
                            picture.picture.bytes.begin() + 5 * 4 * 3);
        saver.Frames(2);
        ASSERT_EQ(saver.Variable(0).integers[0], 1) << saver.LastCode();
        ASSERT_FALSE(saver.Halted());
    }
    {
        SavedRecord record;
        ASSERT_TRUE(ReadRecord(SaveFileBytes(folder, "pictures.sd"), 2, record));
        // Kind 1 is a layer record, whose payload ReadRecord leaves unparsed.
        EXPECT_EQ(record.kind, 1);
        SavedLayer layer;
        SaveFault fault;
        ASSERT_TRUE(ParseLayerPayload(record.payload, layer, fault)) << fault.detail;
        EXPECT_EQ(layer.width, 5);
        EXPECT_EQ(layer.height, 3);
        EXPECT_TRUE(std::equal(layer.pixels.begin(), layer.pixels.end(), saved_pixels.begin()));
        // The record block is the layer's stored record: x at 96, opacity at 120.
        EXPECT_EQ(ReadU64(layer.record_block, 96), 3u);
        EXPECT_EQ(ReadU16(layer.record_block, 120), 100u);
    }
    ScriptedGame loader(folder, source);
    // Set after startup, before the first frame reaches the branch.
    loader.engine.state.arguments[1] = SjisText(std::string("load"));
    loader.Frames(1);
    loader.AddPicture("before", 1, 1, 1);
    // A different 2x2 "shot" exists before the load, and "before" was added ahead of it, so the
    // loaded node's move to first among its siblings is visible.
    loader.AddPicture("shot", 2, 2, 9);
    loader.Frames(2);
    ASSERT_EQ(loader.Variable(0).integers[0], 1) << loader.LastCode();
    ASSERT_FALSE(loader.Halted());
    NamedNode* shot = loader.Layer("shot");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->order_key, 1);
    EXPECT_EQ(loader.engine.layers.tree.root.first_child->first_child, shot); // first now
    const LayerRecord& record = *RecordOf(*shot);
    EXPECT_EQ(record.picture.width, 5);
    EXPECT_EQ(record.picture.height, 3);
    EXPECT_EQ(record.x, 0);         // a fresh record, not the saved one
    EXPECT_EQ(record.opacity, 256); // likewise
    EXPECT_TRUE(std::equal(saved_pixels.begin(), saved_pixels.end(), record.picture.bytes.begin()));
}

// ---- system values ----------------------------------------------------------------------------

TEST(SaveCommandsTest, SettingsReachScriptsAsSystemValues) {
    test::TempFolder folder;
    // 32 u32 words with word 10 set to 1; settings_value is expected to read that 1.
    std::vector<uint8_t> engine_words(32 * 4, 0);
    WriteU32(engine_words, 4 * 10, 1);
    folder.Write("vxcfg.dat", engine_words);
    ScriptedGame game(folder, R"(
global int mode = -1
global int value = -1
global int read_only = -1
global text folder = ""
@SYSTEM_START
mode = save_folder_mode
value = settings_value
read_only = folder_read_only
folder = save_folder
loop
    WAIT frames=1
end
)");
    game.Frames(1);
    EXPECT_EQ(game.Variable(0).integers[0], 0);
    EXPECT_EQ(game.Variable(1).integers[0], 1);
    EXPECT_EQ(game.Variable(2).integers[0], 0);
    // The save folder is the game folder's "save" subfolder, with a trailing slash.
    EXPECT_EQ(game.Variable(3).texts[0], folder.str() + "/save/");
}

} // namespace
} // namespace vx
