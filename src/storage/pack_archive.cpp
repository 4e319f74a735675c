// Pack archives and their merged index: finding the archives, building the index, lookup
// and reading entries.
#include "storage/pack_archive.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "core/engine.h"
#include "storage/file_loader.h"

namespace vx {

namespace {

// Whenever this name appears in any archive, the set is marked as holding packed data; the
// comparison ignores ASCII case.
constexpr const char* kEngineConfigEntry = "vxbin\\vxcfg.vbn";

// Only 'A'..'Z' are folded; every other byte, including those above 127, passes through unchanged.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsArchiveName(std::string_view name) {
    return name.size() >= 4 && EqualsIgnoringCase(name.substr(name.size() - 4), ".vpf");
}

// 1..9 for "update1.vpf" .. "update9.vpf" (any case), else 0.
int UpdateNumber(std::string_view file_name) {
    // 11 is "update" (6) plus one digit plus ".vpf" (4). "update10.vpf" has 12 characters and
    // "update0.vpf" has digit 0, so both give 0 and are treated as ordinary archives.
    if (file_name.size() != 11 || !EqualsIgnoringCase(file_name.substr(0, 6), "update") ||
        !EqualsIgnoringCase(file_name.substr(7), ".vpf")) {
        return 0;
    }
    const char digit = file_name[6];
    return digit >= '1' && digit <= '9' ? digit - '0' : 0;
}

// The file name of an engine-form path, without folder.
std::string_view FileNameOf(std::string_view path) {
    // Accepts either separator; a path without one is returned whole.
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Utf8(Engine& engine, std::string_view cp932) {
    return engine.platform.desktop.Utf8FromCp932(cp932);
}

struct ScanFolder {
    std::filesystem::path host;
    std::string path; // engine form, UTF-8 until it is stored
    int32_t depth = 1;
};

// The folder's entries by name, so that runs are repeatable whatever order the file
// system keeps.
std::vector<std::filesystem::directory_entry> ListFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::directory_entry> entries;
    // The constructor taking an error_code does not throw when the folder cannot be opened; it
    // gives an empty range and the folder simply contributes nothing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        entries.push_back(entry);
    }
    // Plain byte comparison, so it is case-sensitive: "B.vpf" sorts before "a.vpf".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    return entries;
}

Status OpenAndRegister(Engine& engine, PackSet& set, const std::string& path,
                       const std::string& host_path, uint64_t base) {
    auto source = ArchiveSource::OpenFile(host_path, base);
    return RegisterArchive(engine, set, path, host_path, std::move(source));
}

// Breadth-first over the game folder and its "pac" subfolder; ordinary archives are
// registered as they are found, update archives only remembered in their slots.
Status ScanGameFolder(Engine& engine, PackSet& set) {
    // The list grows while it is walked, so it is indexed rather than iterated, and each folder is
    // copied out because push_back may reallocate.
    std::vector<ScanFolder> folders;
    folders.push_back({std::filesystem::path(engine.paths.game_folder), ".", 1});
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const ScanFolder folder = folders[f];
        for (const auto& entry : ListFolder(folder.host)) {
            const std::string name = entry.path().filename().string();
            std::error_code error;
            if (entry.is_directory(error)) {
                // Only a folder named "pac" (any case) directly inside the game folder is queued;
                // folders at depth 2 have all their subfolders skipped.
                if (folder.depth > 1 || !EqualsIgnoringCase(name, "pac")) {
                    continue;
                }
                if (folders.size() >= kMaxScanFolders) {
                    ReportErrorPlain(engine, ErrorCode::FolderCountTooLarge, Severity::Fatal, {},
                                     "more than 1000 folders to search for archives");
                    return Status::NotFound;
                }
                if (folder.depth >= kMaxScanDepth) {
                    ReportErrorPlain(engine, ErrorCode::FolderTooDeep, Severity::Fatal, {},
                                     "archive folders nested 32 deep");
                    return Status::NotFound;
                }
                folders.push_back({entry.path(), folder.path + "\\" + name, folder.depth + 1});
                continue;
            }
            if (!IsArchiveName(name)) {
                continue;
            }
            const std::string path =
                LowerAsciiSjis(engine.platform.desktop.Cp932FromUtf8(folder.path + "\\" + name));
            // A later file with the same number overwrites the slot. The game folder is listed
            // before "pac", so if both hold update1.vpf, the one in "pac" is kept.
            if (const int update = UpdateNumber(name); update != 0) {
                set.update_slots[static_cast<std::size_t>(update - 1)] = {path,
                                                                          entry.path().string()};
                continue;
            }
            if (OpenAndRegister(engine, set, path, entry.path().string(), 0) != Status::Ok) {
                return Status::NotFound;
            }
        }
    }
    // Update archives are registered after every ordinary archive and in slot order 1..9, so they
    // get the highest archive numbers. Their entries are therefore indexed last, letting update9
    // override update1 and both override ordinary archives.
    for (const UpdateSlot& slot : set.update_slots) {
        if (!slot.host_path.empty() &&
            OpenAndRegister(engine, set, slot.path, slot.host_path, 0) != Status::Ok) {
            return Status::NotFound;
        }
    }
    return Status::Ok;
}

