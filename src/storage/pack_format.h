// The pack archive format: reading and writing archives as bytes, entry expansion and repair.
//
// Archive (little-endian, offsets from the archive's first byte):
//   offset size  field
//    0      4    magic "VPF" and a zero byte
//    4    u32    format version; 234 or later is read, we write 477
//    8    u32    number of entries
//   12    u32    length in bytes of the entry records
//   16     16    reserved
//   32      .    the entry records, back to back
//
// Entry record, 23 + L bytes:
//    0    u32    CRC-32 of the entry name (lower case, "\" separators)
//    4      1    encoded name length: 255 - L
//    5      L    name bytes, each XOR 0xFF
//    5+L    1    file type code (1 BMP, 2 PNG, 3 JPEG, 4 GIF, 5 WAV, 6 Ogg, 7 PSD)
//    6+L    1    compression: 0 stored, 1 zlib stream
//    7+L  u32    expanded size
//   11+L  u32    stored size
//   15+L  u32    offset of the stored bytes
//   19+L  u32    Adler-32 of the stored bytes
//
// Repair block, directly behind an entry's stored bytes:
//    0    u32    parity length P (0: no repair data; written as 1024)
//    4    u32    block count N: the stored bytes cut into 1024-byte blocks
//    8    2N     low 16 bits of each block's CRC-32
//    8+2N   P    parity: byte-wise XOR of all blocks, a short last block padded with zeros
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/archive_source.h"

namespace vx {

inline constexpr char kPackMagic[4] = {'V', 'P', 'F', '\0'};
inline constexpr uint32_t kPackMinVersion = 234;
inline constexpr uint32_t kPackWriteVersion = 477;
inline constexpr std::size_t kPackHeaderBytes = 32;
inline constexpr std::size_t kPackRecordFixedBytes = 23;
inline constexpr std::size_t kMaxPackNameBytes = 255;
inline constexpr uint32_t kRepairBlockBytes = 1024;
inline constexpr uint8_t kNameMask = 0xFF;

enum class PackCompression : uint8_t {
    Stored = 0,
    Zlib = 1,
};

// File type codes shared by pack entries and files found on disk.
enum class FileType : uint8_t {
    Unknown = 0,
    Bmp = 1,
    Png = 2,
    Jpeg = 3,
    Gif = 4,
    Wav = 5,
    Ogg = 6,
    Psd = 7,
};

// The type a file name's extension stands for, compared without regard to ASCII case.
FileType FileTypeFromName(std::string_view name);

// The name-length table: stored byte -> name length, and its inverse for writers.
inline constexpr uint8_t DecodeNameLength(uint8_t stored) {
    return static_cast<uint8_t>(255 - stored);
}
inline constexpr uint8_t EncodeNameLength(uint8_t length) {
    return static_cast<uint8_t>(255 - length);
}

uint32_t Crc32(std::span<const uint8_t> bytes);
uint32_t Adler32(std::span<const uint8_t> bytes);
inline uint32_t Crc32(std::string_view text) {
    return Crc32(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

struct PackHeader {
    uint32_t version = 0;
    uint32_t entry_count = 0;
    uint32_t records_bytes = 0;
};

// One entry record as read from an archive.
struct PackRecord {
    uint32_t name_hash = 0;
    uint32_t record_position = 0; // offset of the encoded length byte (record start + 4)
    std::string name;             // decoded
    uint8_t type = 0;
    uint8_t compression = 0;
    uint32_t expanded_size = 0;
    uint32_t stored_size = 0;
    uint32_t data_offset = 0;
    uint32_t checksum = 0;
};

// Reads the first 16 bytes of an archive. Empty when the magic is wrong or the bytes are
// too few to hold the magic.
std::optional<PackHeader> ParsePackHeader(std::span<const uint8_t> bytes, bool& truncated);

// Walks `count` records in `records` (the bytes from archive offset 32). False, with an
// English `fault`, when a record runs past the record bytes.
[[nodiscard]] bool ParsePackRecords(std::span<const uint8_t> records, uint32_t count,
                                    std::vector<PackRecord>& out, std::string& fault);

// Reads an archive's header and every record, checking that they fit the file. False with
// an English `error` for a wrong magic, a version below 234, a header cut short or records
// past the end. For tools; the engine builds its index through the archive set.
[[nodiscard]] bool ReadPackDirectory(ArchiveSource& archive, PackHeader& header,
                                     std::vector<PackRecord>& records, std::string& error);

// What reading one entry's bytes came to.
enum class EntryReadResult : uint8_t {
    Ok,
    Damaged,        // checksum or stream wrong and not repairable, or sizes that lie
    BufferTooSmall, // the stream expands to more than its expanded size
    OutOfMemory,    // the expanded size cannot be allocated
    BadCompression, // neither stored nor zlib
};

struct EntryReadOutcome {
    EntryReadResult result = EntryReadResult::Ok;
    bool repair_attempted = false; // a checksum failed and a repair block was read
    bool repaired = false;         // ... and the repair restored the bytes
    std::string detail;            // English, for the log
};

// Reads and expands one entry into `out` (exactly its expanded size on success). Stored
// bytes are checked against the Adler-32 and repaired from their repair block when it
// fails; a zlib stream that does not expand is repaired once and expanded again.
EntryReadOutcome ReadPackEntryBytes(ArchiveSource& archive, const PackRecord& record,
                                    std::vector<uint8_t>& out);

// Checks `stored` against `checksum` and, when that fails, repairs it in place from the
// repair block `repair` (the bytes behind the stored bytes, possibly fewer than the block
// needs). Returns 0 intact, 1 repaired, -1 not repairable.
int VerifyAndRepair(std::span<uint8_t> stored, uint32_t checksum, std::span<const uint8_t> repair,
                    bool& attempted);

// Writing archives.

enum class CompressionChoice : uint8_t {
    Auto,   // zlib when it makes the file smaller
    Stored, // always stored
    Zlib,   // always compressed
};

struct PackInputFile {
    std::string name; // engine form: "\" separators; lowered by the writer
    std::vector<uint8_t> bytes;
};

struct PackWriteOptions {
    CompressionChoice compression = CompressionChoice::Auto;
    bool repair_blocks = false;
    uint32_t version = kPackWriteVersion;
};

// The repair block for `stored` (P = 1024).
std::vector<uint8_t> BuildRepairBlock(std::span<const uint8_t> stored);

// Writes an archive. Names are lower-cased (ASCII letters; trail bytes of double-byte
// characters stay) and "/" becomes "\". Fails with an English `error` for an empty name,
// one over 255 bytes, a duplicate name, or too many entries.
[[nodiscard]] bool WritePackArchive(std::span<const PackInputFile> files,
                                    const PackWriteOptions& options, std::vector<uint8_t>& out,
                                    std::string& error);

// Lower-cases ASCII letters, leaving the trail byte of a double-byte character alone, and
// turns "/" into "\".
std::string PackEntryName(std::string_view name);

} // namespace vx
