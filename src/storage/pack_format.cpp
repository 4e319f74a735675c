// Pack archive bytes: records, checksums, expansion, repair and the writer.
#include "storage/pack_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <unordered_set>

#include <libdeflate.h>
#include <zlib.h>

#include "core/byte_io.h"
#include "core/sjis_text.h"

namespace vx {

namespace {

// A zlib stream cannot grow its data by more than about 1032 to 1; an expanded size far
// beyond that is a lie and must not drive an allocation.
constexpr uint64_t kMaxExpansionRatio = 1032;
// The slack lets tiny streams through the ratio test: with 100 stored bytes, up to 100 × 1032 +
// 1024 = 104224 expanded bytes are accepted.
constexpr uint64_t kExpansionSlack = 1024;

// Only A to Z are lowered; bytes outside that range, double-byte text included, pass through
// unchanged.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Only `text` is lowered, so `suffix` must already be lower case: "A.PNG" ends with ".png" but
// never with ".PNG".
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (LowerAscii(text[text.size() - suffix.size() + i]) != suffix[i]) {
            return false;
        }
    }
    return true;
}

// Wraps one libdeflate decompressor so that every return path of Expand frees it; copying is
// deleted so no handle is freed twice.
struct LibdeflateDecompressor {
    libdeflate_decompressor* handle = libdeflate_alloc_decompressor();
    ~LibdeflateDecompressor() { libdeflate_free_decompressor(handle); }
    LibdeflateDecompressor() = default;
    LibdeflateDecompressor(const LibdeflateDecompressor&) = delete;
    LibdeflateDecompressor& operator=(const LibdeflateDecompressor&) = delete;
};

enum class Expansion : uint8_t {
    Ok,
    DataError, // corrupt stream, or one that ends before the expanded size
    TooLarge,  // the stream holds more than the expanded size
    NoMemory,
};

// A fresh decompressor is made for each call. The stream must be zlib-wrapped, not raw deflate.
Expansion Expand(std::span<const uint8_t> stream, std::span<uint8_t> out) {
    LibdeflateDecompressor decompressor;
    if (decompressor.handle == nullptr) {
        return Expansion::NoMemory;
    }
    // With no "actual size" out-parameter libdeflate insists on exactly out.size() bytes,
    // so a stream that expands to less is refused as well.
    switch (libdeflate_zlib_decompress(decompressor.handle, stream.data(), stream.size(),
                                       out.data(), out.size(), nullptr)) {
    case LIBDEFLATE_SUCCESS:
        return Expansion::Ok;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return Expansion::TooLarge;
    case LIBDEFLATE_BAD_DATA:
    case LIBDEFLATE_SHORT_OUTPUT:
        return Expansion::DataError;
    }
    // Any result code not handled above counts as damaged data.
    return Expansion::DataError;
}

// The repair block's bytes behind the stored bytes; as many as the archive holds, at most
// what a well-formed block for `stored_size` needs.
std::vector<uint8_t> ReadRepairBytes(ArchiveSource& archive, uint64_t after, uint32_t stored_size) {
    // One check per started block: a stored_size of zero gives zero blocks, so only the 8-byte
    // head and the parity bytes are wanted.
    const uint64_t blocks = (uint64_t{stored_size} + kRepairBlockBytes - 1) / kRepairBlockBytes;
    const uint64_t wanted = 8 + 2 * blocks + kRepairBlockBytes;
    const uint64_t available = archive.Size() > after ? archive.Size() - after : 0;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(std::min(wanted, available)));
    // A failed read returns an empty vector, which VerifyAndRepair treats as having no repair
    // data.
    if (!archive.Read(after, bytes)) {
        bytes.clear();
    }
    return bytes;
}

// Builds a failed outcome whose repair flags keep their defaults.
EntryReadOutcome Failure(EntryReadResult result, std::string detail) {
    EntryReadOutcome outcome;
    outcome.result = result;
    outcome.detail = std::move(detail);
    return outcome;
}

// Turns an allocation failure, or a size the vector cannot hold, into false so that a huge size
// from a record yields OutOfMemory instead of an exception.
bool TryResize(std::vector<uint8_t>& bytes, std::size_t size) {
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

} // namespace

