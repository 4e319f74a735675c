// Save files (.sd) and the record bodies held by the save slots.
#include "storage/save_file.h"

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <libdeflate.h>
#include <zlib.h>

#include "core/byte_io.h"

namespace vx {

namespace {

// The first four bytes of every save file; ReadSaveFileHeader refuses a file that does not begin
// with them.
constexpr uint8_t kSaveMagic[4] = {'V', 'X', 'S', 'D'};
// Bytes 1 to 3 of every record body, written after the kind byte.
constexpr uint8_t kBodyMarker[3] = {1, 0, 0};
// zlib level 1, its fastest setting, used for every slot body.
constexpr int kCompressionLevel = 1;
// A deflate stream expands at most about 1032-fold; an expanded length beyond that (plus a
// little for short streams) is a lie, and is refused before anything is allocated for it.
constexpr uint64_t kMaxExpansionRatio = 1032;
// Example: 10 compressed bytes may claim at most 10 × 1032 + 64 = 10,384 expanded bytes.
constexpr uint64_t kExpansionSlack = 64;

std::string At(uint64_t offset) {
    return " at offset " + std::to_string(offset);
}

// Records the code and detail and returns false, so a check can end with `return Fail(...)`.
bool Fail(SaveFault& fault, ErrorCode code, std::string detail) {
    fault.code = code;
    fault.detail = std::move(detail);
    return false;
}

void AppendBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

// ---- record bodies ------------------------------------------------------------------------

bool BuildRecordBody(RecordKind kind, std::span<const uint8_t> payload,
                     std::vector<uint8_t>& body) {
    // Lengths are stored in 32 bits: a larger payload could never be read back.
    if (payload.size() > std::numeric_limits<uint32_t>::max()) {
        // An empty body matters to FillSaveSlot, which reads it as a free slot, so a failed build
        // leaves the slot free.
        body.clear();
        return false;
    }
    // The output buffer is zlib's bound for the payload, so only memory can run out.
    const uLong bound = compressBound(static_cast<uLong>(payload.size()));
    // The body is sized as the header plus the bound up front and shrunk after compressing; the
    // stream goes straight behind the header bytes, so no copy is needed.
    try {
        body.assign(kRecordBodyHeaderBytes + bound, 0);
    } catch (const std::bad_alloc&) {
        body.clear();
        return false;
    }
    uLongf compressed = bound;
    const int result = compress2(body.data() + kRecordBodyHeaderBytes, &compressed, payload.data(),
                                 static_cast<uLong>(payload.size()), kCompressionLevel);
    // After compress2, `compressed` holds the stream's real length; a length beyond 32 bits could
    // not be stored in the header, so it is refused as well.
    if (result != Z_OK || compressed > std::numeric_limits<uint32_t>::max()) {
        body.clear();
        return false;
    }
    // Body layout: byte 0 the kind, bytes 1 to 3 the marker, bytes 4 to 7 the compressed length,
    // bytes 8 to 11 the payload length, then the zlib stream. ReadSaveRecord reads the same fields
    // 4 bytes later, behind the slot number.
    body.resize(kRecordBodyHeaderBytes + compressed);
    body[0] = static_cast<uint8_t>(kind);
    std::memcpy(body.data() + 1, kBodyMarker, sizeof kBodyMarker);
    WriteU32(body, 4, static_cast<uint32_t>(compressed));
    WriteU32(body, 8, static_cast<uint32_t>(payload.size()));
    return true;
}

// ---- variable payloads --------------------------------------------------------------------

void AppendSavedInteger(std::vector<uint8_t>& data, int64_t value) {
    // Integers are stored as their 64-bit two's-complement pattern and doubles as their raw bits,
    // so DecodeSavedNumbers and DecodeSavedFloats give back the same values.
    AppendU64(data, static_cast<uint64_t>(value));
}

void AppendSavedFloat(std::vector<uint8_t>& data, double value) {
    AppendU64(data, std::bit_cast<uint64_t>(value));
}

// Each text is its 32-bit byte length followed by its bytes, the form that DecodeSavedTexts walks.
void AppendSavedText(std::vector<uint8_t>& data, std::string_view text) {
    AppendU32(data, static_cast<uint32_t>(text.size()));
    data.insert(data.end(), text.begin(), text.end());
}

std::vector<uint8_t> BuildVariablePayload(SavedType type, std::span<const uint32_t> sizes,
                                          std::span<const uint8_t> data) {
    // Layout: type, dimension count, one 32-bit size per dimension, data length, then data, so the
    // reservation matches exactly. Example: 2 dimensions and 16 data bytes give 4 + 4 + 8 + 4 + 16
    // = 36 bytes.
    std::vector<uint8_t> payload;
    payload.reserve(12 + 4 * sizes.size() + data.size());
    AppendU32(payload, static_cast<uint32_t>(type));
    AppendU32(payload, static_cast<uint32_t>(sizes.size()));
    for (const uint32_t size : sizes) {
        AppendU32(payload, size);
    }
    AppendU32(payload, static_cast<uint32_t>(data.size()));
    AppendBytes(payload, data);
    return payload;
}

// Reads only the leading type field, for callers that need the type before the whole payload is
// parsed; false when fewer than 4 bytes exist.
bool PeekSavedType(std::span<const uint8_t> payload, uint32_t& type) {
    if (payload.size() < 4) {
        return false;
    }
    type = ReadU32(payload, 0);
    return true;
}

bool ParseVariablePayload(std::span<const uint8_t> payload, SavedVariable& out, SaveFault& fault) {
    if (payload.size() < 8) {
        return Fail(fault, ErrorCode::Internal, "variable record: payload too short");
    }
    out.type = ReadU32(payload, 0);
    const uint32_t dimensions = ReadU32(payload, 4);
    // The dimension limit is checked before data_offset is computed, which keeps the size loop and
    // the offset bounded.
    if (dimensions > kMaxSavedDimensions) {
        return Fail(fault, ErrorCode::Internal,
                    "variable record: " + std::to_string(dimensions) + " dimensions");
    }
    // Example: 2 dimensions give data_offset 8 + 8 + 4 = 20; the data length is read at byte 16
    // and the data starts at byte 20.
    const std::size_t data_offset = 8 + 4 * std::size_t{dimensions} + 4;
    if (payload.size() < data_offset) {
        return Fail(fault, ErrorCode::Internal, "variable record: sizes run past the payload");
    }
    out.sizes.clear();
    for (uint32_t i = 0; i < dimensions; ++i) {
        out.sizes.push_back(ReadU32(payload, 8 + 4 * std::size_t{i}));
    }
    const uint32_t length = ReadU32(payload, data_offset - 4);
    if (length > kMaxSavedVariableBytes) {
        return Fail(fault, ErrorCode::SavedVariableTooLong,
                    "variable record: " + std::to_string(length) + " data bytes");
    }
    // The data must fill the rest of the payload exactly; both trailing and missing bytes are
    // refused.
    if (payload.size() - data_offset != length) {
        return Fail(fault, ErrorCode::Internal,
                    "variable record: data length " + std::to_string(length) + " but " +
                        std::to_string(payload.size() - data_offset) + " bytes follow");
    }
    // out.data is a view into payload, so the payload buffer must outlive the SavedVariable.
    out.data = payload.subspan(data_offset, length);
    return true;
}

// Example: sizes {3, 4} give 12. Any zero size, or a product past kMaxSavedElements, gives 0, so 0
// stands for both cases; testing after each factor keeps the running product within the limit
// before the next multiplication.
uint64_t SavedElementCount(std::span<const uint32_t> sizes) {
    uint64_t count = 1;
    for (const uint32_t size : sizes) {
        count *= size; // both factors are at most 2^32 and 4,000,000: no overflow
        if (count == 0 || count > kMaxSavedElements) {
            return 0;
        }
    }
    return count;
}

bool DecodeSavedNumbers(std::span<const uint8_t> data, uint64_t count, std::vector<int64_t>& out) {
    // The count limit is tested first so that 8 * count cannot overflow. The data must then hold
    // exactly 8 bytes per element; for example, 3 elements need 24 bytes.
    if (count > kMaxSavedElements || data.size() != 8 * count) {
        return false;
    }
    out.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        out[i] = static_cast<int64_t>(ReadU64(data, 8 * i));
    }
    return true;
}

bool DecodeSavedFloats(std::span<const uint8_t> data, uint64_t count, std::vector<double>& out) {
    if (count > kMaxSavedElements || data.size() != 8 * count) {
        return false;
    }
    out.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        out[i] = std::bit_cast<double>(ReadU64(data, 8 * i));
    }
    return true;
}