// Reads archive `number`'s records and adds them to the index, checking names against
// the entries already there. `last_with_hash` and `earlier_same_hash` chain the entries of
// equal hash so the check costs one map probe per entry.
Status AddArchiveEntries(Engine& engine, PackSet& set, uint16_t number,
                         std::unordered_map<uint32_t, uint32_t>& last_with_hash,
                         std::vector<uint32_t>& earlier_same_hash) {
    PackArchive& archive = set.archives[number];
    const PackHeader& header = archive.header;
    const auto fault = [&](const std::string& what) {
        ReportErrorPlain(engine, ErrorCode::PackVersionMismatch, Severity::Fatal, {archive.path},
                         Utf8(engine, archive.path) + ": " + what);
        return Status::NotFound;
    };
    // Summed in 64 bits so a huge record size cannot wrap; the records start right after the fixed
    // header.
    if (uint64_t{header.records_bytes} + kPackHeaderBytes > archive.source->Size()) {
        return fault("entry records run past the end of the file");
    }
    std::vector<uint8_t> records(header.records_bytes);
    if (!archive.source->Read(kPackHeaderBytes, records)) {
        ReportErrorPlain(engine, ErrorCode::PackOpenFailed, Severity::Warning, {archive.path},
                         Utf8(engine, archive.path) + ": entry records cannot be read");
        return Status::NotFound;
    }
    std::vector<PackRecord> parsed;
    parsed.reserve(header.entry_count);
    std::string why;
    if (!ParsePackRecords(records, header.entry_count, parsed, why)) {
        return fault(why);
    }
    for (PackRecord& record : parsed) {
        if (EqualsIgnoringCase(record.name, kEngineConfigEntry)) {
            set.packed_data = true;
        }
        const auto index = static_cast<uint32_t>(set.index.entries.size());
        const auto found = last_with_hash.find(record.name_hash);
        uint32_t earlier = found == last_with_hash.end() ? UINT32_MAX : found->second;
        // Walks earlier entries with the same hash from newest to oldest; different names sharing
        // a hash and entries already disabled are passed over.
        for (; earlier != UINT32_MAX; earlier = earlier_same_hash[earlier]) {
            PackEntry& other = set.index.entries[earlier];
            if (other.disabled || !EqualsIgnoringCase(other.record.name, record.name)) {
                continue;
            }
            // Two ordinary archives holding one name stop the whole load. An update archive
            // instead disables every earlier live entry of that name and keeps going.
            if (!archive.is_update) {
                ReportErrorPlain(engine, ErrorCode::PackEntryDuplicate, Severity::Warning,
                                 {record.name},
                                 Utf8(engine, record.name) + " is held by " +
                                     Utf8(engine, set.archives[other.archive].path) + " and " +
                                     Utf8(engine, archive.path));
                return Status::NotFound;
            }
            other.disabled = true; // a later update archive serves the name
        }
        // earlier_same_hash is indexed by entry number and pushed just before the entry, keeping
        // both lists aligned. With two entries of hash H it holds [UINT32_MAX, 0] and
        // last_with_hash[H] becomes 1.
        earlier_same_hash.push_back(found == last_with_hash.end() ? UINT32_MAX : found->second);
        last_with_hash[record.name_hash] = index;
        set.index.entries.push_back({std::move(record), number, false});
    }
    return Status::Ok;
}

} // namespace

