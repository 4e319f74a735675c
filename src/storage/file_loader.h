// The file loader: every file the engine reads comes through here.
//
// A name is looked up in four sources, the first that has it wins: the preload cache, the
// compiler's memory files, then the disk and the pack archives (the archives first when the
// game is embedded in the executable).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "storage/disk_listing.h"
#include "storage/pack_format.h"

namespace vx {

struct Engine;

enum class SourceKind : uint8_t {
    None = 0,
    Disk = 1,
    Pack = 2,
    CompilerMemory = 3,
    Preload = 4,
};

// A whole file, owned by the caller, and where it was found.
struct LoadedFile {
    std::string name; // the name asked for (or resolved), in the engine's encoding
    std::vector<uint8_t> bytes;
    SourceKind source = SourceKind::None;
    FileType type = FileType::Unknown; // from the entry, the cache slot or the extension
    int32_t entry = 0;                 // pack: entry number in the index
    int32_t archive = 0;               // pack: archive number
    int32_t position = 0;              // pack: archive offset just behind the entry's type byte
    int32_t memory_index = 0;          // compiler memory file number
    int32_t group = 0;                 // preload cache group 0..3
    int32_t slot = 0;                  // preload cache slot
    std::string host_path;             // disk: the file found

    int32_t size() const { return static_cast<int32_t>(bytes.size()); }
};

enum class LoaderReport : uint8_t {
    Report, // a missing file is reported (104060)
    Silent, // the caller decides what a missing file means
};

enum class ResourceKind : uint8_t {
    Image = 0,
    Sound = 1,
};

inline constexpr std::size_t kPreloadGroups = 4;
inline constexpr std::size_t kPreloadSlots = 512;

struct PreloadSlot {
    std::string name; // resolved name, extension included
    FileType type = FileType::Unknown;
    std::vector<uint8_t> bytes;
};

// A file handed over by the developer's compiler link.
struct MemoryFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct FileLoaderState {
    // Each group in order of use: the file used last is at the end.
    std::array<std::vector<PreloadSlot>, kPreloadGroups> preload;
    std::vector<MemoryFile> memory_files; // empty in packed-data mode
    DiskListingCache disk;                // folder listings of the data folder
};

// Loads a file by its engine name: a relative path with "\" separators in code page 932,
// lower case, exactly as it is looked up. Returns Status::Ok; Status::NotFound (-1) when no
// source has it (104060 reported only with LoaderReport::Report, as is 901040 for an archive
// that cannot be read); Status::Damaged (-2) for damaged pack data; Status::IoFailure (-3)
// when it cannot be read. Errors while reading are always reported.
[[nodiscard]] Status LoadFile(Engine& engine, std::string_view name, LoadedFile& file,
                              LoaderReport report);

// Reads the file a successful LocateResource found (the read step alone).
[[nodiscard]] Status ReadLocatedFile(Engine& engine, LoadedFile& file);

enum class LocateResult : int8_t {
    Found = 0,
    Missing = 1,
    Failed = -1, // reported
};

// Finds an image or sound: the name is normalised ("." and ".." dropped, lower case, "\"
// separators); a name with an extension of its kind is probed alone, any other gets each
// extension of the configured order in turn. `resolved` receives the name found.
LocateResult LocateResource(Engine& engine, LoadedFile& file, std::string& resolved,
                            std::string_view name, ResourceKind kind);

// Preloads an image or sound into cache group 0..3. Status::Ok also when no such file
// exists; Status::NotFound (-1) after a reported error.
[[nodiscard]] Status PreloadFile(Engine& engine, int32_t group, ResourceKind kind,
                                 std::string_view name);

// The name a resource request stands for: "." and ".." segments resolved as layer paths
// are (":" prefix and a leading "/" dropped), ASCII letters lowered, "/" turned into "\".
std::string NormaliseResourceName(std::string_view name);

// Finds a file on disk below `base` (a host folder ending in "/"), matching each path
// component without regard to ASCII case as the original file system did. `relative` is
// UTF-8 with "/" or "\" separators. Returns the host path, or an empty string.
std::string FindOnDisk(const std::string& base, std::string_view relative);

} // namespace vx