bool DecodeSavedTexts(std::span<const uint8_t> data, uint64_t count,
                      std::vector<std::string>& out) {
    // Every element needs at least its 4-byte length.
    if (count > kMaxSavedElements || data.size() < 4 * count) {
        return false;
    }
    // The size test above has already refused any count that the data could not satisfy, before
    // reserve allocates for it.
    out.clear();
    out.reserve(count);
    std::size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // Both checks subtract from data.size(), so neither the position nor a stored length can
        // wrap. Example: count 2 with the 9 bytes [length 1, 'a', length 0] gives "a" and "" and
        // ends with at == 9.
        if (data.size() - at < 4) {
            return false;
        }
        const uint32_t length = ReadU32(data, at);
        at += 4;
        if (data.size() - at < length) {
            return false;
        }
        out.emplace_back(reinterpret_cast<const char*>(data.data() + at), length);
        at += length;
    }
    // Bytes left over after the last element make the data invalid.
    return at == data.size();
}

// ---- layer picture payloads ---------------------------------------------------------------

std::vector<uint8_t> BuildLayerPayload(std::span<const uint8_t> record_block,
                                       std::span<const uint8_t> pixels) {
    // Layout: block length, pixel byte count, the record block cut or zero-padded to
    // kSavedLayerBlockBytes, then the pixels; the resize after the block supplies the padding for
    // a short block.
    std::vector<uint8_t> payload;
    payload.reserve(8 + kSavedLayerBlockBytes + pixels.size());
    AppendU32(payload, static_cast<uint32_t>(kSavedLayerBlockBytes));
    AppendU32(payload, static_cast<uint32_t>(pixels.size()));
    AppendBytes(payload, record_block.first(std::min(record_block.size(), kSavedLayerBlockBytes)));
    payload.resize(8 + kSavedLayerBlockBytes, 0);
    AppendBytes(payload, pixels);
    return payload;
}