// The first table row whose extension ends the name, compared without case, decides the type;
// ".jpeg" and any other extension give Unknown.
FileType FileTypeFromName(std::string_view name) {
    struct Row {
        const char* extension;
        FileType type;
    };
    static constexpr Row kRows[] = {
        {".bmp", FileType::Bmp}, {".png", FileType::Png}, {".jpg", FileType::Jpeg},
        {".gif", FileType::Gif}, {".psd", FileType::Psd}, {".wav", FileType::Wav},
        {".ogg", FileType::Ogg},
    };
    for (const Row& row : kRows) {
        if (EndsWithIgnoringCase(name, row.extension)) {
            return row.type;
        }
    }
    return FileType::Unknown;
}

// Seed 0 and seed 1 are the standard starting values, so these match the ordinary CRC-32 and
// Adler-32 of the bytes.
uint32_t Crc32(std::span<const uint8_t> bytes) {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

uint32_t Adler32(std::span<const uint8_t> bytes) {
    return libdeflate_adler32(1, bytes.data(), bytes.size());
}

// Three outcomes: no value when fewer than 4 bytes or a wrong magic; a default header with
// `truncated` set when the magic is there but fewer than 16 bytes; otherwise the three fields read
// from offsets 4, 8 and 12.
std::optional<PackHeader> ParsePackHeader(std::span<const uint8_t> bytes, bool& truncated) {
    truncated = false;
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kPackMagic, 4) != 0) {
        return std::nullopt;
    }
    PackHeader header;
    if (bytes.size() < 16) {
        truncated = true;
        return header;
    }
    header.version = ReadU32(bytes, 4);
    header.entry_count = ReadU32(bytes, 8);
    header.records_bytes = ReadU32(bytes, 12);
    return header;
}

// Each record holds a 4-byte name hash, an encoded name length, the masked name bytes, type,
// compression and four 32-bit fields. Both bounds checks run before any read, and `at` never
// passes records.size(), so the subtractions cannot wrap.
bool ParsePackRecords(std::span<const uint8_t> records, uint32_t count,
                      std::vector<PackRecord>& out, std::string& fault) {
    std::size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (records.size() - at < kPackRecordFixedBytes) {
            fault = "entry record " + std::to_string(i) + " runs past the record bytes";
            return false;
        }
        const std::size_t length = DecodeNameLength(records[at + 4]);
        if (records.size() - at < kPackRecordFixedBytes + length) {
            fault = "entry record " + std::to_string(i) + " runs past the record bytes";
            return false;
        }
        PackRecord record;
        record.name_hash = ReadU32(records, at);
        // The position is the record's offset within the whole archive, pointing at the length
        // byte just after the hash.
        record.record_position = static_cast<uint32_t>(kPackHeaderBytes + at + 4);
        record.name.resize(length);
        for (std::size_t k = 0; k < length; ++k) {
            // Name bytes are stored XORed with kNameMask; the same XOR undoes it.
            record.name[k] = static_cast<char>(records[at + 5 + k] ^ kNameMask);
        }
        const std::size_t fields = at + 5 + length;
        record.type = records[fields];
        record.compression = records[fields + 1];
        record.expanded_size = ReadU32(records, fields + 2);
        record.stored_size = ReadU32(records, fields + 6);
        record.data_offset = ReadU32(records, fields + 10);
        record.checksum = ReadU32(records, fields + 14);
        out.push_back(std::move(record));
        at += kPackRecordFixedBytes + length;
    }
    return true;
}

bool ReadPackDirectory(ArchiveSource& archive, PackHeader& header, std::vector<PackRecord>& records,
                       std::string& error) {
    records.clear();
    std::array<uint8_t, 16> bytes{};
    // An archive shorter than 16 bytes is read only as far as it goes: under 4 bytes fails as a
    // wrong magic, 4 to 15 as a cut-short header.
    const auto available = static_cast<std::size_t>(std::min<uint64_t>(16, archive.Size()));
    bool truncated = false;
    if (!archive.Read(0, std::span(bytes).first(available))) {
        error = "header cannot be read";
        return false;
    }
    const std::optional<PackHeader> parsed =
        ParsePackHeader(std::span(bytes).first(available), truncated);
    if (!parsed) {
        error = "not a pack archive (wrong magic)";
        return false;
    }
    if (truncated) {
        error = "header cut short";
        return false;
    }
    header = *parsed;
    if (header.version < kPackMinVersion) {
        error = "format version " + std::to_string(header.version) + ", 234 or later needed";
        return false;
    }
    // The sum is taken in 64 bits so that a records_bytes near 4 GiB cannot wrap past the size
    // test.
    if (uint64_t{header.records_bytes} + kPackHeaderBytes > archive.Size()) {
        error = "entry records run past the end of the file";
        return false;
    }
    // Each record takes at least kPackRecordFixedBytes, so this caps entry_count before it sizes
    // the reserve below.
    if (header.entry_count > header.records_bytes / kPackRecordFixedBytes) {
        error = "more entries than the record bytes can hold";
        return false;
    }
    std::vector<uint8_t> raw(header.records_bytes);
    if (!archive.Read(kPackHeaderBytes, raw)) {
        error = "entry records cannot be read";
        return false;
    }
    records.reserve(header.entry_count);
    return ParsePackRecords(raw, header.entry_count, records, error);
}