Status RegisterArchive(Engine& engine, PackSet& set, std::string path, std::string host_path,
                       std::unique_ptr<ArchiveSource> source) {
    if (source == nullptr) {
        ReportErrorPlain(engine, ErrorCode::PackOpenFailed, Severity::Warning, {path},
                         host_path + ": cannot be opened");
        return Status::NotFound;
    }
    std::array<uint8_t, 16> bytes{};
    // At most 16 bytes are read; a shorter source passes only what it has, and the parser reports
    // that through `truncated`.
    const std::size_t available =
        static_cast<std::size_t>(std::min<uint64_t>(bytes.size(), source->Size()));
    if (!source->Read(0, std::span(bytes).first(available))) {
        ReportErrorPlain(engine, ErrorCode::PackOpenFailed, Severity::Warning, {path},
                         host_path + ": header cannot be read");
        return Status::NotFound;
    }
    bool truncated = false;
    const std::optional<PackHeader> header =
        ParsePackHeader(std::span(bytes).first(available), truncated);
    // A file that is not an archive returns Ok, so the scan goes on to its next file.
    if (!header) {
        LogLine(engine, host_path + ": not a pack archive, skipped");
        return Status::Ok;
    }
    if (truncated || header->version < kPackMinVersion) {
        ReportErrorPlain(engine, ErrorCode::PackVersionMismatch, Severity::Fatal, {path},
                         truncated ? host_path + ": header cut short"
                                   : host_path + ": format version " +
                                         std::to_string(header->version) + ", 234 or later needed");
        return Status::NotFound;
    }
    // Entry counts of all archives are accumulated in 64 bits before the limit check, so the sum
    // cannot wrap.
    const uint64_t total = uint64_t{set.total_entries} + header->entry_count;
    if (total > kMaxPackEntries) {
        ReportErrorPlain(engine, ErrorCode::PackEntryCountTooLarge, Severity::Fatal,
                         {int64_t{kMaxPackEntries + 1}},
                         host_path + ": " + std::to_string(total) + " entries in all");
        return Status::NotFound;
    }
    set.total_entries = static_cast<uint32_t>(total);
    // Archive numbers are later stored as uint16_t in each index entry and used to find the
    // archive again.
    if (set.archives.size() + 1 > kMaxPackArchives) {
        ReportErrorPlain(engine, ErrorCode::PackCountTooLarge, Severity::Fatal,
                         {int64_t{kMaxPackArchives + 1}}, host_path + ": one archive too many");
        return Status::NotFound;
    }
    PackArchive archive;
    // Decided from the engine-form file name, so only update1.vpf .. update9.vpf get the
    // overriding behaviour.
    archive.is_update = UpdateNumber(FileNameOf(path)) != 0;
    archive.path = std::move(path);
    archive.host_path = std::move(host_path);
    archive.source = std::move(source);
    archive.header = *header;
    set.archives.push_back(std::move(archive));
    return Status::Ok;
}

Status LoadPackIndex(Engine& engine, PackSet& set) {
    set.index.entries.clear();
    set.index.entries.reserve(set.total_entries);
    std::unordered_map<uint32_t, uint32_t> last_with_hash;
    last_with_hash.reserve(set.total_entries);
    std::vector<uint32_t> earlier_same_hash;
    earlier_same_hash.reserve(set.total_entries);
    // The chaining maps hold positions from before the sort and are local, so they are dropped
    // before those positions change.
    for (std::size_t i = 0; i < set.archives.size(); ++i) {
        const Status status = AddArchiveEntries(engine, set, static_cast<uint16_t>(i),
                                                last_with_hash, earlier_same_hash);
        if (status != Status::Ok) {
            return status;
        }
    }
    // The stable sort keeps archive and record order within one hash, so FindPackEntry scans equal
    // hashes in that order.
    std::stable_sort(set.index.entries.begin(), set.index.entries.end(),
                     [](const PackEntry& a, const PackEntry& b) {
                         return a.record.name_hash < b.record.name_hash;
                     });
    return Status::Ok;
}

