// Loading files by their engine names from the preload cache, the compiler's memory files,
// the disk and the pack archives.
#include "storage/file_loader.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <system_error>

#include "core/ascii_case.h"
#include "core/engine.h"
#include "storage/file_probe.h"
#include "storage/pack_archive.h"

namespace vx {

// Walks `relative` one component at a time from `base` (or "." when `base` is empty), so a request
// for "bg\sky.png" below a folder holding "BG/Sky.PNG" yields the host path ending in
// "BG/Sky.PNG". Any component that cannot be matched makes the result empty.
std::string FindOnDisk(const std::string& base, std::string_view relative) {
    std::filesystem::path path =
        base.empty() ? std::filesystem::path(".") : std::filesystem::path(base);
    std::size_t start = 0;
    // The `<=` lets the last component, the one with no separator after it, be read. An empty
    // component from a doubled or trailing separator is skipped below.
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        const std::string component(relative.substr(start, end - start));
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            return {}; // names never leave the data folder
        }
        // The match is the entry's spelling on disk, so the host path that is built works on
        // case-sensitive file systems.
        const std::string match = MatchFolderEntry(path, component);
        if (match.empty()) {
            return {};
        }
        path /= match;
    }
    std::error_code error;
    // A path that names a folder, or that cannot be examined, counts as not found.
    if (!std::filesystem::is_regular_file(path, error)) {
        return {};
    }
    return path.string();
}

namespace {

// Where the probe looks for one exact candidate name.
enum class ProbeKind : uint8_t {
    File,     // a plain load: the type of a disk file stays unknown
    Resource, // an image or sound: a disk file's type comes from its extension
};

// Resets only the fields that say where a file is. The entry, archive, memory and preload indices
// are left as they are, because each is read only when `source` names its own kind.
void ClearLocation(LoadedFile& file) {
    file.bytes.clear();
    file.source = SourceKind::None;
    file.type = FileType::Unknown;
    file.host_path.clear();
}

// Groups are scanned from 0 upward and slots in order, so when several groups hold the same name
// the lowest group wins. The type comes from the cached slot, not from the name.
bool ProbePreload(Engine& engine, std::string_view name, LoadedFile& file) {
    const auto& groups = engine.files.preload;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t s = 0; s < groups[g].size(); ++s) {
            if (EqualsIgnoringAsciiCase(groups[g][s].name, name)) {
                file.source = SourceKind::Preload;
                file.group = static_cast<int32_t>(g);
                file.slot = static_cast<int32_t>(s);
                file.type = groups[g][s].type;
                return true;
            }
        }
    }
    return false;
}