// Returns 0 when the checksum already matches, 1 when a repair made it match, and -1 otherwise.
// `attempted` is set only once repair data with a nonzero parity count is present; the writer's
// four-zero tail fails before that point.
int VerifyAndRepair(std::span<uint8_t> stored, uint32_t checksum, std::span<const uint8_t> repair,
                    bool& attempted) {
    attempted = false;
    if (Adler32(stored) == checksum) {
        return 0;
    }
    if (repair.size() < 4 || ReadU32(repair, 0) == 0) {
        return -1;
    }
    attempted = true;
    const uint32_t parity_bytes = ReadU32(repair, 0);
    // Repair data holds a 32-bit parity count, a 32-bit block count, the low 16 bits of each
    // block's CRC-32, then the parity bytes.
    const uint64_t block_count = repair.size() >= 8 ? ReadU32(repair, 4) : 0;
    const uint64_t expected_blocks =
        (uint64_t{stored.size()} + kRepairBlockBytes - 1) / kRepairBlockBytes;
    // Only the layout every writer uses can be applied: one parity byte per block byte
    // and one check per block. Anything else, or a block cut short, cannot repair.
    if (parity_bytes != kRepairBlockBytes || block_count != expected_blocks ||
        repair.size() < 8 + 2 * block_count + parity_bytes) {
        return -1;
    }
    const std::span<const uint8_t> checks = repair.subspan(8, 2 * block_count);
    const std::span<const uint8_t> parity = repair.subspan(8 + 2 * block_count, parity_bytes);

    // The column XOR of all blocks. A column where it equals the stored parity is left untouched
    // in every block.
    std::array<uint8_t, kRepairBlockBytes> xor_all{};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        xor_all[i % kRepairBlockBytes] ^= stored[i];
    }
    for (std::size_t j = 0; j < block_count; ++j) {
        const std::size_t start = j * kRepairBlockBytes;
        // The last block may be shorter, so only its own length is checked and rebuilt.
        const std::size_t length = std::min<std::size_t>(kRepairBlockBytes, stored.size() - start);
        const auto crc = static_cast<uint16_t>(Crc32(stored.subspan(start, length)));
        if (crc == ReadU16(checks, 2 * j)) {
            continue;
        }
        // The sum of all blocks is known from the parity, so a byte of the damaged block is
        // the parity byte with every other block's byte taken out again. X stays as it was
        // computed before any block was touched.
        for (std::size_t k = 0; k < length; ++k) {
            if (parity[k] == xor_all[k]) {
                continue;
            }
            uint8_t value = parity[k];
            // Steps through the same column of every block, XORing in every byte except the one
            // being rebuilt.
            for (std::size_t other = k; other < stored.size(); other += kRepairBlockBytes) {
                if (other != start + k) {
                    value ^= stored[other];
                }
            }
            stored[start + k] = value;
        }
    }
    // Only the whole-entry checksum decides success, so a rebuild that leaves the bytes wrong
    // still gives -1.
    return Adler32(stored) == checksum ? 1 : -1;
}

