// The compiler link's state: what the last link handed over and how long it may take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vx {

struct CompilerLinkState {
    // --link-timeout: the longest the engine waits for the compiler, in milliseconds; unset
    // waits as long as the compiler runs.
    std::optional<uint64_t> timeout_ms;
    bool linked = false;     // the data came through the link (the author's restart key works)
    uint32_t file_count = 0; // memory files handed over
    uint32_t block_size = 0; // bytes of the file block
    std::string data_folder; // host path named by the compiler
};

} // namespace vx
