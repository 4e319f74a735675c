// Save slots and save files on disk: names, writing, durable replacement and loading.
#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "core/engine.h"
#include "platform/headless/headless_platform.h"
#include "storage/save_data.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

// Command names handed to every save call; they are passed through unchanged and are never
// inspected by these tests.
const SaveCommandNames kNames{"SAVE_DATA", "file", "slot"};

// Gives each test its own temporary game folder with a "save/" subfolder under it, and a headless
// engine bound to it. The save folder itself is not created here, so the first write has to create
// it.
struct SaveHarness {
    SaveHarness() : engine(host.platform) {
        // Set before any test step runs, so that the reports the refusal cases cause do not reach
        // the headless desktop.
        host.desktop.quiet = true;
        engine.paths.game_folder = folder.str() + "/";
        engine.settings.save_folder = engine.paths.game_folder + "save/";
    }
    // Builds the same folder as settings.save_folder, for reading the files directly from disk.
    std::filesystem::path SaveFolder() const { return folder.path() / "save"; }
    std::vector<uint8_t> FileBytes(const char* name) const {
        return test::ReadWholeFile(SaveFolder() / name);
    }
    // Reads the engine's last reported error code, which refusal cases compare against a number or
    // an ErrorCode value.
    uint32_t LastCode() const { return engine.errors.last_code; }

    test::TempFolder folder;
    platform::headless::HeadlessPlatform host;
    Engine engine;
};

// An empty size list makes a single-element integer variable, which is the payload shape
// LoadInteger expects.
std::vector<uint8_t> OneInteger(int64_t value) {
    std::vector<uint8_t> data;
    AppendSavedInteger(data, value);
    return BuildVariablePayload(SavedType::Integer, {}, data);
}

// Loads slot `slot` of `file` and returns its single integer.
int64_t LoadInteger(SaveHarness& h, const char* file, int64_t slot) {
    LoadedRecord record;
    // EXPECT rather than ASSERT lets a failed load fall through to the parse and decode checks,
    // and the -1 fallback below keeps the return defined when nothing decodes.
    EXPECT_EQ(ReadSaveFileRecord(h.engine, file, slot, kNames, record), LoadOutcome::Loaded);
    SavedVariable variable;
    SaveFault fault;
    EXPECT_TRUE(ParseVariablePayload(record.payload, variable, fault)) << fault.detail;
    std::vector<int64_t> values;
    EXPECT_TRUE(DecodeSavedNumbers(variable.data, 1, values));
    return values.empty() ? -1 : values[0];
}