bool ParseLayerPayload(std::span<const uint8_t> payload, SavedLayer& out, SaveFault& fault) {
    if (payload.size() < 4 || ReadU32(payload, 0) != kSavedLayerBlockBytes) {
        return Fail(fault, ErrorCode::SavedLayerLayoutWrong,
                    "picture record: the record block is not 1536 bytes");
    }
    if (payload.size() < 8 + kSavedLayerBlockBytes) {
        return Fail(fault, ErrorCode::SavedLayerLayoutWrong,
                    "picture record: payload shorter than its record block");
    }
    // The stored pixel count is checked below against both the picture size and the bytes that
    // actually follow.
    const uint32_t pixel_bytes = ReadU32(payload, 4);
    const auto block = payload.subspan(8, kSavedLayerBlockBytes);
    const auto width = static_cast<int32_t>(ReadU32(block, kSavedLayerWidthOffset));
    const auto height = static_cast<int32_t>(ReadU32(block, kSavedLayerHeightOffset));
    // Width and height are read from fixed offsets in the block as signed values; negative ones
    // are refused before the product is formed.
    if (width < 0 || height < 0) {
        return Fail(fault, ErrorCode::SavedLayerLayoutWrong,
                    "picture record: negative size " + std::to_string(width) + " x " +
                        std::to_string(height));
    }
    // Four bytes per pixel. Example: a 2 × 3 picture needs 24 pixel bytes, and both the stored
    // count and the bytes after the block must be 24. Each factor is below 2^31, so the 64-bit
    // product cannot overflow.
    const uint64_t expected =
        uint64_t{4} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const std::size_t remaining = payload.size() - 8 - kSavedLayerBlockBytes;
    if (expected != pixel_bytes || remaining != pixel_bytes) {
        return Fail(fault, ErrorCode::SavedLayerLayoutWrong,
                    "picture record: " + std::to_string(width) + " x " + std::to_string(height) +
                        " picture with " + std::to_string(pixel_bytes) + " pixel bytes and " +
                        std::to_string(remaining) + " following");
    }
    // record_block and pixels are views into payload, which must outlive the SavedLayer.
    out.width = width;
    out.height = height;
    out.record_block = block;
    out.pixels = payload.subspan(8 + kSavedLayerBlockBytes);
    return true;
}

// ---- reading save files -------------------------------------------------------------------