bool ProbeMemory(Engine& engine, std::string_view name, LoadedFile& file) {
    const auto& files = engine.files.memory_files;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (EqualsIgnoringAsciiCase(files[i].name, name)) {
            file.source = SourceKind::CompilerMemory;
            file.memory_index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

// The engine name is in code page 932, so it is converted to UTF-8 before the listing cache of the
// data folder is searched.
bool ProbeDisk(Engine& engine, std::string_view name, LoadedFile& file, ProbeKind kind) {
    const std::string path = engine.files.disk.Find(engine.paths.data_folder,
                                                    engine.platform.desktop.Utf8FromCp932(name));
    if (path.empty()) {
        return false;
    }
    file.source = SourceKind::Disk;
    file.host_path = path;
    if (kind == ProbeKind::Resource) {
        file.type = FileTypeFromName(name);
    }
    return true;
}

// The first source holding `name` exactly; fills the location fields of `file`.
bool Probe(Engine& engine, std::string_view name, LoadedFile& file, ProbeKind kind) {
    // The preload cache and the compiler's memory files are asked first in every mode, so a file
    // preloaded or handed over by the compiler hides the same name on disk or in a pack.
    if (ProbePreload(engine, name, file) || ProbeMemory(engine, name, file)) {
        return true;
    }
    // An embedded game ships whole in the executable: its own files win over stray ones.
    if (engine.packs.embedded) {
        return FindPackEntry(engine.packs, name, file) || ProbeDisk(engine, name, file, kind);
    }
    return ProbeDisk(engine, name, file, kind) || FindPackEntry(engine.packs, name, file);
}

// Catches an allocation failure so that the caller can report FileOutOfMemory instead of letting
// the exception escape.
bool TryAssign(std::vector<uint8_t>& bytes, std::span<const uint8_t> from) {
    try {
        bytes.assign(from.begin(), from.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

Status ReportNoMemory(Engine& engine, const LoadedFile& file, const std::string& where) {
    ReportError(engine, ErrorCode::FileOutOfMemory, Severity::Fatal, {file.name},
                where + ": no memory for its contents");
    return Status::IoFailure;
}

// The size is taken by seeking to the end. `closer` closes the stream on every return path,
// including the early failure returns that report nothing.
Status ReadDiskFile(Engine& engine, LoadedFile& file) {
    std::FILE* stream = std::fopen(file.host_path.c_str(), "rb");
    if (stream == nullptr) {
        ReportError(engine, ErrorCode::FileReadFailed, Severity::Fatal, {file.name},
                    file.host_path + ": cannot be opened");
        return Status::IoFailure;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(stream, std::fclose);
    if (std::fseek(stream, 0, SEEK_END) != 0) {
        return Status::IoFailure;
    }
    // `ftell` gives -1 on failure, which the sign check refuses.
    const long size = std::ftell(stream);
    if (size < 0 || std::fseek(stream, 0, SEEK_SET) != 0) {
        return Status::IoFailure;
    }
    try {
        file.bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return ReportNoMemory(engine, file, file.host_path);
    }
    // A zero-length file reads 0 of 0 bytes and succeeds with an empty `bytes`.
    if (std::fread(file.bytes.data(), 1, file.bytes.size(), stream) != file.bytes.size()) {
        file.bytes.clear(); // a short read: the caller gets nothing, as with a failed open
        return Status::IoFailure;
    }
    return Status::Ok;
}

// Extensions a resource of `kind` may already carry.
bool HasKindExtension(std::string_view name, ResourceKind kind) {
    // Any kind other than Image is treated as sound, so for Sound only Wav and Ogg count.
    const FileType type = FileTypeFromName(name);
    if (kind == ResourceKind::Image) {
        return type == FileType::Bmp || type == FileType::Png || type == FileType::Jpeg ||
               type == FileType::Gif;
    }
    return type == FileType::Wav || type == FileType::Ogg;
}

// The extension a selector byte of the configured order stands for, or null.
const char* ExtensionFor(ResourceKind kind, uint8_t selector) {
    static constexpr const char* kImage[] = {".png", ".bmp", ".jpg", ".gif"};
    static constexpr const char* kSound[] = {".ogg", ".wav"};
    if (kind == ResourceKind::Image) {
        // Selectors are 1-based, so with Image a selector of 1 gives ".png" and 4 gives ".gif". A
        // selector of 0 or 5 gives null and is skipped by the caller.
        return selector >= 1 && selector <= 4 ? kImage[selector - 1] : nullptr;
    }
    return selector >= 1 && selector <= 2 ? kSound[selector - 1] : nullptr;
}

std::span<const uint8_t> OrderFor(const Engine& engine, ResourceKind kind) {
    if (kind == ResourceKind::Image) {
        return engine.config.image_order;
    }
    return engine.config.sound_order;
}

} // namespace

// The full component pass runs only when the name holds '/', '.' or ':'. For example,
// "a/./b/../c.png" gives the pieces "a/", then "b/", then "b/" is popped, then "c.png", so the
// result is "a/c.png" before PackEntryName.
std::string NormaliseResourceName(std::string_view name) {
    // A lead byte counts only when a trail byte follows it, so a lone lead byte at the end is
    // treated as a single byte.
    auto is_lead = [&](std::size_t i) {
        return IsSjisLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size();
    };
    bool special = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (is_lead(i)) {
            ++i;
        } else if (name[i] == '/' || name[i] == '.' || name[i] == ':') {
            special = true;
            break;
        }
    }
    std::string result;
    // A plain name skips the component pass but still goes through PackEntryName below.
    if (!special) {
        result = std::string(name);
    } else {
        std::string_view work = name;
        // Only one prefix is removed, with ":/" tested before ":".
        if (work.starts_with(":/")) {
            work.remove_prefix(2);
        } else if (work.starts_with(":")) {
            work.remove_prefix(1);
        } else if (work.starts_with("/")) {
            work.remove_prefix(1);
        }
        // Each piece is a component with the slash that ended it.
        std::vector<std::string> pieces;
        std::size_t at = 0;
        while (at < work.size()) {
            std::size_t end = at;
            while (end < work.size() && work[end] != '/') {
                end +=
                    IsSjisLeadByte(static_cast<unsigned char>(work[end])) && end + 1 < work.size()
                        ? 2
                        : 1;
            }
            const std::string_view component = work.substr(at, end - at);
            const bool slash = end < work.size();
            // "." and ".." are resolved only when a slash follows them. A final "." or ".." is
            // kept as a name, and ".." at the start pops nothing, so a name never climbs above its
            // root.
            if (slash && component == ".") {
                // dropped
            } else if (slash && component == "..") {
                if (!pieces.empty()) {
                    pieces.pop_back();
                }
            } else {
                pieces.push_back(std::string(component) + (slash ? "/" : ""));
            }
            at = slash ? end + 1 : end;
        }
        for (const std::string& piece : pieces) {
            result += piece;
        }
        // A name ending in "/" (such as "a/") loses that last slash, giving "a".
        if (!result.empty() && result.back() == '/') {
            result.pop_back();
        }
    }
    return PackEntryName(result);
}

// The location fields are cleared first, so nothing from an earlier use of `file` decides where
// this one is read from. Only a missing file depends on `report`; read errors go through
// ReadLocatedFile.
Status LoadFile(Engine& engine, std::string_view name, LoadedFile& file, LoaderReport report) {
    ClearLocation(file);
    file.name = std::string(name);
    if (!Probe(engine, name, file, ProbeKind::File)) {
        if (report == LoaderReport::Report) {
            ReportError(engine, ErrorCode::FileMissing, Severity::Fatal, {file.name},
                        engine.platform.desktop.Utf8FromCp932(name) + ": in no source");
        }
        return Status::NotFound;
    }
    return ReadLocatedFile(engine, file);
}

// The exact spelling is tried first with one existence check. Only when that fails is the folder
// listed, and the first case-insensitive hit in listing order is returned.
std::string MatchFolderEntry(const std::filesystem::path& folder, const std::string& component) {
    std::error_code error;
    if (std::filesystem::exists(folder / component, error)) {
        return component;
    }
    // With the error-code overload, a folder that cannot be opened gives an empty range, so the
    // result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (EqualsIgnoringAsciiCase(name, component)) {
            return name;
        }
    }
    return {};
}

// Probes with the plain-file kind and discards the location, so nothing is read and nothing is
// reported.
bool FileInAnySource(Engine& engine, std::string_view name) {
    LoadedFile file;
    return Probe(engine, name, file, ProbeKind::File);
}

// `bytes` is cleared before dispatching, so a failing disk or memory read leaves no contents from
// an earlier load.
Status ReadLocatedFile(Engine& engine, LoadedFile& file) {
    file.bytes.clear();
    switch (file.source) {
    case SourceKind::Disk:
        return ReadDiskFile(engine, file);
    case SourceKind::Pack:
        return ReadPackEntry(engine, engine.packs, file, file.name);
    case SourceKind::CompilerMemory: {
        const auto& files = engine.files.memory_files;
        // The index was recorded by an earlier probe. One that is out of range gives IoFailure
        // instead of an access past the end.
        if (file.memory_index < 0 || static_cast<std::size_t>(file.memory_index) >= files.size()) {
            return Status::IoFailure;
        }
        if (!TryAssign(file.bytes, files[static_cast<std::size_t>(file.memory_index)].bytes)) {
            return ReportNoMemory(engine, file, "compiler memory file");
        }
        return Status::Ok;
    }
    case SourceKind::Preload: {
        const auto& groups = engine.files.preload;
        if (file.group < 0 || static_cast<std::size_t>(file.group) >= groups.size() ||
            file.slot < 0 ||
            static_cast<std::size_t>(file.slot) >=
                groups[static_cast<std::size_t>(file.group)].size()) {
            return Status::IoFailure;
        }
        const PreloadSlot& slot =
            groups[static_cast<std::size_t>(file.group)][static_cast<std::size_t>(file.slot)];
        if (!TryAssign(file.bytes, slot.bytes)) {
            return ReportNoMemory(engine, file, "preload cache");
        }
        return Status::Ok;
    }
    case SourceKind::None:
        break;
    }
    return Status::IoFailure;
}

// On success `file.name` and `resolved` both hold the candidate found. On a miss `file.name` holds
// the normalised base name.
LocateResult LocateResource(Engine& engine, LoadedFile& file, std::string& resolved,
                            std::string_view name, ResourceKind kind) {
    ClearLocation(file);
    const std::string base = NormaliseResourceName(name);
    const auto probe = [&](const std::string& candidate) {
        file.name = candidate;
        if (!Probe(engine, candidate, file, ProbeKind::Resource)) {
            return false;
        }
        resolved = candidate;
        return true;
    };
    if (HasKindExtension(base, kind)) {
        return probe(base) ? LocateResult::Found : LocateResult::Missing;
    }
    // With an image order of {1, 2}, "title" is tried as "title.png" and then "title.bmp". The
    // first candidate that any source holds stops the search.
    for (const uint8_t selector : OrderFor(engine, kind)) {
        const char* extension = ExtensionFor(kind, selector);
        if (extension != nullptr && probe(base + extension)) {
            return LocateResult::Found;
        }
    }
    file.name = base;
    return LocateResult::Missing;
}

Status PreloadFile(Engine& engine, int32_t group, ResourceKind kind, std::string_view name) {
    if (group < 0 || static_cast<std::size_t>(group) >= kPreloadGroups) {
        return Status::NotFound; // the file command checks the group before calling
    }
    LoadedFile file;
    std::string resolved;
    switch (LocateResource(engine, file, resolved, name, kind)) {
    case LocateResult::Found:
        break;
    case LocateResult::Missing:
        return Status::Ok;
    case LocateResult::Failed:
        return Status::NotFound;
    }
    auto& slots = engine.files.preload[static_cast<std::size_t>(group)];
    // A hit in the preload cache can only come from the cache itself, because Probe asks it first.
    // When the hit is in another group, its bytes are copied into this group below.
    if (file.source == SourceKind::Preload && file.group == group) {
        // Already here: it becomes the newest without being read again.
        auto it = slots.begin() + file.slot;
        PreloadSlot moved = std::move(*it);
        slots.erase(it);
        slots.push_back(std::move(moved));
        return Status::Ok;
    }
    if (ReadLocatedFile(engine, file) != Status::Ok) {
        return Status::NotFound;
    }
    // The group is full at 512 slots. Its front slot, the one used least recently, is dropped
    // before the new one is appended at the end.
    if (slots.size() >= kPreloadSlots) {
        slots.erase(slots.begin()); // the least recently used file goes
    }
    // The slot keeps the resolved name, extension included, so a later probe for that exact
    // candidate finds it here.
    slots.push_back({resolved, file.type, std::move(file.bytes)});
    return Status::Ok;
}

} // namespace vx
