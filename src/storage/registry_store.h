// The read-only registry store scripts read values from, and REGISTRY_READ.
//
// The store is a text file of sections named by whole key paths, as the registry writes them:
//
//     ; comments start with ";" or "#"
//     encoding=utf-8                 ; or cp932; before the first section; utf-8 by default
//     [HKEY_CURRENT_USER\Software\Maker\Game]
//     @=the key's default value
//     InstallPath=C:\Games\Game
//
// Key paths and value names match without regard to ASCII case; a value is the rest of its
// line after the first "=", up to a NUL byte if one occurs, without blanks around it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/script_system.h"

namespace vx {

struct RegistrySection {
    std::string key; // the whole key path, without a "\" at the end
    std::vector<std::pair<std::string, std::string>> values; // name ("@": default) and value
};

struct RegistryFile {
    bool utf8 = true; // texts are UTF-8; false: code page 932
    std::vector<RegistrySection> sections;
};

// Reads a store. Lines it cannot place (text outside a section, lines without "=") are
// skipped; a key named twice keeps both sections, the first holding a value wins.
RegistryFile ParseRegistryFile(std::span<const uint8_t> bytes);

// The value `name` of `key` (an empty name is the default value "@"), or null. Both are in
// the file's encoding.
const std::string* FindRegistryValue(const RegistryFile& file, std::string_view key,
                                     std::string_view name);

HandlerResult CmdRegistryRead(Engine& engine); // 61

} // namespace vx