bool SpanSaveFileSource::Read(uint64_t offset, std::span<uint8_t> out) {
    // Same rule as the disk source: the whole range is read or nothing is. memcpy is skipped for
    // an empty span, whose data pointer may be null.
    if (offset > m_bytes.size() || m_bytes.size() - offset < out.size()) {
        return false;
    }
    if (!out.empty()) {
        std::memcpy(out.data(), m_bytes.data() + offset, out.size());
    }
    return true;
}

bool ReadSaveFileHeader(SaveFileSource& source, SaveFileHeader& header, SaveFault& fault) {
    // Header layout: the magic, the version at byte 4, the record count at byte 8. The directory
    // at kSaveDirectoryOffset holds one 32-bit record offset per slot, with 0 for no record.
    std::array<uint8_t, kSaveFileHeaderBytes> head{};
    if (!source.Read(0, head) || std::memcmp(head.data(), kSaveMagic, 4) != 0) {
        return Fail(fault, ErrorCode::SaveFileNotRecognised, "no save file magic");
    }
    // A file of another version gets its own code, apart from a file that is not a save file at
    // all.
    const uint32_t version = ReadU32(head, 4);
    if (version != kSaveFileVersion) {
        return Fail(fault, ErrorCode::SaveFileVersionWrong,
                    "save file version " + std::to_string(version));
    }
    header.record_count = ReadU32(head, 8);
    std::array<uint8_t, 4 * kSaveSlotCount> directory{};
    if (!source.Read(kSaveDirectoryOffset, directory)) {
        return Fail(fault, ErrorCode::SaveFileNotRecognised, "save file ends inside its directory");
    }
    for (std::size_t i = 0; i < kSaveSlotCount; ++i) {
        header.directory[i] = ReadU32(directory, 4 * i);
    }
    return true;
}

RecordReadResult ReadSaveRecord(SaveFileSource& source, const SaveFileHeader& header, uint32_t slot,
                                LoadedRecord& record, SaveFault& fault) {
    // Slot 0, which ReadSaveFileRecord passes for out-of-range numbers, also ends here as
    // NoRecord.
    if (slot < 1 || slot > kSaveSlotCount || header.directory[slot - 1] == 0) {
        fault = {ErrorCode::SaveSlotNoRecord, "no record for slot " + std::to_string(slot)};
        return RecordReadResult::NoRecord;
    }
    const uint64_t offset = header.directory[slot - 1];
    std::array<uint8_t, 4 + kRecordBodyHeaderBytes> head{};
    // An offset before kSaveRecordsOffset would point into the header or directory. A successful
    // read of the slot number and body header also guarantees data_offset ≤ Size(), so the
    // subtraction below cannot wrap.
    if (offset < kSaveRecordsOffset || !source.Read(offset, head)) {
        Fail(fault, ErrorCode::Internal,
             "slot " + std::to_string(slot) + ": record" + At(offset) + " is outside the file");
        return RecordReadResult::Damaged;
    }
    // Each record starts with its own slot number, so a mismatch means the directory points to the
    // wrong place.
    if (ReadU32(head, 0) != slot) {
        Fail(fault, ErrorCode::Internal,
             "slot " + std::to_string(slot) + ": the record" + At(offset) + " belongs to slot " +
                 std::to_string(ReadU32(head, 0)));
        return RecordReadResult::Damaged;
    }
    // The body header starts 4 bytes in: the kind byte at 4, the compressed length at 8 and the
    // expanded length at 12.
    record.kind = head[4];
    const uint64_t compressed = ReadU32(head, 8);
    const uint64_t expanded = ReadU32(head, 12);
    const uint64_t data_offset = offset + head.size();
    if (source.Size() - data_offset < compressed) {
        Fail(fault, ErrorCode::Internal,
             "slot " + std::to_string(slot) + ": " + std::to_string(compressed) +
                 " compressed bytes run past the file");
        return RecordReadResult::Damaged;
    }
    // This is checked before any allocation, so a damaged length cannot make the loader ask for an
    // enormous buffer.
    if (expanded > compressed * kMaxExpansionRatio + kExpansionSlack) {
        Fail(fault, ErrorCode::Internal,
             "slot " + std::to_string(slot) + ": " + std::to_string(compressed) +
                 " compressed bytes cannot expand to " + std::to_string(expanded));
        return RecordReadResult::Damaged;
    }
    std::vector<uint8_t> packed;
    try {
        packed.resize(compressed);
        // Both buffers are allocated together, and a failure of either is reported as out of
        // memory rather than as damage.
        record.payload.resize(expanded);
    } catch (const std::bad_alloc&) {
        return RecordReadResult::OutOfMemory;
    }
    if (!source.Read(data_offset, packed)) {
        Fail(fault, ErrorCode::Internal, "slot " + std::to_string(slot) + ": read failed");
        return RecordReadResult::Damaged;
    }
    // The unique_ptr with libdeflate_free_decompressor frees the decompressor on every return
    // below.
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!decompressor) {
        return RecordReadResult::OutOfMemory;
    }
    std::size_t produced = 0;
    // libdeflate_zlib_decompress reads the zlib wrapper that compress2 writes. Passing &produced
    // lets it succeed with less output than the buffer, and the produced != expanded test then
    // refuses a stream shorter than its header claims.
    const libdeflate_result result =
        libdeflate_zlib_decompress(decompressor.get(), packed.data(), packed.size(),
                                   record.payload.data(), record.payload.size(), &produced);
    // Data that is not a valid stream is kept apart as ExpandFailed, which the caller shows as a
    // load error; any other failure, such as output that does not fit, counts as damage.
    if (result == LIBDEFLATE_BAD_DATA) {
        fault = {ErrorCode::Internal, "slot " + std::to_string(slot) + ": not a zlib stream"};
        return RecordReadResult::ExpandFailed;
    }
    if (result != LIBDEFLATE_SUCCESS || produced != expanded) {
        Fail(fault, ErrorCode::Internal,
             "slot " + std::to_string(slot) + ": the stream does not expand to " +
                 std::to_string(expanded) + " bytes");
        return RecordReadResult::Damaged;
    }
    return RecordReadResult::Ok;
}

