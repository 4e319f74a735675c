// Asking whether a file exists, in the loader's sources or in a folder, without reading it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vx {

struct Engine;

// True when any source of the loader (preload cache, compiler memory, disk, packs) holds
// `name` exactly as given (an engine name: "\" separators, lower case).
bool FileInAnySource(Engine& engine, std::string_view name);

// The entry of `folder` whose name matches `component` without regard to ASCII case (an
// exact match wins); empty when there is none.
std::string MatchFolderEntry(const std::filesystem::path& folder, const std::string& component);

} // namespace vx