EntryReadOutcome ReadPackEntryBytes(ArchiveSource& archive, const PackRecord& record,
                                    std::vector<uint8_t>& out) {
    out.clear();
    // Computed in 64 bits so that offset plus size cannot wrap before the size test.
    const uint64_t data_end = uint64_t{record.data_offset} + record.stored_size;
    // The code is checked first, so an unknown code is reported as BadCompression even when the
    // other fields are also bad.
    if (record.compression > 1) {
        return Failure(EntryReadResult::BadCompression,
                       "compression code " + std::to_string(record.compression));
    }
    if (data_end > archive.Size()) {
        return Failure(EntryReadResult::Damaged, "stored bytes end past the archive");
    }
    const bool stored = record.compression == 0;
    if (stored && record.stored_size != record.expanded_size) {
        return Failure(EntryReadResult::Damaged, "stored entry whose sizes differ");
    }
    if (!stored && record.expanded_size >
                       uint64_t{record.stored_size} * kMaxExpansionRatio + kExpansionSlack) {
        return Failure(EntryReadResult::Damaged, "expanded size beyond what the stream can hold");
    }
    // Fails for a huge but plausible expanded size before any archive read. A stored entry reads
    // straight into this buffer and is verified and repaired in place.
    if (!TryResize(out, record.expanded_size)) {
        return Failure(EntryReadResult::OutOfMemory, "no memory for the expanded bytes");
    }

    EntryReadOutcome outcome;
    if (stored) {
        if (!archive.Read(record.data_offset, out)) {
            out.clear();
            return Failure(EntryReadResult::Damaged, "stored bytes cannot be read");
        }
        // Repair bytes sit directly after the stored bytes, where WritePackArchive puts each
        // entry's tail.
        const std::vector<uint8_t> repair = ReadRepairBytes(archive, data_end, record.stored_size);
        const int verified =
            VerifyAndRepair(out, record.checksum, repair, outcome.repair_attempted);
        outcome.repaired = verified == 1;
        if (verified < 0) {
            out.clear();
            outcome.result = EntryReadResult::Damaged;
            outcome.detail = "checksum fails and the bytes cannot be repaired";
        }
        return outcome;
    }

    std::vector<uint8_t> stream;
    if (!TryResize(stream, record.stored_size)) {
        out.clear();
        return Failure(EntryReadResult::OutOfMemory, "no memory for the stored bytes");
    }
    if (!archive.Read(record.data_offset, stream)) {
        out.clear();
        return Failure(EntryReadResult::Damaged, "stored bytes cannot be read");
    }
    // The first pass expands the stream as read. Only a DataError leads to a repair of the
    // compressed bytes, checked against the record's checksum, and one more expansion; a second
    // DataError, or a failed repair, ends as Damaged.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (Expand(stream, out)) {
        case Expansion::Ok:
            return outcome;
        case Expansion::TooLarge:
            out.clear();
            // libdeflate's insufficient-space result means the stream holds more than
            // expanded_size bytes; it is reported as BufferTooSmall.
            outcome.result = EntryReadResult::BufferTooSmall;
            outcome.detail = "the stream expands to more than its expanded size";
            return outcome;
        case Expansion::NoMemory:
            out.clear();
            outcome.result = EntryReadResult::OutOfMemory;
            outcome.detail = "no memory for the decompressor";
            return outcome;
        case Expansion::DataError:
            break;
        }
        if (attempt == 1) {
            break;
        }
        const std::vector<uint8_t> repair = ReadRepairBytes(archive, data_end, record.stored_size);
        const int verified =
            VerifyAndRepair(stream, record.checksum, repair, outcome.repair_attempted);
        outcome.repaired = verified == 1;
        if (verified < 0) {
            break;
        }
        // Intact (0) or repaired (1): expand once more.
    }
    out.clear();
    // A repair that passed the checksum but still did not expand is not reported as repaired.
    outcome.repaired = false;
    outcome.result = EntryReadResult::Damaged;
    outcome.detail = "the stream does not expand to its expanded size";
    return outcome;
}

// Lowers the name, minding double-byte characters, and turns "/" into "\". The byte after a lead
// byte is skipped so that a trail byte is never changed; a lead byte in last place is treated as a
// single byte.
std::string PackEntryName(std::string_view name) {
    std::string out = LowerAsciiSjis(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(out[i])) && i + 1 < out.size()) {
            ++i;
            continue;
        }
        if (out[i] == '/') {
            out[i] = '\\';
        }
    }
    return out;
}

// Builds the tail layout that VerifyAndRepair reads back: parity count, block count, a 16-bit
// check per block, then the column parity. Empty input gives zero blocks and all-zero parity.
std::vector<uint8_t> BuildRepairBlock(std::span<const uint8_t> stored) {
    const std::size_t blocks = (stored.size() + kRepairBlockBytes - 1) / kRepairBlockBytes;
    std::vector<uint8_t> out;
    out.reserve(8 + 2 * blocks + kRepairBlockBytes);
    AppendU32(out, kRepairBlockBytes);
    AppendU32(out, static_cast<uint32_t>(blocks));
    for (std::size_t j = 0; j < blocks; ++j) {
        const std::size_t start = j * kRepairBlockBytes;
        const std::size_t length = std::min<std::size_t>(kRepairBlockBytes, stored.size() - start);
        AppendU16(out, static_cast<uint16_t>(Crc32(stored.subspan(start, length))));
    }
    std::array<uint8_t, kRepairBlockBytes> parity{};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        parity[i % kRepairBlockBytes] ^= stored[i];
    }
    out.insert(out.end(), parity.begin(), parity.end());
    return out;
}

