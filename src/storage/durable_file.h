// Replacing a file so that a crash or a failed write never loses its old contents.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vx {

// Called after the new contents are written and synced, just before they replace the old
// file; returning an errno value makes the replacement fail at that point. Tests use it to
// stand for a crash or a full disk between writing and renaming.
using BeforeReplaceHook = std::function<int(const std::string& new_file_path)>;

// Writes `bytes` to a new file in the folder of `path`, syncs it, and renames it over
// `path` (creating it when absent). Returns 0, or the errno of the step that failed; the old
// file is then untouched and the new one removed.
int ReplaceFileDurably(const std::string& path, std::span<const uint8_t> bytes,
                       const BeforeReplaceHook& before_replace = {});

} // namespace vx