// ---- writing save files -------------------------------------------------------------------

namespace {

// Directory entries are 32 bits, so no record may start past this offset.
constexpr uint64_t kMaxFileOffset = std::numeric_limits<uint32_t>::max();

// Appends slot k's record and enters its offset; false when the offset no longer fits.
bool AppendRecord(std::vector<uint8_t>& out, std::array<uint32_t, kSaveSlotCount>& directory,
                  uint32_t slot, std::span<const uint8_t> body) {
    // Only the record's start offset must fit; the record itself may run past it, and the next
    // append then fails.
    if (out.size() > kMaxFileOffset) {
        return false;
    }
    // The directory entry points at the slot number that precedes the body.
    directory[slot - 1] = static_cast<uint32_t>(out.size());
    AppendU32(out, slot);
    AppendBytes(out, body);
    return true;
}

void WriteHeader(std::vector<uint8_t>& out, uint32_t count,
                 const std::array<uint32_t, kSaveSlotCount>& directory) {
    // The magic and version are not touched here, since ComposeSaveFile writes or copies them; the
    // slot count goes at byte 12.
    WriteU32(out, 8, count);
    WriteU32(out, 12, kSaveSlotCount);
    for (std::size_t i = 0; i < kSaveSlotCount; ++i) {
        WriteU32(out, kSaveDirectoryOffset + 4 * i, directory[i]);
    }
}

bool TooLarge(SaveFault& fault) {
    return Fail(fault, ErrorCode::SaveFileWriteFailed, "the save file would exceed 4 GB");
}

// Appends every filled slot not in `written`, in increasing slot order.
bool AppendRemaining(std::vector<uint8_t>& out, std::array<uint32_t, kSaveSlotCount>& directory,
                     const SaveSlots& slots, const std::array<bool, kSaveSlotCount>& written,
                     uint32_t& appended) {
    // `written` marks slots already placed by the rewrite walk. `appended` counts only the records
    // added here, which is how much the record count grows.
    for (uint32_t k = 1; k <= kSaveSlotCount; ++k) {
        if (slots[k - 1].empty() || written[k - 1]) {
            continue;
        }
        if (!AppendRecord(out, directory, k, slots[k - 1])) {
            return false;
        }
        ++appended;
    }
    return true;
}

} // namespace

