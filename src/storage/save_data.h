// Save slots and save files on disk: what SAVE_DATA, LOAD_DATA and SAVE_SLOTS_CLEAR do
// below the script level.
//
// Save files are never changed in place: every write composes the whole new file and
// replaces the old one durably (storage/durable_file.h), so a failed or interrupted save
// leaves the previous file readable.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/status.h"
#include "storage/durable_file.h"
#include "storage/save_file.h"

namespace vx {

struct Engine;

inline constexpr std::size_t kMaxSaveFileNameBytes = 32;

// The save slots of a run, one record on the Engine (`engine.saves`).
struct SaveState {
    SaveSlots slots;
    BeforeReplaceHook before_replace; // test seam, see ReplaceFileDurably
};

// Names for the error messages of the running command, in the engine's encoding.
struct SaveCommandNames {
    std::string command;       // the command's name
    std::string file_argument; // parameter 0's name
    std::string slot_argument; // parameter 1's name
};

// Checks a script's save file name and completes it: lower case, "/" turned into "\",
// ".sd" appended unless present. A name longer than 32 bytes reports 102160, one with a
// folder part 102150; both return false.
[[nodiscard]] bool CompleteSaveFileName(Engine& engine, std::string_view name,
                                        const SaveCommandNames& names, std::string& out);

// The host path of a completed save file name in the save folder. An existing file is found
// whatever the case of its name.
std::string SaveFileHostPath(Engine& engine, std::string_view file_name);

// Compresses `payload` into slot `slot` (1 … 1024; other numbers have no slot and are
// ignored). A filled slot reports 102170; a compressor out of memory shows "Compress
// Error.". Status::NotFound after either.
[[nodiscard]] Status FillSaveSlot(Engine& engine, int64_t slot, RecordKind kind,
                                  std::span<const uint8_t> payload, const SaveCommandNames& names);

// Writes every filled slot into the save file (a completed name), creating the save folder
// and the file, appending, or rewriting as needed, then empties all slots. A file that is
// not a save file reports 108030 or 108040; a file that cannot be written reports 102140 and
// stays as it was. Status::NotFound after a report (the slots then stay filled).
[[nodiscard]] Status WriteSaveSlots(Engine& engine, std::string_view file_name,
                                    const SaveCommandNames& names);

void ClearSaveSlots(SaveState& saves);

enum class LoadOutcome : uint8_t {
    Loaded,
    NoRecord, // reported as a warning (102110): the script goes on
    Failed,   // reported or shown; the command fails
};

// Reads and expands the record of `slot` from the save file (a completed name).
[[nodiscard]] LoadOutcome ReadSaveFileRecord(Engine& engine, std::string_view file_name,
                                             int64_t slot, const SaveCommandNames& names,
                                             LoadedRecord& record);

// Reports a fault found in a loaded record (108050 … 108110, 900000) as a fatal error.
void ReportSaveFault(Engine& engine, const SaveFault& fault, const SaveCommandNames& names,
                     std::string_view file_name);

} // namespace vx
