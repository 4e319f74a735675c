// Reading and writing pack archives as bytes: records, expansion, checksums and repair.
#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "storage/pack_format.h"
#include "support/pack_builder.h"

namespace vx {
namespace {

using test::BuildPack;
using test::Bytes;
using test::PackFile;
using test::Text;

// A text that compresses well, of `size` bytes.
std::string Repetitive(std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += "line " + std::to_string(text.size() % 97) + " of a long file\n";
    }
    // The last line is cut so the result is exactly `size` bytes, including zero.
    text.resize(size);
    return text;
}

// A text that does not compress, of `size` bytes.
std::string Noise(std::size_t size, uint32_t seed = 1) {
    // Each byte is the top 8 bits of a running multiply-add state, so one seed always gives the
    // same bytes. Unsigned wraparound keeps the arithmetic defined.
    std::string text(size, '\0');
    for (char& c : text) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return text;
}

// Parses the header and directory of an archive held in memory. A failed parse is recorded as a
// test failure with its error text, but the records read so far are still returned.
std::vector<PackRecord> Records(const std::vector<uint8_t>& archive) {
    auto source = ArchiveSource::FromBytes(archive);
    PackHeader header;
    std::vector<PackRecord> records;
    std::string error;
    EXPECT_TRUE(ReadPackDirectory(*source, header, records, error)) << error;
    return records;
}

// Reads one entry through a fresh in-memory source, so a test may pass a record it has altered
// without touching the archive bytes.
EntryReadOutcome ReadEntry(const std::vector<uint8_t>& archive, const PackRecord& record,
                           std::vector<uint8_t>& out) {
    auto source = ArchiveSource::FromBytes(archive);
    return ReadPackEntryBytes(*source, record, out);
}

// The header holds the version at 4, the record count at 8 and the size of the record area at 12.
// That size is 23 fixed bytes plus the encoded name, so the 15-byte name here gives 38. The first
// record starts at 32 with a CRC-32 of the encoded name.
TEST(PackFormatTest, WriterStoresNamesEncodedLowerCaseWithBackslashes) {
    const auto archive = BuildPack({{"VXBIN/Vxcfg.VBN", "config"}});
    // 32 header bytes plus at least the 23 fixed bytes of one record.
    ASSERT_GE(archive.size(), 32u + 23u);
    EXPECT_EQ(ReadU32(archive, 4), kPackWriteVersion);
    EXPECT_EQ(ReadU32(archive, 8), 1u);
    const std::string name = "vxbin\\vxcfg.vbn";
    EXPECT_EQ(ReadU32(archive, 12), 23u + name.size());
    EXPECT_EQ(ReadU32(archive, 32), Crc32(name));
    // The name length is stored as 255 minus the length, 240 here, and each name byte follows
    // inverted by XOR 0xFF.
    EXPECT_EQ(archive[36], 255 - name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        EXPECT_EQ(archive[37 + i], static_cast<uint8_t>(name[i]) ^ 0xFF) << "byte " << i;
    }
    const auto records = Records(archive);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, name);
    // record_position points at the length byte, just after the 4-byte checksum at offset 32.
    EXPECT_EQ(records[0].record_position, 36u);
}

// The expected names show that lowering and the slash mapping leave the second byte of a
// double-byte character untouched.
TEST(PackFormatTest, NameLoweringKeepsDoubleByteTrailBytes) {
    // 0x83 0x41 is a katakana whose trail byte looks like "A"; it must stay as it is.
    EXPECT_EQ(PackEntryName("CG/\x83\x41/X.PNG"), "cg\\\x83\x41\\x.png");
    // 0x95 0x5C has a trail byte that looks like "\"; "/" behind it still becomes "\".
    EXPECT_EQ(PackEntryName("\x95\x5C/a"), "\x95\x5C\\a");
}

TEST(PackFormatTest, FileTypesFollowExtensions) {
    struct Case {
        const char* name;
        FileType type;
    };
    // Extensions match without regard to case, but only these exact ones: ".jpeg" is not mapped,
    // and "png" without a dot stays Unknown.
    const Case cases[] = {
        {"a.bmp", FileType::Bmp},   {"a.PNG", FileType::Png},      {"a.jpg", FileType::Jpeg},
        {"a.gif", FileType::Gif},   {"a.wav", FileType::Wav},      {"a.Ogg", FileType::Ogg},
        {"a.psd", FileType::Psd},   {"a.jpeg", FileType::Unknown}, {"a.vbn", FileType::Unknown},
        {"png", FileType::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileTypeFromName(c.name), c.type);
    }
}

