// Fuzzes the save file reader: any bytes give loaded records or numbered faults, and a file
// that reads must also take new records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/save_file.h"
#include "storage/settings_files.h"

namespace {

// Layer pictures must parse to exactly 4 bytes per pixel (a 3×2 layer gives 24 bytes). Any other
// kind is read as a variable and decoded by its type. Decoder results are ignored; only crashes
// and out-of-bounds reads matter here.
void CheckPayload(const vx::LoadedRecord& record) {
    vx::SaveFault fault;
    if (record.kind == static_cast<uint8_t>(vx::RecordKind::LayerPicture)) {
        vx::SavedLayer layer;
        // Width and height are widened to uint64_t before multiplying, so a huge claimed size
        // cannot wrap the product and hide a mismatch.
        if (vx::ParseLayerPayload(record.payload, layer, fault) &&
            layer.pixels.size() !=
                4ull * static_cast<uint64_t>(layer.width) * static_cast<uint64_t>(layer.height)) {
            std::abort();
        }
        return;
    }
    vx::SavedVariable variable;
    if (!vx::ParseVariablePayload(record.payload, variable, fault)) {
        return;
    }
    // The count comes from the declared sizes, not from the data, so each decoder is given a count
    // that the data bytes may not back.
    const uint64_t count = vx::SavedElementCount(variable.sizes);
    std::vector<int64_t> numbers;
    std::vector<double> reals;
    std::vector<std::string> texts;
    // Type 1 goes to the integer decoder and 2 to the float decoder; every other type value, known
    // or not, goes to the text decoder.
    switch (variable.type) {
    case 1:
        (void)vx::DecodeSavedNumbers(variable.data, count, numbers);
        break;
    case 2:
        (void)vx::DecodeSavedFloats(variable.data, count, reals);
        break;
    default:
        (void)vx::DecodeSavedTexts(variable.data, count, texts);
        break;
    }
}

} // namespace

// The same bytes go first through both settings-file readers, then through the save-file reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    vx::EngineSettings settings;
    vx::ApplyEngineSettingsFile(bytes, settings);
    vx::ApplySaveFolderFile(bytes, settings);

    vx::SpanSaveFileSource source(bytes);
    vx::SaveFileHeader header;
    vx::SaveFault fault;
    if (!vx::ReadSaveFileHeader(source, header, fault)) {
        return 0;
    }
    int loaded = 0;
    // Slots are numbered from 1 while the directory is indexed from 0. A zero directory entry is
    // an empty slot and is skipped, and at most 8 filled slots are read per input.
    for (uint32_t slot = 1; slot <= vx::kSaveSlotCount && loaded < 8; ++slot) {
        if (header.directory[slot - 1] == 0) {
            continue;
        }
        ++loaded;
        vx::LoadedRecord record;
        if (vx::ReadSaveRecord(source, header, slot, record, fault) == vx::RecordReadResult::Ok) {
            CheckPayload(record);
        }
    }
    // Saving slots 1 and 9 over this file either composes a file that holds them or refuses.
    vx::SaveSlots slots;
    // One integer with empty sizes becomes the record body of slots[0]. It is copied to index 8,
    // so slots 1 and 9 hold the same record.
    std::vector<uint8_t> one;
    vx::AppendSavedInteger(one, 1);
    if (!vx::BuildRecordBody(vx::RecordKind::Variable,
                             vx::BuildVariablePayload(vx::SavedType::Integer, {}, one), slots[0])) {
        return 0;
    }
    slots[8] = slots[0];
    const std::vector<uint8_t> old(bytes.begin(), bytes.end());
    std::vector<uint8_t> out;
    vx::SaveWriteKind kind{};
    // The input is passed as the old file. When composing succeeds, reading the output back must
    // yield a header and a record in slot 9, or the run aborts; header is reused and overwritten
    // by the new read.
    if (vx::ComposeSaveFile(&old, slots, out, kind, fault)) {
        vx::SpanSaveFileSource again(out);
        vx::LoadedRecord record;
        if (!vx::ReadSaveFileHeader(again, header, fault) ||
            vx::ReadSaveRecord(again, header, 9, record, fault) != vx::RecordReadResult::Ok) {
            std::abort();
        }
    }
    return 0;
}
