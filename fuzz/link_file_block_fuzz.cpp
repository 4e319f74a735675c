// Fuzzes the compiler link's file-block reader: the first four bytes are the announced file
// count, the rest is the block. Whatever it accepts must read back the same after a rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/byte_io.h"
#include "devtools/link_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const std::span<const uint8_t> input(data, size);
    const uint32_t count = vx::ReadU32(input, 0);
    std::vector<vx::MemoryFile> files;
    std::string fault;
    if (!vx::ReadFileBlock(input.subspan(4), count, files, fault)) {
        if (!files.empty() || fault.empty()) {
            std::abort();
        }
        return 0;
    }
    std::vector<vx::MemoryFile> again;
    if (files.size() != count ||
        !vx::ReadFileBlock(vx::WriteFileBlock(files), count, again, fault) ||
        again.size() != files.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (again[i].name != files[i].name || again[i].bytes != files[i].bytes) {
            std::abort();
        }
    }
    return 0;
}