TEST(PackFormatTest, StoredAndCompressedEntriesReadBack) {
    struct Case {
        const char* name;
        CompressionChoice choice;
        std::string text;
        uint8_t expected_compression;
    };
    // Compression code 1 is a zlib stream and 0 is stored bytes. Auto stores noise and compresses
    // repetitive text. Zlib forces a stream even for noise or an empty file, and every case must
    // still read back exactly.
    const Case cases[] = {
        {"auto compresses text", CompressionChoice::Auto, Repetitive(5000), 1},
        {"auto stores noise", CompressionChoice::Auto, Noise(5000), 0},
        {"forced store", CompressionChoice::Stored, Repetitive(5000), 0},
        {"forced zlib on noise", CompressionChoice::Zlib, Noise(3000), 1},
        {"empty file stored", CompressionChoice::Stored, "", 0},
        {"empty file compressed", CompressionChoice::Zlib, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackWriteOptions options;
        options.compression = c.choice;
        const auto archive = BuildPack({{"a.png", c.text}}, options);
        const auto records = Records(archive);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].compression, c.expected_compression);
        EXPECT_EQ(records[0].type, static_cast<uint8_t>(FileType::Png));
        // expanded_size always holds the original length, whatever form was stored.
        EXPECT_EQ(records[0].expanded_size, c.text.size());
        std::vector<uint8_t> out;
        const EntryReadOutcome outcome = ReadEntry(archive, records[0], out);
        EXPECT_EQ(outcome.result, EntryReadResult::Ok) << outcome.detail;
        // An undamaged entry never enters the repair path.
        EXPECT_FALSE(outcome.repair_attempted);
        EXPECT_EQ(Text(out), c.text);
    }
}