bool WritePackArchive(std::span<const PackInputFile> files, const PackWriteOptions& options,
                      std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    // The per-archive limit is checked before any name work.
    if (files.size() >= 100000) {
        error = "an archive holds at most 99999 files";
        return false;
    }
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    names.reserve(files.size());
    for (const PackInputFile& file : files) {
        std::string name = PackEntryName(file.name);
        if (name.empty() || name.size() > kMaxPackNameBytes) {
            error = "name of " + std::to_string(name.size()) + " bytes (1 to 255 allowed): " + name;
            return false;
        }
        // Duplicates are caught after normalisation, so "A/b.png" and "a\B.PNG" collide.
        if (!seen.insert(name).second) {
            error = "duplicate name: " + name;
            return false;
        }
        names.push_back(std::move(name));
    }

    // Stored bytes of every entry, compressed or not.
    std::vector<std::vector<uint8_t>> payloads(files.size());
    std::vector<uint8_t> compression(files.size(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::vector<uint8_t>& bytes = files[i].bytes;
        if (bytes.size() > UINT32_MAX) {
            error = "file too large: " + names[i];
            return false;
        }
        // Zlib always keeps the compressed stream. Any other non-Stored choice keeps it only when
        // it is smaller than the input; otherwise the entry is stored as is, with compression code
        // 0.
        if (options.compression != CompressionChoice::Stored) {
            uLongf length = compressBound(static_cast<uLong>(bytes.size()));
            std::vector<uint8_t> packed(length);
            if (compress2(packed.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()),
                          Z_BEST_COMPRESSION) != Z_OK) {
                error = "cannot compress " + names[i];
                return false;
            }
            packed.resize(length);
            if (options.compression == CompressionChoice::Zlib || packed.size() < bytes.size()) {
                payloads[i] = std::move(packed);
                compression[i] = 1;
                continue;
            }
        }
        payloads[i] = bytes;
    }

    std::size_t records_bytes = 0;
    for (const std::string& name : names) {
        records_bytes += kPackRecordFixedBytes + name.size();
    }
    uint64_t data_at = kPackHeaderBytes + records_bytes;
    out.reserve(static_cast<std::size_t>(data_at));
    out.insert(out.end(), kPackMagic, kPackMagic + 4);
    AppendU32(out, options.version);
    AppendU32(out, static_cast<uint32_t>(files.size()));
    AppendU32(out, static_cast<uint32_t>(records_bytes));
    // Pads the header with zeros to kPackHeaderBytes; the records start right after, where
    // ReadPackDirectory reads them.
    out.resize(kPackHeaderBytes, 0);

    std::vector<std::vector<uint8_t>> tails(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Without repair blocks each entry still gets a four-zero tail, whose parity count of zero
        // makes VerifyAndRepair give up without attempting a repair.
        tails[i] = options.repair_blocks ? BuildRepairBlock(payloads[i])
                                         : std::vector<uint8_t>{0, 0, 0, 0};
        const std::string& name = names[i];
        // The hash is the CRC-32 of the normalised name.
        AppendU32(out, Crc32(name));
        AppendU8(out, EncodeNameLength(static_cast<uint8_t>(name.size())));
        for (char c : name) {
            AppendU8(out, static_cast<uint8_t>(static_cast<uint8_t>(c) ^ kNameMask));
        }
        AppendU8(out, static_cast<uint8_t>(FileTypeFromName(name)));
        AppendU8(out, compression[i]);
        AppendU32(out, static_cast<uint32_t>(files[i].bytes.size()));
        AppendU32(out, static_cast<uint32_t>(payloads[i].size()));
        // Only each entry's start offset must fit in 32 bits; the test runs before the offset is
        // written.
        if (data_at > UINT32_MAX) {
            error = "archive larger than 4 GiB";
            out.clear();
            return false;
        }
        AppendU32(out, static_cast<uint32_t>(data_at));
        // The checksum covers the stored bytes, compressed or not, which is what VerifyAndRepair
        // checks before any expansion.
        AppendU32(out, Adler32(payloads[i]));
        data_at += payloads[i].size() + tails[i].size();
    }
    // Data follows the records in input order, each payload directly followed by its tail, so the
    // offsets computed above hold.
    for (std::size_t i = 0; i < files.size(); ++i) {
        out.insert(out.end(), payloads[i].begin(), payloads[i].end());
        out.insert(out.end(), tails[i].begin(), tails[i].end());
    }
    return true;
}

} // namespace vx
