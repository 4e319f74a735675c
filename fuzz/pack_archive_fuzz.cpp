// Fuzzes the pack archive reader: any bytes as an archive give an index (or a numbered
// error) and every entry reads or fails with a numbered error, never out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"
#include "storage/file_loader.h"
#include "storage/pack_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vx::platform::headless::HeadlessPlatform host;
    host.desktop.quiet = true;
    vx::Engine engine(host.platform);
    vx::PackSet& set = engine.packs;
    auto source = vx::ArchiveSource::FromBytes(std::vector<uint8_t>(data, data + size));
    if (vx::RegisterArchive(engine, set, ".\\fuzz.vpf", "fuzz.vpf", std::move(source)) !=
            vx::Status::Ok ||
        vx::LoadPackIndex(engine, set) != vx::Status::Ok) {
        return 0;
    }
    for (std::size_t i = 0; i < set.index.entries.size(); ++i) {
        const vx::PackEntry& entry = set.index.entries[i];
        vx::LoadedFile file;
        if (entry.disabled) {
            continue;
        }
        // A live entry whose stored hash is its name's is found by that name, and no other
        // live entry can answer for it (that one would have been a duplicate). An entry
        // whose stored hash lies cannot be found by name.
        const bool reachable = vx::Crc32(entry.record.name) == entry.record.name_hash;
        if (reachable && (!vx::FindPackEntry(set, entry.record.name, file) ||
                          file.entry != static_cast<int32_t>(i))) {
            std::abort();
        }
        file.entry = static_cast<int32_t>(i); // read this very entry, reachable or not
        const vx::Status status = vx::ReadPackEntry(engine, set, file, entry.record.name);
        if (status == vx::Status::Ok && file.bytes.size() != entry.record.expanded_size) {
            std::abort();
        }
    }
    return 0;
}