bool ComposeSaveFile(const std::vector<uint8_t>* old_file, const SaveSlots& slots,
                     std::vector<uint8_t>& out, SaveWriteKind& kind, SaveFault& fault) {
    // The directory starts all zero, so any slot not entered reads as having no record.
    std::array<bool, kSaveSlotCount> written{};
    std::array<uint32_t, kSaveSlotCount> directory{};
    uint32_t appended = 0;
    // For a new file: a zeroed header and directory area, then the magic and version, the filled
    // slots' records, and last the header, once the offsets and count are known.
    if (old_file == nullptr) {
        kind = SaveWriteKind::Created;
        out.assign(kSaveRecordsOffset, 0);
        std::memcpy(out.data(), kSaveMagic, 4);
        WriteU32(out, 4, kSaveFileVersion);
        if (!AppendRemaining(out, directory, slots, written, appended)) {
            return TooLarge(fault);
        }
        WriteHeader(out, appended, directory);
        return true;
    }

    SpanSaveFileSource source(*old_file);
    SaveFileHeader header;
    // A damaged old header passes its fault to the caller unchanged; WriteSaveSlots reports it and
    // leaves the old file as it is.
    if (!ReadSaveFileHeader(source, header, fault)) {
        return false;
    }
    bool replaces = false;
    // A rewrite is needed only when some filled slot already has a record; otherwise the old bytes
    // are kept and the new records go at the end.
    for (uint32_t k = 1; k <= kSaveSlotCount; ++k) {
        replaces = replaces || (!slots[k - 1].empty() && header.directory[k - 1] != 0);
    }
    if (!replaces) {
        kind = SaveWriteKind::Appended;
        // Example: old records for slots 1 and 3, filled slots 5 and 6: the old bytes are copied,
        // slots 5 and 6 are appended, and the count grows by 2.
        out = *old_file;
        directory = header.directory;
        if (!AppendRemaining(out, directory, slots, written, appended)) {
            return TooLarge(fault);
        }
        WriteHeader(out, header.record_count + appended, directory);
        return true;
    }

    // Walk the old records in file order, replacing those of filled slots where they stand.
    kind = SaveWriteKind::Rewritten;
    const std::span<const uint8_t> old(*old_file);
    // Only the header proper is copied; the directory area is zeroed and rebuilt from the records
    // met on the walk.
    out.assign(old.begin(), old.begin() + kSaveFileHeaderBytes);
    out.resize(kSaveRecordsOffset, 0);
    std::size_t at = kSaveRecordsOffset;
    while (at < old.size()) {
        // The record head is checked before ReadU32 reads it. The length covers the slot number,
        // the body header and the compressed stream, whose size comes from the field at at + 8.
        if (old.size() - at < 4 + kRecordBodyHeaderBytes) {
            return Fail(fault, ErrorCode::Internal,
                        "save file: a record header" + At(at) + " runs past the end");
        }
        const uint32_t slot = ReadU32(old, at);
        const std::size_t length = 4 + kRecordBodyHeaderBytes + ReadU32(old, at + 8);
        if (slot < 1 || slot > kSaveSlotCount) {
            return Fail(fault, ErrorCode::Internal,
                        "save file: record" + At(at) + " names slot " + std::to_string(slot));
        }
        if (old.size() - at < length) {
            return Fail(fault, ErrorCode::Internal,
                        "save file: record" + At(at) + " runs past the end");
        }
        // A slot replaces its first record only and counts as emptied afterwards; a later,
        // stale record of the same slot (only in a damaged file) is copied but not entered.
        const bool replace = !slots[slot - 1].empty() && !written[slot - 1];
        // When the slot's first record was already replaced, AppendRecord below overwrites its
        // directory entry with this stale copy; `kept` holds the earlier entry so it can be put
        // back.
        const uint32_t kept = directory[slot - 1];
        const bool ok = replace
                            ? AppendRecord(out, directory, slot, slots[slot - 1])
                            : AppendRecord(out, directory, slot, old.subspan(at + 4, length - 4));
        if (!ok) {
            return TooLarge(fault);
        }
        if (written[slot - 1]) {
            directory[slot - 1] = kept;
        }
        // Records of unfilled slots never set `written`, so AppendRemaining afterwards adds only
        // filled slots that had no record in the old file.
        written[slot - 1] = written[slot - 1] || replace;
        at += length;
    }
    if (!AppendRemaining(out, directory, slots, written, appended)) {
        return TooLarge(fault);
    }
    // Replacements keep the record count and only appended records add to it. Example: old slots 1
    // and 3, filled slots 3 and 5: slot 3 is replaced in place, slot 5 is appended, and the count
    // becomes 2 + 1 = 3.
    WriteHeader(out, header.record_count + appended, directory);
    return true;
}

} // namespace vx
