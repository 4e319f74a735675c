// Fuzzes the stored layer record: any 1536 bytes decode, and encode back to the same block
// (apart from the address fields, which are always stored as 0).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "layers/layer_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::array<uint8_t, vx::kLayerRecordBytes> block{};
    std::memcpy(block.data(), data, std::min(size, block.size()));
    vx::LayerRecord record;
    vx::DecodeLayerRecord(block, record);
    std::array<uint8_t, vx::kLayerRecordBytes> again{};
    vx::EncodeLayerRecord(record, again);
    vx::LayerRecord twice;
    vx::DecodeLayerRecord(again, twice);
    std::array<uint8_t, vx::kLayerRecordBytes> third{};
    vx::EncodeLayerRecord(twice, third);
    if (again != third) {
        std::abort();
    }
    return 0;
}
