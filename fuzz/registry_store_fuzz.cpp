// Fuzzes the registry store reader: any bytes give sections whose values are found again by
// their own key and name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "storage/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const vx::RegistryFile file = vx::ParseRegistryFile(std::span<const uint8_t>(data, size));
    int checked = 0;
    for (const vx::RegistrySection& section : file.sections) {
        for (const auto& [name, value] : section.values) {
            if (++checked > 64) {
                return 0;
            }
            if (name.empty() || name == "@") {
                continue; // both name the default value
            }
            const std::string* found = vx::FindRegistryValue(file, section.key, name);
            if (found == nullptr || found->find('\0') != std::string::npos) {
                std::abort();
            }
        }
    }
    return 0;
}