// Sorted so that listings compare equal whatever order directory_iterator yields.
std::vector<std::string> FolderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SaveDataTest, FileNames) {
    struct Case {
        const char* name;
        std::string input;
        // On refusal, the error field holds the code that must be reported and the engine must be
        // halted.
        const char* expected; // null: refused
        ErrorCode error;
    };
    // The 32 and 33 byte cases pin the length limit on the name without its suffix: 32 'a'
    // characters pass and gain ".sd", while 33 are refused.
    const Case cases[] = {
        {"suffix appended", "game01", "game01.sd", {}},
        {"lower-cased, suffix kept", "GAME01.SD", "game01.sd", {}},
        {"folder part with slash", "data/01", nullptr, ErrorCode::SaveFileNameHasFolder},
        {"folder part with backslash", "data\\01", nullptr, ErrorCode::SaveFileNameHasFolder},
        {"32 bytes", std::string(32, 'a'), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.sd", {}},
        {"33 bytes", std::string(33, 'a'), nullptr, ErrorCode::SaveFileNameTooLong},
        {"double-byte character ending in 0x5C",
         "\x83\x5C\x83\x74\x83\x67",
         "\x83\x5C\x83\x74\x83\x67.sd",
         {}},
        {"double-byte upper case letters stay", "\x82\x60", "\x82\x60.sd", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case keeps each case's report count and halt flag apart from the
        // others.
        SaveHarness h;
        std::string out;
        const bool ok = CompleteSaveFileName(h.engine, c.input, kNames, out);
        EXPECT_EQ(ok, c.expected != nullptr);
        if (c.expected != nullptr) {
            EXPECT_EQ(out, c.expected);
            EXPECT_EQ(h.engine.errors.report_count, 0);
        } else {
            EXPECT_EQ(h.LastCode(), static_cast<uint32_t>(c.error));
            EXPECT_TRUE(h.engine.state.halt);
        }
    }
}

TEST(SaveDataTest, SlotsThreeAndSevenGoIntoANewFileInTheSaveFolder) {
    SaveHarness h;
    ASSERT_EQ(FillSaveSlot(h.engine, 3, RecordKind::Variable, OneInteger(30), kNames), Status::Ok);
    ASSERT_EQ(FillSaveSlot(h.engine, 7, RecordKind::Variable, OneInteger(70), kNames), Status::Ok);
    ASSERT_EQ(WriteSaveSlots(h.engine, "game01.sd", kNames), Status::Ok);
    const auto bytes = h.FileBytes("game01.sd");
    // The header plus the 1024-entry offset directory take 16 + 4 * 1024 = 4112 bytes, so any
    // record must lie past that.
    ASSERT_GT(bytes.size(), 4112u);
    // Offset 8 holds the record count, which is two here, one for each of slots 3 and 7.
    EXPECT_EQ(ReadU32(bytes, 8), 2u);
    // The directory entry for slot k sits at 16 + 4 * (k - 1). Slot 3 is the lowest filled slot,
    // so its record comes first at 4112.
    EXPECT_EQ(ReadU32(bytes, 16 + 4 * 2), 4112u);
    EXPECT_NE(ReadU32(bytes, 16 + 4 * 6), 0u);
    // The loop checks every slot, so a write must leave none of them filled.
    for (const auto& slot : h.engine.saves.slots) {
        ASSERT_TRUE(slot.empty()) << "a write empties every slot";
    }
    EXPECT_EQ(LoadInteger(h, "game01.sd", 3), 30);
    EXPECT_EQ(LoadInteger(h, "game01.sd", 7), 70);
    EXPECT_EQ(FolderListing(h.SaveFolder()), (std::vector<std::string>{"game01.sd"}));
}

TEST(SaveDataTest, FilledSlotIsRefused) {
    SaveHarness h;
    ASSERT_EQ(FillSaveSlot(h.engine, 5, RecordKind::Variable, OneInteger(1), kNames), Status::Ok);
    // Slot numbers are 1-based while the slots array is 0-based, so slots[4] holds slot 5.
    const auto before = h.engine.saves.slots[4];
    EXPECT_EQ(FillSaveSlot(h.engine, 5, RecordKind::Variable, OneInteger(2), kNames),
              Status::NotFound);
    // A second fill of an occupied slot is refused with this code, and the first record must stay
    // as it was.
    EXPECT_EQ(h.LastCode(), 102170u);
    EXPECT_EQ(h.engine.saves.slots[4], before);
    ClearSaveSlots(h.engine.saves);
    EXPECT_TRUE(h.engine.saves.slots[4].empty());
}

TEST(SaveDataTest, RewriteAndAppendThroughTheDisk) {
    SaveHarness h;
    for (const int64_t slot : {3, 5}) {
        ASSERT_EQ(FillSaveSlot(h.engine, slot, RecordKind::Variable, OneInteger(slot), kNames),
                  Status::Ok);
    }
    ASSERT_EQ(WriteSaveSlots(h.engine, "game01.sd", kNames), Status::Ok);
    // Slot 5 can be filled again here because the preceding write emptied every slot.
    ASSERT_EQ(FillSaveSlot(h.engine, 5, RecordKind::Variable, OneInteger(55), kNames), Status::Ok);
    ASSERT_EQ(WriteSaveSlots(h.engine, "game01.sd", kNames), Status::Ok);
    // Rewriting slot 5 replaces its record rather than adding one, so the count stays at 2.
    EXPECT_EQ(ReadU32(h.FileBytes("game01.sd"), 8), 2u);
    ASSERT_EQ(FillSaveSlot(h.engine, 9, RecordKind::Variable, OneInteger(9), kNames), Status::Ok);
    ASSERT_EQ(WriteSaveSlots(h.engine, "game01.sd", kNames), Status::Ok);
    // Slot 9 is new to the file, which raises the count to 3.
    EXPECT_EQ(ReadU32(h.FileBytes("game01.sd"), 8), 3u);
    EXPECT_EQ(LoadInteger(h, "game01.sd", 3), 3);
    EXPECT_EQ(LoadInteger(h, "game01.sd", 5), 55);
    EXPECT_EQ(LoadInteger(h, "game01.sd", 9), 9);
    // Three writes to one file, one of them replacing a record, must not report any error.
    EXPECT_EQ(h.engine.errors.report_count, 0);
}

TEST(SaveDataTest, FailedReplacementLeavesTheOldFile) {
    SaveHarness h;
    ASSERT_EQ(FillSaveSlot(h.engine, 1, RecordKind::Variable, OneInteger(111), kNames), Status::Ok);
    ASSERT_EQ(WriteSaveSlots(h.engine, "game01.sd", kNames), Status::Ok);
    const auto before = h.FileBytes("game01.sd");

    // The new file is complete and synced, then the save stops before the rename.
    std::string seen_new_file;
    std::vector<uint8_t> new_contents;
    // The hook is handed the path of the fully written new file just before it would replace
    // game01.sd. Returning EIO makes the save fail at that point.
    h.engine.saves.before_replace = [&](const std::string& path) {
        seen_new_file = path;
        new_contents = test::ReadWholeFile(path);
        return EIO;
    };
    ASSERT_EQ(FillSaveSlot(h.engine, 1, RecordKind::Variable, OneInteger(222), kNames), Status::Ok);
    ASSERT_EQ(FillSaveSlot(h.engine, 2, RecordKind::Variable, OneInteger(2), kNames), Status::Ok);
    EXPECT_EQ(WriteSaveSlots(h.engine, "game01.sd", kNames), Status::NotFound);
    // The failure is reported with the same code used when the save folder cannot be made.
    EXPECT_EQ(h.LastCode(), 102140u);
    EXPECT_FALSE(seen_new_file.empty());
    // Slots 1 and 2 were both in the new file, so it is larger than the old file that held only
    // slot 1.
    EXPECT_GT(new_contents.size(), before.size()) << "the new file held both records";
    EXPECT_EQ(h.FileBytes("game01.sd"), before);
    EXPECT_EQ(FolderListing(h.SaveFolder()), (std::vector<std::string>{"game01.sd"}))
        << "the unfinished file is removed";

    // Both the hook and the halt flag are reset so that the load below runs the way a normal load
    // would.
    h.engine.saves.before_replace = nullptr;
    h.engine.state.halt = false;
    // Slot 1 still reads as 111, the value from before the failed save.
    EXPECT_EQ(LoadInteger(h, "game01.sd", 1), 111);
}

TEST(SaveDataTest, UnwritableSaveFolderReports102140) {
    SaveHarness h;
    // A file where the save folder should be: the folder cannot be created.
    h.folder.Write("save", {1, 2, 3});
    ASSERT_EQ(FillSaveSlot(h.engine, 1, RecordKind::Variable, OneInteger(1), kNames), Status::Ok);
    EXPECT_EQ(WriteSaveSlots(h.engine, "game01.sd", kNames), Status::NotFound);
    EXPECT_EQ(h.LastCode(), 102140u);
    // The save must leave the blocking file exactly as it was.
    EXPECT_EQ(test::ReadWholeFile(h.folder.path() / "save"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(SaveDataTest, SavingOverAForeignFileIsRefused) {
    SaveHarness h;
    // 5000 bytes is more than the 4112-byte header and directory, but the file does not start with
    // the save file magic.
    h.folder.Write("save/notes.sd", std::vector<uint8_t>(5000, 'x'));
    ASSERT_EQ(FillSaveSlot(h.engine, 1, RecordKind::Variable, OneInteger(1), kNames), Status::Ok);
    EXPECT_EQ(WriteSaveSlots(h.engine, "notes.sd", kNames), Status::NotFound);
    // The refusal has its own code, 108030, unlike the write failures above, and the file must not
    // be touched.
    EXPECT_EQ(h.LastCode(), 108030u);
    EXPECT_EQ(h.FileBytes("notes.sd"), std::vector<uint8_t>(5000, 'x'));
}

TEST(SaveDataTest, LoadingFailures) {
    struct Case {
        const char* name;
        const char* file;
        int64_t slot;
        LoadOutcome outcome;
        uint32_t code;
        bool halts;
    };
    // Only a missing record or an out-of-range slot lets the script go on. Every other failure
    // halts the engine.
    const Case cases[] = {
        {"missing file", "nothing.sd", 1, LoadOutcome::Failed, 102100, true},
        {"slot without a record: the script goes on", "game01.sd", 2, LoadOutcome::NoRecord, 102110,
         false},
        {"slot number outside 1..1024", "game01.sd", 1025, LoadOutcome::NoRecord, 102110, false},
        {"damaged record", "damaged.sd", 1, LoadOutcome::Failed, 900000, true},
        {"wrong version", "version.sd", 1, LoadOutcome::Failed, 108040, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHarness h;
        ASSERT_EQ(FillSaveSlot(h.engine, 1, RecordKind::Variable, OneInteger(1), kNames),
                  Status::Ok);
        ASSERT_EQ(WriteSaveSlots(h.engine, "game01.sd", kNames), Status::Ok);
        auto damaged = h.FileBytes("game01.sd");
        // Offset 16 is slot 1's directory entry. Pointing it two bytes before the end of the file
        // leaves too little room for a record.
        WriteU32(damaged, 16, static_cast<uint32_t>(damaged.size()) - 2);
        h.folder.Write("save/damaged.sd", damaged);
        auto version = h.FileBytes("game01.sd");
        // 311 differs from the 312 that new files carry at offset 4, so this copy is refused for
        // its version.
        WriteU32(version, 4, 311);
        h.folder.Write("save/version.sd", version);

        LoadedRecord record;
        EXPECT_EQ(ReadSaveFileRecord(h.engine, c.file, c.slot, kNames, record), c.outcome);
        EXPECT_EQ(h.LastCode(), c.code);
        EXPECT_EQ(h.engine.state.halt.load(), c.halts);
    }
}

TEST(SaveDataTest, ExistingFileIsFoundWhateverItsCase) {
    SaveHarness h;
    ASSERT_EQ(FillSaveSlot(h.engine, 1, RecordKind::Variable, OneInteger(42), kNames), Status::Ok);
    ASSERT_EQ(WriteSaveSlots(h.engine, "game01.sd", kNames), Status::Ok);
    // The rename changes only the case of the name, so the load below and the second write can
    // only succeed by matching the file name without regard to case.
    std::filesystem::rename(h.SaveFolder() / "game01.sd", h.SaveFolder() / "Game01.SD");
    EXPECT_EQ(LoadInteger(h, "game01.sd", 1), 42);
    ASSERT_EQ(FillSaveSlot(h.engine, 2, RecordKind::Variable, OneInteger(43), kNames), Status::Ok);
    ASSERT_EQ(WriteSaveSlots(h.engine, "game01.sd", kNames), Status::Ok);
    // The second write goes into the existing "Game01.SD" and does not create a second, lower-case
    // file beside it.
    EXPECT_EQ(FolderListing(h.SaveFolder()), (std::vector<std::string>{"Game01.SD"}));
    EXPECT_EQ(LoadInteger(h, "game01.sd", 2), 43);
}

} // namespace
} // namespace vx
