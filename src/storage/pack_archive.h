// Pack archives and their merged index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "storage/archive_source.h"
#include "storage/pack_format.h"

namespace vx {

struct Engine;
struct LoadedFile;

inline constexpr std::size_t kMaxPackArchives = 99; // a 100th fails (104130)
inline constexpr uint32_t kMaxPackEntries = 99999;  // a total of 100000 fails (104140)
inline constexpr std::size_t kMaxScanFolders = 1000;
inline constexpr int32_t kMaxScanDepth = 32;
inline constexpr std::size_t kUpdateSlots = 9;

// One registered archive, kept open for the whole run.
struct PackArchive {
    std::string path;      // engine form, as messages show it: ".\pac\data.vpf", lower case
    std::string host_path; // where it was opened
    std::unique_ptr<ArchiveSource> source;
    PackHeader header;
    bool is_update = false; // named update1.vpf .. update9.vpf
};

// One element of the merged index. The original kept only hash, archive and record
// position and went back to the archive for the rest; we keep the decoded record so that
// a lookup needs no read.
struct PackEntry {
    PackRecord record;
    uint16_t archive = 0;  // position in PackSet::archives
    bool disabled = false; // replaced by the same name in a later update archive
};

// Every entry of every archive, sorted by name hash (equal hashes in registration order).
struct PackIndex {
    std::vector<PackEntry> entries;
};

// Where an update archive was found; the later find of the same number wins.
struct UpdateSlot {
    std::string path; // engine form
    std::string host_path;
};

// The archive set: archives in registration order, the index and the modes they imply.
struct PackSet {
    std::vector<PackArchive> archives;
    std::array<UpdateSlot, kUpdateSlots> update_slots; // empty when not found
    PackIndex index;
    uint32_t total_entries = 0;
    bool embedded = false;
    bool packed_data = false; // compiled data comes from the archives
};

// Builds the archive set for the engine's game folder (or its embedded archive) into
// engine.packs: scans the game folder and its "pac" subfolder, registers update archives
// last, loads and sorts the index. Returns Status::NotFound (-1) after a reported error.
[[nodiscard]] Status BuildArchiveSet(Engine& engine);

// The building blocks, for callers that bring their own archives (tests, tools).
// Registers one archive whose engine-form path is `path`; Status::Ok also when the
// magic is wrong and the archive is skipped.
[[nodiscard]] Status RegisterArchive(Engine& engine, PackSet& set, std::string path,
                                     std::string host_path, std::unique_ptr<ArchiveSource> source);
// Reads the records of every registered archive into the index and sorts it.
[[nodiscard]] Status LoadPackIndex(Engine& engine, PackSet& set);

// Finds `name` (lower case, "\" separators) in the index. True, with the record's source,
// entry, archive, type and position filled, when found.
bool FindPackEntry(const PackSet& set, std::string_view name, LoadedFile& file);

// Reads the entry a successful FindPackEntry put into `file`. `name` is the requested name
// for messages. Returns Status::Damaged (-2) for damaged data or a failed expansion and
// Status::IoFailure (-3) when the archive cannot be read, the compression code is unknown
// or memory runs out; each reported.
[[nodiscard]] Status ReadPackEntry(Engine& engine, PackSet& set, LoadedFile& file,
                                   std::string_view name);

} // namespace vx
