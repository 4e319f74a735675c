// Save files (.sd) and the record bodies held by the save slots.
//
// Record body, the contents of one save slot:
//   0   1  kind: 1 layer picture, 0 variable
//   1   3  the bytes 1, 0, 0
//   4   4  compressed length C
//   8   4  expanded length U
//  12   C  the payload as a zlib stream (level 1)
//
// Variable payload (u32 unless said otherwise):
//   type (1 integer, 2 real, 3 text), dimension count n (0 for one element, at most 8),
//   n sizes, data length L, L bytes of data: int64 or float64 per element, or per text
//   element a u32 length and the bytes without terminator.
//
// Layer picture payload:
//   u32 1536, u32 pixel bytes (width × 4 × height), the 1536-byte layer record (width at
//   112, height at 116, both i32), then the pixels (BGRA rows, top first).
//
// Save file, little-endian:
//   0     4     magic "VXSD"
//   4     4     version 312
//   8     4     number of records
//   12    4     1024
//   16    4096  directory: entry k - 1 is the file offset of slot k's record, 0 when absent
//   4112  ...   records, each the u32 slot number followed by the slot's record body
//
// Everything read from a file is checked before use: a damaged or hostile file gives a
// SaveFault, never a read past the end or an allocation the file cannot justify.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_code.h"