TEST(PackFormatTest, WriterRefusesLongEmptyAndDuplicateNames) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
    };
    // 252 'a' plus ".txt" is 256 bytes, one more than the length byte can express. The last case
    // collides only after "/" becomes "\" and letters are lowered.
    const Case cases[] = {
        {"256 bytes", {std::string(252, 'a') + ".txt"}},
        {"empty", {""}},
        {"same name", {"a\\b.txt", "c.txt", "a\\b.txt"}},
        {"same after lowering", {"A/B.TXT", "a\\b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PackInputFile> files;
        for (const std::string& name : c.names) {
            files.push_back({name, Bytes("x")});
        }
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(WritePackArchive(files, {}, out, error));
        EXPECT_FALSE(error.empty());
    }
    std::vector<uint8_t> out;
    std::string error;
    // 251 plus 4 is 255 bytes, the longest name accepted; its length byte is 255 minus 255, that
    // is 0.
    const std::vector<PackInputFile> longest = {{std::string(251, 'a') + ".txt", Bytes("x")}};
    EXPECT_TRUE(WritePackArchive(longest, {}, out, error)) << "255 bytes is allowed";
    EXPECT_EQ(Records(out).at(0).name.size(), 255u);
}

// The stored bytes of the only entry of `archive`, for damaging them.
uint8_t& StoredByte(std::vector<uint8_t>& archive, std::size_t index) {
    // Reparses the directory on every call to find the entry's data. The returned reference stays
    // valid only while `archive` is not resized.
    return archive[Records(archive).at(0).data_offset + index];
}

TEST(PackFormatTest, RepairRestoresOneDamagedBlock) {
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t damaged; // index of the byte to flip
        CompressionChoice choice;
    };
    // The positions probe block edges: the first byte, a middle byte, the very last byte of an
    // entry whose size is not a multiple of 1024, and the start of the second half of exactly 2048
    // bytes.
    const Case cases[] = {
        {"stored, first byte", 100, 0, CompressionChoice::Stored},
        {"stored, middle block", 3000, 1500, CompressionChoice::Stored},
        {"stored, short last block", 3000, 2999, CompressionChoice::Stored},
        {"stored, exact blocks", 2048, 1024, CompressionChoice::Stored},
        {"compressed stream", 20000, 40, CompressionChoice::Zlib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackWriteOptions options;
        options.compression = c.choice;
        options.repair_blocks = true;
        // Stored cases use noise and zlib cases use repetitive text. The zlib stream is then far
        // shorter than 20000 bytes, and byte 40 falls inside it.
        const std::string text =
            c.choice == CompressionChoice::Stored ? Noise(c.size) : Repetitive(c.size);
        auto archive = BuildPack({{"f.bin", text}}, options);
        // One stored byte is flipped by XOR 0x5A. The read must repair it and return the exact
        // original text.
        StoredByte(archive, c.damaged) ^= 0x5A;
        std::vector<uint8_t> out;
        const EntryReadOutcome outcome = ReadEntry(archive, Records(archive)[0], out);
        EXPECT_EQ(outcome.result, EntryReadResult::Ok) << outcome.detail;
        EXPECT_TRUE(outcome.repair_attempted);
        EXPECT_TRUE(outcome.repaired);
        EXPECT_EQ(Text(out), text);
    }
}

TEST(PackFormatTest, DamageThatCannotBeRepairedIsReported) {
    struct Case {
        const char* name;
        bool repair_blocks;
        std::vector<std::size_t> damaged;
        CompressionChoice choice;
        // Changes to the repair block (offset from its start, new u32), applied after.
        std::size_t patch_offset = SIZE_MAX;
        uint32_t patch_value = 0;
        std::size_t cut_bytes = 0; // bytes removed from the end of the archive
    };
    // Offsets 0 and 4 overwrite the first two u32 fields of the repair block, which the case names
    // call the parity length and the block count. The damaged positions 10 and 1034 are 1024
    // apart.
    const Case cases[] = {
        {"stored without repair data", false, {10}, CompressionChoice::Stored},
        {"compressed without repair data", false, {40}, CompressionChoice::Zlib},
        {"same position in two blocks", true, {10, 1034}, CompressionChoice::Stored},
        {"parity length 512", true, {10}, CompressionChoice::Stored, 0, 512},
        {"block count too small", true, {10}, CompressionChoice::Stored, 4, 1},
        {"block count huge", true, {10}, CompressionChoice::Stored, 4, 0xFFFFFFFF},
        {"repair block cut short", true, {10}, CompressionChoice::Stored, SIZE_MAX, 0, 100},
        {"repair block missing", true, {10}, CompressionChoice::Stored, SIZE_MAX, 0, 1036},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackWriteOptions options;
        options.compression = c.choice;
        options.repair_blocks = c.repair_blocks;
        const std::string text =
            c.choice == CompressionChoice::Stored ? Noise(3000) : Repetitive(20000);
        auto archive = BuildPack({{"f.bin", text}}, options);
        // The record is taken before any damage. The read therefore uses the original offsets and
        // sizes, even after bytes are cut from the end.
        const PackRecord record = Records(archive)[0];
        for (std::size_t index : c.damaged) {
            StoredByte(archive, index) ^= 0x81;
        }
        if (c.patch_offset != SIZE_MAX) {
            // The repair block begins right after the entry's stored bytes.
            WriteU32(archive, record.data_offset + record.stored_size + c.patch_offset,
                     c.patch_value);
        }
        archive.resize(archive.size() - c.cut_bytes);
        std::vector<uint8_t> out;
        const EntryReadOutcome outcome = ReadEntry(archive, record, out);
        EXPECT_EQ(outcome.result, EntryReadResult::Damaged) << outcome.detail;
        EXPECT_FALSE(outcome.repaired);
        // A failed read leaves the output empty rather than partly filled.
        EXPECT_TRUE(out.empty());
    }
}

TEST(PackFormatTest, RecordsThatLieAreRefused) {
    const std::string text = Repetitive(4000);
    PackWriteOptions zlib;
    zlib.compression = CompressionChoice::Zlib;
    struct Case {
        const char* name;
        CompressionChoice choice;
        // A captureless lambda converts to this plain function pointer, so each case can change a
        // copy of the record.
        void (*lie)(PackRecord&);
        EntryReadResult expected;
    };
    // Lowering expanded_size by one makes the stream yield more than the buffer holds, which is
    // reported as BufferTooSmall. Raising it leaves the buffer short of output, which counts as
    // damage.
    const Case cases[] = {
        {"offset past the end", CompressionChoice::Stored,
         [](PackRecord& r) { r.data_offset = 0xFFFFFF00; }, EntryReadResult::Damaged},
        {"stored size past the end", CompressionChoice::Stored,
         [](PackRecord& r) { r.stored_size = r.expanded_size = 0x7FFFFFFF; },
         EntryReadResult::Damaged},
        {"stored size differs from expanded", CompressionChoice::Stored,
         [](PackRecord& r) { r.stored_size -= 1; }, EntryReadResult::Damaged},
        {"stream expands to more", CompressionChoice::Zlib,
         [](PackRecord& r) { r.expanded_size -= 1; }, EntryReadResult::BufferTooSmall},
        {"stream expands to less", CompressionChoice::Zlib,
         [](PackRecord& r) { r.expanded_size += 1; }, EntryReadResult::Damaged},
        {"expanded size beyond any stream", CompressionChoice::Zlib,
         [](PackRecord& r) { r.expanded_size = 0xFFFFFFFF; }, EntryReadResult::Damaged},
        {"stream cut short", CompressionChoice::Zlib, [](PackRecord& r) { r.stored_size /= 2; },
         EntryReadResult::Damaged},
        {"compression code 2", CompressionChoice::Stored, [](PackRecord& r) { r.compression = 2; },
         EntryReadResult::BadCompression},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackWriteOptions options;
        options.compression = c.choice;
        const auto archive = BuildPack({{"f.txt", text}}, options);
        // Only this copy of the record lies; the archive bytes stay as written.
        PackRecord record = Records(archive)[0];
        c.lie(record);
        std::vector<uint8_t> out;
        const EntryReadOutcome outcome = ReadEntry(archive, record, out);
        EXPECT_EQ(outcome.result, c.expected) << outcome.detail;
        EXPECT_TRUE(out.empty());
    }
}

TEST(PackFormatTest, DirectoryFaultsAreRefused) {
    const auto good = BuildPack({{"a.txt", "aaa"}, {"b.txt", "bbb"}});
    struct Case {
        const char* name;
        std::vector<uint8_t> archive;
    };
    // Copies the good archive and applies one change, so every case starts from the same valid
    // bytes.
    auto with = [&](auto change) {
        auto copy = good;
        change(copy);
        return copy;
    };
    // Offsets follow the writer test: 4 is the version, 8 the count, 12 the record area size and
    // 36 the first name-length byte. Setting that byte to 0 claims a 255-byte name.
    const Case cases[] = {
        {"wrong magic", with([](auto& a) { a[0] = 'X'; })},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"version 233", with([](auto& a) { WriteU32(a, 4, 233); })},
        {"record length past the file", with([](auto& a) { WriteU32(a, 12, 0x10000000); })},
        {"count beyond the records", with([](auto& a) { WriteU32(a, 8, 3); })},
        {"name length past the records", with([](auto& a) { a[36] = 0; })},
        {"records cut off", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = ArchiveSource::FromBytes(c.archive);
        PackHeader header;
        std::vector<PackRecord> records;
        std::string error;
        EXPECT_FALSE(ReadPackDirectory(*source, header, records, error));
        EXPECT_FALSE(error.empty());
    }
    // Version 234 is accepted, while 233 above is refused.
    auto source = ArchiveSource::FromBytes(with([](auto& a) { WriteU32(a, 4, 234); }));
    PackHeader header;
    std::vector<PackRecord> records;
    std::string error;
    EXPECT_TRUE(ReadPackDirectory(*source, header, records, error)) << "version 234: " << error;
}

TEST(PackFormatTest, ChecksumsMatchZlib) {
    // Known values: CRC-32 and Adler-32 of "123456789".
    EXPECT_EQ(Crc32(std::string_view("123456789")), 0xCBF43926u);
    const auto digits = Bytes("123456789");
    EXPECT_EQ(Adler32(digits), 0x091E01DEu);
    // Adler-32 starts at 1, so empty input returns that starting value.
    EXPECT_EQ(Adler32({}), 1u);
}

} // namespace
} // namespace vx