Status BuildArchiveSet(Engine& engine) {
    PackSet& set = engine.packs;
    // Resetting first means a rebuild drops every archive and entry from an earlier build.
    set = PackSet{};
    // The archive is read from inside the executable, starting at the stored offset; such a build
    // always counts as packed data.
    if (engine.paths.embedded_archive) {
        set.embedded = true;
        set.packed_data = true;
        const std::string path = engine.platform.desktop.Cp932FromUtf8(engine.paths.executable);
        if (OpenAndRegister(engine, set, path, engine.paths.executable,
                            engine.paths.embedded_archive_offset) != Status::Ok) {
            return Status::NotFound;
        }
    } else if (ScanGameFolder(engine, set) != Status::Ok) {
        return Status::NotFound;
    }
    const Status status = LoadPackIndex(engine, set);
    // The summary is logged even when loading the index failed.
    LogLine(engine, std::to_string(set.archives.size()) + " pack archives, " +
                        std::to_string(set.index.entries.size()) + " entries" +
                        (set.packed_data ? ", packed data" : ""));
    return status;
}

bool FindPackEntry(const PackSet& set, std::string_view name, LoadedFile& file) {
    const uint32_t hash = Crc32(name);
    const auto& entries = set.index.entries;
    // lower_bound finds the first entry with the hash; the loop then checks each entry of that
    // hash in turn, skipping disabled entries and other names.
    auto it = std::lower_bound(
        entries.begin(), entries.end(), hash,
        [](const PackEntry& entry, uint32_t value) { return entry.record.name_hash < value; });
    for (; it != entries.end() && it->record.name_hash == hash; ++it) {
        if (it->disabled || !EqualsIgnoringCase(it->record.name, name)) {
            continue;
        }
        file.source = SourceKind::Pack;
        file.entry = static_cast<int32_t>(it - entries.begin());
        file.archive = it->archive;
        file.type = static_cast<FileType>(it->record.type);
        file.position =
            static_cast<int32_t>(it->record.record_position + 2 + it->record.name.size());
        return true;
    }
    return false;
}

Status ReadPackEntry(Engine& engine, PackSet& set, LoadedFile& file, std::string_view name) {
    file.bytes.clear();
    if (file.entry < 0 || static_cast<std::size_t>(file.entry) >= set.index.entries.size()) {
        return Status::IoFailure; // the record was not filled by a lookup
    }
    const PackEntry& entry = set.index.entries[static_cast<std::size_t>(file.entry)];
    PackArchive& archive = set.archives[entry.archive];
    const EntryReadOutcome outcome = ReadPackEntryBytes(*archive.source, entry.record, file.bytes);
    const std::string shown = Utf8(engine, name);
    // The repair lines are logged whatever the final result, so a failed repair still leaves its
    // first line.
    if (outcome.repair_attempted) {
        LogLine(engine, "[" + shown + "] ファイルに破損が見つかりました。修復を試みます。");
    }
    if (outcome.repaired) {
        LogLine(engine, "[" + shown + "] ファイルの修復に成功しました。");
    }
    const std::string detail = Utf8(engine, archive.path) + " " + shown + ": " + outcome.detail;
    // Damaged data and a buffer too small both return Damaged; memory and compression failures
    // return IoFailure, as does any result not listed.
    switch (outcome.result) {
    case EntryReadResult::Ok:
        return Status::Ok;
    case EntryReadResult::Damaged:
        ReportErrorPlain(engine, ErrorCode::PackEntryDamaged, Severity::Fatal,
                         {archive.path, std::string(name)}, detail);
        return Status::Damaged;
    case EntryReadResult::BufferTooSmall:
        ReportErrorPlain(engine, ErrorCode::ExpandBufferTooSmall, Severity::Fatal,
                         {std::string(name)}, detail);
        return Status::Damaged;
    case EntryReadResult::OutOfMemory:
        ReportErrorPlain(engine, ErrorCode::FileOutOfMemory, Severity::Fatal, {std::string(name)},
                         detail);
        return Status::IoFailure;
    case EntryReadResult::BadCompression:
        ReportErrorPlain(engine, ErrorCode::PackOpenFailed, Severity::Fatal, {archive.path},
                         detail);
        return Status::IoFailure;
    }
    return Status::IoFailure;
}

} // namespace vx
