// The file loader: every file the engine reads comes through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace vx {

struct Engine;

// A whole file, owned by the caller.
struct LoadedFile {
    std::string name; // the name asked for, in the engine's encoding
    std::vector<uint8_t> bytes;
};

enum class LoaderReport : uint8_t {
    Report, // a missing or unreadable file is reported (104060, 104010, 104030)
    Silent, // the caller decides what a missing file means
};

// Loads a file by its engine name: a relative path with "\" separators in code page 932,
// looked up below the data folder. Returns Status::NotFound when no source holds it and
// Status::IoFailure when it cannot be read.
[[nodiscard]] Status LoadFile(Engine& engine, std::string_view name, LoadedFile& file,
                              LoaderReport report);

// Finds a file on disk below `base` (a host folder ending in "/"), matching each path
// component without regard to ASCII case as the original file system did. `relative` is
// UTF-8 with "/" or "\" separators. Returns the host path, or an empty string.
std::string FindOnDisk(const std::string& base, std::string_view relative);

} // namespace vx