namespace vx {

inline constexpr uint32_t kSaveSlotCount = 1024;
inline constexpr uint32_t kSaveFileVersion = 312;
inline constexpr std::size_t kSaveFileHeaderBytes = 16;
inline constexpr std::size_t kSaveDirectoryOffset = 16;
inline constexpr std::size_t kSaveRecordsOffset = kSaveDirectoryOffset + 4 * kSaveSlotCount;
inline constexpr std::size_t kRecordBodyHeaderBytes = 12;
inline constexpr std::size_t kSavedLayerBlockBytes = 1536;
inline constexpr std::size_t kSavedLayerWidthOffset = 112;
inline constexpr std::size_t kSavedLayerHeightOffset = 116;
inline constexpr uint32_t kMaxSavedVariableBytes = 40'000'000;
inline constexpr uint32_t kMaxSavedDimensions = 8;
inline constexpr uint64_t kMaxSavedElements = 4'000'000; // no variable holds more

enum class RecordKind : uint8_t {
    Variable = 0,
    LayerPicture = 1,
};

// The element types of a saved variable, as stored.
enum class SavedType : uint32_t {
    Integer = 1,
    Float = 2,
    Text = 3,
};

// What is wrong: the error number to report and an English detail for the log.
struct SaveFault {
    ErrorCode code = ErrorCode::Internal;
    std::string detail;
};

// The 1024 save slots; index k - 1 holds slot k's record body, empty when the slot is empty.
using SaveSlots = std::array<std::vector<uint8_t>, kSaveSlotCount>;

// ---- record bodies ------------------------------------------------------------------------

// Compresses `payload` into a record body of the given kind. Returns false when memory runs
// out (the compressor's only failure with a large enough output buffer) or when a length
// would not fit its 32-bit field.
[[nodiscard]] bool BuildRecordBody(RecordKind kind, std::span<const uint8_t> payload,
                                   std::vector<uint8_t>& body);

// ---- variable payloads --------------------------------------------------------------------

// Element data builders: append one element in the saved form.
void AppendSavedInteger(std::vector<uint8_t>& data, int64_t value);
void AppendSavedFloat(std::vector<uint8_t>& data, double value);
void AppendSavedText(std::vector<uint8_t>& data, std::string_view text);

// A payload for `sizes` (empty for one element) and the element data built above.
std::vector<uint8_t> BuildVariablePayload(SavedType type, std::span<const uint32_t> sizes,
                                          std::span<const uint8_t> data);

// A parsed variable payload; `data` points into the payload.
struct SavedVariable {
    uint32_t type = 0;           // as stored: callers compare it with the variable's type
    std::vector<uint32_t> sizes; // empty for one element
    std::span<const uint8_t> data;
};

// The stored type, read ahead of the rest so that callers can check it first. False when
// the payload is too short to hold one.
[[nodiscard]] bool PeekSavedType(std::span<const uint8_t> payload, uint32_t& type);

// Parses a variable payload: a dimension count above 8 or lengths that run past the payload
// are Internal (corrupt record), data longer than 40,000,000 bytes SavedVariableTooLong.
[[nodiscard]] bool ParseVariablePayload(std::span<const uint8_t> payload, SavedVariable& out,
                                        SaveFault& fault);

// The element count of a saved variable (the product of its sizes, 1 for one element), or
// 0 when a size is 0 or the product exceeds what any variable can hold.
uint64_t SavedElementCount(std::span<const uint32_t> sizes);

// Decoders for `count` elements: false (corrupt record) unless the data holds exactly
// `count` elements of the type.
[[nodiscard]] bool DecodeSavedNumbers(std::span<const uint8_t> data, uint64_t count,
                                      std::vector<int64_t>& out);
[[nodiscard]] bool DecodeSavedFloats(std::span<const uint8_t> data, uint64_t count,
                                     std::vector<double>& out);
[[nodiscard]] bool DecodeSavedTexts(std::span<const uint8_t> data, uint64_t count,
                                    std::vector<std::string>& out);

// ---- layer picture payloads ---------------------------------------------------------------

// `record_block` is the layer's 1536-byte record; `pixels` the first width × 4 × height
// bytes of its picture.
std::vector<uint8_t> BuildLayerPayload(std::span<const uint8_t> record_block,
                                       std::span<const uint8_t> pixels);

struct SavedLayer {
    int32_t width = 0;
    int32_t height = 0;
    std::span<const uint8_t> record_block; // 1536 bytes
    std::span<const uint8_t> pixels;       // width × 4 × height bytes
};

// Parses a picture payload: a first value other than 1536, a pixel count that does not
// match the size, or a payload of another length is SavedLayerLayoutWrong.
[[nodiscard]] bool ParseLayerPayload(std::span<const uint8_t> payload, SavedLayer& out,
                                     SaveFault& fault);

// ---- reading save files -------------------------------------------------------------------

// Random access to the bytes of a save file: a file on disk or a span in memory.
class SaveFileSource {
public:
    virtual ~SaveFileSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads out.size() bytes at `offset`; false when they are not all there.
    [[nodiscard]] virtual bool Read(uint64_t offset, std::span<uint8_t> out) = 0;
};

class SpanSaveFileSource final : public SaveFileSource {
public:
    explicit SpanSaveFileSource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    uint64_t Size() const override { return m_bytes.size(); }
    [[nodiscard]] bool Read(uint64_t offset, std::span<uint8_t> out) override;

private:
    std::span<const uint8_t> m_bytes;
};

struct SaveFileHeader {
    uint32_t record_count = 0;
    std::array<uint32_t, kSaveSlotCount> directory{};
};

// Reads magic, version, count and directory: a wrong magic or a file too short for the
// header and directory is SaveFileNotRecognised, another version SaveFileVersionWrong.
[[nodiscard]] bool ReadSaveFileHeader(SaveFileSource& source, SaveFileHeader& header,
                                      SaveFault& fault);

enum class RecordReadResult : uint8_t {
    Ok,
    NoRecord,     // the directory has no record for the slot
    Damaged,      // the fault says what is wrong
    OutOfMemory,  // the record's buffers could not be allocated
    ExpandFailed, // the payload is not a valid zlib stream
};

struct LoadedRecord {
    uint8_t kind = 0; // RecordKind as stored
    std::vector<uint8_t> payload;
};

// Reads and expands the record of `slot` (1 … 1024). A directory offset or a compressed
// length running past the file, a record holding another slot number, an expanded length
// the compressed bytes cannot produce, or a stream expanding to another length is Damaged.
[[nodiscard]] RecordReadResult ReadSaveRecord(SaveFileSource& source, const SaveFileHeader& header,
                                              uint32_t slot, LoadedRecord& record,
                                              SaveFault& fault);

// ---- writing save files -------------------------------------------------------------------

enum class SaveWriteKind : uint8_t {
    Created,   // a new file: the filled slots in increasing order
    Appended,  // no filled slot had a record: they follow the old records
    Rewritten, // records of filled slots replaced where they stood, the rest appended
};

// The new contents of a save file: from nothing (`old_file` null) or from the old contents,
// adding or replacing the records of every filled slot. On a fault (a damaged old file, or
// offsets beyond 32 bits) `out` is unspecified and nothing should be written.
[[nodiscard]] bool ComposeSaveFile(const std::vector<uint8_t>* old_file, const SaveSlots& slots,
                                   std::vector<uint8_t>& out, SaveWriteKind& kind,
                                   SaveFault& fault);

} // namespace vx
