// Save file bytes: record bodies, payloads, creating, appending and rewriting, damaged files.
#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/byte_io.h"
#include "storage/save_file.h"

namespace vx {
namespace {

// Each entry in sizes is one dimension of the array. An empty list means a single element, and the
// values are expected to fill the product of the sizes.
std::vector<uint8_t> IntegerPayload(std::vector<int64_t> values, std::vector<uint32_t> sizes) {
    std::vector<uint8_t> data;
    for (const int64_t value : values) {
        AppendSavedInteger(data, value);
    }
    return BuildVariablePayload(SavedType::Integer, sizes, data);
}

// Wraps a payload in the record body that FillSaveSlot-style slots hold: a header followed by the
// compressed payload.
std::vector<uint8_t> Body(std::span<const uint8_t> payload,
                          RecordKind kind = RecordKind::Variable) {
    std::vector<uint8_t> body;
    EXPECT_TRUE(BuildRecordBody(kind, payload, body));
    return body;
}

// A null old file composes a new file. Otherwise the slots are merged into the old bytes, and the
// kind reports whether that made a new file, added records or rebuilt the file.
std::vector<uint8_t> Compose(const std::vector<uint8_t>* old, const SaveSlots& slots,
                             SaveWriteKind expected_kind) {
    std::vector<uint8_t> out;
    SaveWriteKind kind{};
    SaveFault fault;
    EXPECT_TRUE(ComposeSaveFile(old, slots, out, kind, fault)) << fault.detail;
    EXPECT_EQ(kind, expected_kind);
    return out;
}

// Loads slot `slot` of `file` and returns the integer values it holds.
std::vector<int64_t> LoadIntegers(const std::vector<uint8_t>& file, uint32_t slot) {
    // Reads through the same header and record path that loading from disk uses, but from bytes
    // held in memory.
    SpanSaveFileSource source(file);
    SaveFileHeader header;
    SaveFault fault;
    EXPECT_TRUE(ReadSaveFileHeader(source, header, fault)) << fault.detail;
    LoadedRecord record;
    EXPECT_EQ(ReadSaveRecord(source, header, slot, record, fault), RecordReadResult::Ok)
        << fault.detail;
    SavedVariable variable;
    EXPECT_TRUE(ParseVariablePayload(record.payload, variable, fault)) << fault.detail;
    std::vector<int64_t> values;
    // The element count is the product of the sizes, so array payloads decode all of their
    // elements.
    EXPECT_TRUE(DecodeSavedNumbers(variable.data, SavedElementCount(variable.sizes), values));
    return values;
}

TEST(SaveFileTest, RecordBodyLayout) {
    const auto payload = IntegerPayload({-5, 7}, {2});
    const auto body = Body(payload);
    ASSERT_GE(body.size(), kRecordBodyHeaderBytes);
    // Bytes 0 to 3 of a Variable body are 0, 1, 0, 0. Offset 4 holds the compressed length and
    // offset 8 the expanded length.
    EXPECT_EQ(body[0], 0);
    EXPECT_EQ(body[1], 1);
    EXPECT_EQ(body[2], 0);
    EXPECT_EQ(body[3], 0);
    // The compressed length counts only the bytes after the body header, so it plus the header
    // gives the whole body.
    EXPECT_EQ(ReadU32(body, 4), body.size() - kRecordBodyHeaderBytes);
    EXPECT_EQ(ReadU32(body, 8), payload.size());
    // The payload is a plain zlib stream at level 1 (header 0x78 0x01).
    EXPECT_EQ(body[12], 0x78);
    EXPECT_EQ(body[13], 0x01);
    std::vector<uint8_t> expanded(payload.size());
    uLongf length = static_cast<uLongf>(expanded.size());
    // Expanding exactly the stated compressed bytes must give back the payload byte for byte.
    ASSERT_EQ(uncompress(expanded.data(), &length, body.data() + 12, ReadU32(body, 4)), Z_OK);
    EXPECT_EQ(expanded, payload);
    // type 1, 1 dimension of size 2, 16 data bytes
    EXPECT_EQ(ReadU32(payload, 0), 1u);
    EXPECT_EQ(ReadU32(payload, 4), 1u);
    EXPECT_EQ(ReadU32(payload, 8), 2u);
    EXPECT_EQ(ReadU32(payload, 12), 16u);
    // Data starts at offset 16, right after the single dimension size and the data length, and
    // each integer takes 8 bytes, so two integers take 16.
    EXPECT_EQ(static_cast<int64_t>(ReadU64(payload, 16)), -5);
}

TEST(SaveFileTest, SlotsThreeAndSevenIntoANewFile) {
    SaveSlots slots;
    // Index 2 is slot 3 and index 6 is slot 7.
    slots[2] = Body(IntegerPayload({33}, {}));
    slots[6] = Body(IntegerPayload({77, 78}, {2}));
    const auto file = Compose(nullptr, slots, SaveWriteKind::Created);
    EXPECT_EQ(std::memcmp(file.data(), "VXSD", 4), 0);
    // Offset 4 holds the version, 312, and offset 12 holds the directory size, 1024.
    EXPECT_EQ(ReadU32(file, 4), 312u);
    EXPECT_EQ(ReadU32(file, 8), 2u);
    EXPECT_EQ(ReadU32(file, 12), 1024u);
    EXPECT_EQ(ReadU32(file, 16 + 4 * 2), 4112u);
    // Each record is a 4-byte slot number followed by its body, so slot 7 starts at 4112 + 4 + the
    // size of slot 3's body.
    const uint32_t second = 4112 + 4 + static_cast<uint32_t>(slots[2].size());
    EXPECT_EQ(ReadU32(file, 16 + 4 * 6), second);
    // Any slot without a record must have a zero directory entry.
    for (uint32_t k = 1; k <= 1024; ++k) {
        if (k != 3 && k != 7) {
            ASSERT_EQ(ReadU32(file, 16 + 4 * (k - 1)), 0u) << "slot " << k;
        }
    }
    // Each record begins with its own 1-based slot number, and loading checks that number against
    // the directory.
    EXPECT_EQ(ReadU32(file, 4112), 3u);
    EXPECT_EQ(ReadU32(file, second), 7u);
    // Slot 7's record ends the file, so nothing may follow it.
    EXPECT_EQ(file.size(), second + 4 + slots[6].size());
    EXPECT_EQ(LoadIntegers(file, 3), (std::vector<int64_t>{33}));
    EXPECT_EQ(LoadIntegers(file, 7), (std::vector<int64_t>{77, 78}));
}

TEST(SaveFileTest, AppendingKeepsOldRecordsInPlace) {
    SaveSlots first;
    first[2] = Body(IntegerPayload({3}, {}));
    first[6] = Body(IntegerPayload({7}, {}));
    const auto old = Compose(nullptr, first, SaveWriteKind::Created);
    SaveSlots second;
    second[8] = Body(IntegerPayload({9}, {}));
    // Slot 1 is filled after slot 9 here, so that the test can show that the order the slots were
    // filled in does not decide record order.
    second[0] = Body(IntegerPayload({1}, {}));
    const auto file = Compose(&old, second, SaveWriteKind::Appended);
    EXPECT_EQ(ReadU32(file, 8), 4u);
    // Everything from 4112 on in the old file is kept byte for byte. Only the header and directory
    // change.
    EXPECT_EQ(std::memcmp(file.data() + 4112, old.data() + 4112, old.size() - 4112), 0);
    // New records follow in increasing slot order.
    EXPECT_EQ(ReadU32(file, 16), old.size());
    EXPECT_GT(ReadU32(file, 16 + 4 * 8), ReadU32(file, 16));
    for (const uint32_t k : {1u, 3u, 7u, 9u}) {
        // Slots 3 and 7 come from the old file and slots 1 and 9 from this write, and each stores
        // its own number as its value.
        EXPECT_EQ(LoadIntegers(file, k), (std::vector<int64_t>{k})) << "slot " << k;
    }
}

TEST(SaveFileTest, RewritingSlotFiveReplacesItWhereItStood) {
    SaveSlots first;
    first[2] = Body(IntegerPayload({3}, {}));
    first[4] = Body(IntegerPayload({5}, {}));
    const auto old = Compose(nullptr, first, SaveWriteKind::Created);

    SaveSlots again;
    again[4] = Body(IntegerPayload({50, 51, 52}, {3}));
    // Replacing a slot that already has a record rebuilds the file rather than appending, and the
    // record count stays at 2.
    const auto rewritten = Compose(&old, again, SaveWriteKind::Rewritten);
    EXPECT_EQ(ReadU32(rewritten, 8), 2u);
    EXPECT_EQ(ReadU32(rewritten, 16 + 4 * 2), 4112u);
    // Slot 5's new record takes the place right after slot 3's record, not the end of the file.
    EXPECT_EQ(ReadU32(rewritten, 16 + 4 * 4), 4112 + 4 + first[2].size());
    EXPECT_EQ(LoadIntegers(rewritten, 3), (std::vector<int64_t>{3}));
    EXPECT_EQ(LoadIntegers(rewritten, 5), (std::vector<int64_t>{50, 51, 52}));
    // The file is 4112 + 8 + the two bodies: two 4-byte slot numbers and their bodies. The old
    // slot 5 body is gone.
    EXPECT_EQ(rewritten.size(), 4112 + 8 + first[2].size() + again[4].size());

    SaveSlots with_new;
    with_new[4] = Body(IntegerPayload({500}, {}));
    with_new[8] = Body(IntegerPayload({9}, {}));
    // One replaced slot is enough to make this a rebuild, even though slot 9 is new, and the count
    // grows to 3.
    const auto grown = Compose(&rewritten, with_new, SaveWriteKind::Rewritten);
    EXPECT_EQ(ReadU32(grown, 8), 3u);
    EXPECT_EQ(LoadIntegers(grown, 3), (std::vector<int64_t>{3}));
    EXPECT_EQ(LoadIntegers(grown, 5), (std::vector<int64_t>{500}));
    EXPECT_EQ(LoadIntegers(grown, 9), (std::vector<int64_t>{9}));
    // In the rebuilt file slot 9 comes after slot 5, so records are laid out in slot order.
    EXPECT_GT(ReadU32(grown, 16 + 4 * 8), ReadU32(grown, 16 + 4 * 4));
}

TEST(SaveFileTest, VariablePayloadsRoundTrip) {
    // Integers, reals and texts, one element and whole arrays of several shapes.
    std::vector<uint8_t> reals;
    // The list covers a value near the largest double, negative zero and a subnormal value, so the
    // encoding must keep all bits of each double.
    for (const double value : {0.5, -1e300, 3.25, 0.0, -0.0, 1e-310}) {
        AppendSavedFloat(reals, value);
    }
    std::vector<uint8_t> texts;
    // The literal "a\0b" ends at its first zero byte when passed as const char*, so only "a" is
    // stored.
    for (const char* text : {"", "abc", "\x83\x65\x83\x58\x83\x67", "a\0b"}) {
        AppendSavedText(texts, text);
    }
    std::vector<uint8_t> one_text;
    AppendSavedText(one_text, "single");

    SavedVariable parsed;
    SaveFault fault;
    const auto real_payload =
        BuildVariablePayload(SavedType::Float, std::vector<uint32_t>{2, 3}, reals);
    ASSERT_TRUE(ParseVariablePayload(real_payload, parsed, fault)) << fault.detail;
    EXPECT_EQ(parsed.type, 2u);
    EXPECT_EQ(parsed.sizes, (std::vector<uint32_t>{2, 3}));
    std::vector<double> real_values;
    ASSERT_TRUE(DecodeSavedFloats(parsed.data, SavedElementCount(parsed.sizes), real_values));
    EXPECT_EQ(real_values[1], -1e300);
    // Negative zero compares equal to 0.0, so only its sign bit can show that it was kept.
    EXPECT_TRUE(std::signbit(real_values[4]));
    EXPECT_EQ(real_values[5], 1e-310);

    const auto text_payload =
        BuildVariablePayload(SavedType::Text, std::vector<uint32_t>{2, 1, 2, 1, 1, 1, 1, 1}, texts);
    ASSERT_TRUE(ParseVariablePayload(text_payload, parsed, fault)) << fault.detail;
    EXPECT_EQ(parsed.sizes.size(), 8u);
    std::vector<std::string> text_values;
    ASSERT_TRUE(DecodeSavedTexts(parsed.data, SavedElementCount(parsed.sizes), text_values));
    EXPECT_EQ(text_values, (std::vector<std::string>{"", "abc", "\x83\x65\x83\x58\x83\x67", "a"}));

    const auto single = BuildVariablePayload(SavedType::Text, {}, one_text);
    ASSERT_TRUE(ParseVariablePayload(single, parsed, fault)) << fault.detail;
    EXPECT_TRUE(parsed.sizes.empty());
    // A text is stored as a 4-byte length and then its bytes, so "single" takes 4 + 6 bytes.
    EXPECT_EQ(parsed.data.size(), 4u + 6u);
    ASSERT_TRUE(DecodeSavedTexts(parsed.data, 1, text_values));
    EXPECT_EQ(text_values, (std::vector<std::string>{"single"}));
}

TEST(SaveFileTest, DamagedVariablePayloads) {
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        ErrorCode expected;
    };
    auto with_word = [](std::vector<uint8_t> bytes, std::size_t offset, uint32_t value) {
        WriteU32(bytes, offset, value);
        return bytes;
    };
    const auto good = IntegerPayload({1, 2}, {2});
    // The buffer is zero-filled with room for nine sizes and a data length, so that only the
    // dimension count of 9 can be the reason for refusal.
    std::vector<uint8_t> nine_dimensions(8 + 4 * 9 + 4, 0);
    WriteU32(nine_dimensions, 0, 1);
    WriteU32(nine_dimensions, 4, 9);
    const Case cases[] = {
        {"too short", {1, 0, 0}, ErrorCode::Internal},
        {"nine dimensions", nine_dimensions, ErrorCode::Internal},
        {"dimension count huge", with_word(good, 4, 0xFFFFFFFF), ErrorCode::Internal},
        {"data length over 40,000,000", with_word(good, 12, 40'000'001),
         ErrorCode::SavedVariableTooLong},
        {"data length lies", with_word(good, 12, 24), ErrorCode::Internal},
        {"sizes run past the end",
         with_word(std::vector<uint8_t>(good.begin(), good.begin() + 10), 4, 2),
         ErrorCode::Internal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedVariable parsed;
        SaveFault fault;
        EXPECT_FALSE(ParseVariablePayload(c.payload, parsed, fault));
        EXPECT_EQ(fault.code, c.expected);
    }
}

TEST(SaveFileTest, ElementCountsAndDecodersRefuseMismatches) {
    // An empty size list counts as one element. A result of 0 marks a shape that is refused.
    EXPECT_EQ(SavedElementCount(std::vector<uint32_t>{}), 1u);
    EXPECT_EQ(SavedElementCount(std::vector<uint32_t>{2000, 2000}), 4'000'000u);
    // 2000 * 2000 = 4,000,000 is accepted but 2001 * 2000 = 4,002,000 is not, and neither a
    // product too large for 32 bits nor any zero dimension gets through.
    EXPECT_EQ(SavedElementCount(std::vector<uint32_t>{2001, 2000}), 0u);
    EXPECT_EQ(SavedElementCount(std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}), 0u);
    EXPECT_EQ(SavedElementCount(std::vector<uint32_t>{3, 0}), 0u);

    std::vector<uint8_t> data;
    AppendSavedInteger(data, 1);
    std::vector<int64_t> numbers;
    // The element count must match the data exactly: one encoded integer is neither too few for 1
    // nor too many.
    EXPECT_FALSE(DecodeSavedNumbers(data, 2, numbers));
    EXPECT_TRUE(DecodeSavedNumbers(data, 1, numbers));

    std::vector<uint8_t> texts;
    AppendSavedText(texts, "ab");
    std::vector<std::string> values;
    EXPECT_FALSE(DecodeSavedTexts(texts, 2, values)) << "fewer texts than elements";
    texts.push_back('x');
    // Decoding must use up every byte, so one stray byte after the last text is refused.
    EXPECT_FALSE(DecodeSavedTexts(texts, 1, values)) << "bytes after the last text";
    std::vector<uint8_t> lying;
    AppendU32(lying, 1000);
    EXPECT_FALSE(DecodeSavedTexts(lying, 1, values)) << "length past the data";
}

TEST(SaveFileTest, LayerPayloads) {
    std::vector<uint8_t> block(kSavedLayerBlockBytes, 0);
    WriteU32(block, kSavedLayerWidthOffset, 3);
    WriteU32(block, kSavedLayerHeightOffset, 2);
    // Each pixel takes 4 bytes, so a 3 by 2 layer needs 3 * 4 * 2 = 24 bytes.
    std::vector<uint8_t> pixels(3 * 4 * 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 7);
    }
    // In the payload the first value, 1536, sits at offset 0 and the pixel byte count at offset 4.
    // The block follows from offset 8, which is why the width and height cases add 8.
    const auto payload = BuildLayerPayload(block, pixels);
    SavedLayer layer;
    SaveFault fault;
    ASSERT_TRUE(ParseLayerPayload(payload, layer, fault)) << fault.detail;
    EXPECT_EQ(layer.width, 3);
    EXPECT_EQ(layer.height, 2);
    EXPECT_TRUE(std::equal(layer.pixels.begin(), layer.pixels.end(), pixels.begin(), pixels.end()));

    struct Case {
        const char* name;
        std::size_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {"first value not 1536", 0, 1535},
        {"pixel count lies", 4, 25},
        {"width lies", 8 + kSavedLayerWidthOffset, 4},
        {"negative height", 8 + kSavedLayerHeightOffset, 0xFFFFFFFE},
        {"huge size", 8 + kSavedLayerWidthOffset, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto damaged = payload;
        WriteU32(damaged, c.offset, c.value);
        EXPECT_FALSE(ParseLayerPayload(damaged, layer, fault));
        EXPECT_EQ(fault.code, ErrorCode::SavedLayerLayoutWrong);
    }
    // A payload cut to its first 100 bytes is refused as well.
    EXPECT_FALSE(ParseLayerPayload(std::span(payload).first(100), layer, fault));
}

// A one-record file for slot 1 whose parts the damaged-file cases change.
std::vector<uint8_t> OneRecordFile() {
    SaveSlots slots;
    slots[0] = Body(IntegerPayload({1, 2, 3}, {3}));
    return Compose(nullptr, slots, SaveWriteKind::Created);
}

TEST(SaveFileTest, DamagedFilesAreRefusedWithTheirNumber) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool header_ok;
        RecordReadResult result;
        ErrorCode expected;
    };
    // kSaveRecordsOffset is 4112. From a record's start, offset 0 holds its slot number, +8 the
    // compressed length, +12 the expanded length and +16 the zlib stream.
    constexpr std::size_t kRecord = kSaveRecordsOffset;
    const Case cases[] = {
        {"wrong magic", [](auto& f) { f[0] = 'W'; }, false, {}, ErrorCode::SaveFileNotRecognised},
        {"empty file", [](auto& f) { f.clear(); }, false, {}, ErrorCode::SaveFileNotRecognised},
        {"wrong version",
         [](auto& f) { WriteU32(f, 4, 311); },
         false,
         {},
         ErrorCode::SaveFileVersionWrong},
        {"ends inside the directory",
         [](auto& f) { f.resize(2000); },
         false,
         {},
         ErrorCode::SaveFileNotRecognised},
        {"directory offset past the end", [](auto& f) { WriteU32(f, 16, 0x7FFFFFF0); }, true,
         RecordReadResult::Damaged, ErrorCode::Internal},
        {"directory offset into the directory", [](auto& f) { WriteU32(f, 16, 20); }, true,
         RecordReadResult::Damaged, ErrorCode::Internal},
        {"record of another slot", [](auto& f) { WriteU32(f, kRecord, 2); }, true,
         RecordReadResult::Damaged, ErrorCode::Internal},
        {"compressed length past the end", [](auto& f) { WriteU32(f, kRecord + 8, 100000); }, true,
         RecordReadResult::Damaged, ErrorCode::Internal},
        {"expanded length no stream can reach",
         [](auto& f) { WriteU32(f, kRecord + 12, 0xFFFFFFFF); }, true, RecordReadResult::Damaged,
         ErrorCode::Internal},
        {"stream expands to fewer bytes than stated",
         [](auto& f) { WriteU32(f, kRecord + 12, 60); }, true, RecordReadResult::Damaged,
         ErrorCode::Internal},
        {"stream expands to more bytes than stated", [](auto& f) { WriteU32(f, kRecord + 12, 30); },
         true, RecordReadResult::Damaged, ErrorCode::Internal},
        {"no compressed bytes", [](auto& f) { WriteU32(f, kRecord + 8, 0); }, true,
         RecordReadResult::ExpandFailed, ErrorCode::Internal},
        {"stream damaged", [](auto& f) { f[kRecord + 16] ^= 0xFF; }, true,
         RecordReadResult::ExpandFailed, ErrorCode::Internal},
        {"record truncated", [](auto& f) { f.resize(f.size() - 3); }, true,
         RecordReadResult::Damaged, ErrorCode::Internal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = OneRecordFile();
        // Checks the undamaged layout before each change: three integers in one dimension give 16
        // header bytes plus 24 data bytes, 40 expanded bytes.
        ASSERT_EQ(ReadU32(file, 4112 + 12), 40u); // 16 header bytes + 24 of data
        c.damage(file);
        SpanSaveFileSource source(file);
        SaveFileHeader header;
        SaveFault fault;
        // Header failures end the case here, and no record is read.
        if (!c.header_ok) {
            EXPECT_FALSE(ReadSaveFileHeader(source, header, fault));
            EXPECT_EQ(fault.code, c.expected);
            continue;
        }
        ASSERT_TRUE(ReadSaveFileHeader(source, header, fault)) << fault.detail;
        LoadedRecord record;
        EXPECT_EQ(ReadSaveRecord(source, header, 1, record, fault), c.result) << fault.detail;
        EXPECT_EQ(fault.code, c.expected);
    }
}

TEST(SaveFileTest, MissingSlotsHaveNoRecord) {
    const auto file = OneRecordFile();
    SpanSaveFileSource source(file);
    SaveFileHeader header;
    SaveFault fault;
    ASSERT_TRUE(ReadSaveFileHeader(source, header, fault));
    LoadedRecord record;
    // Slots 0 and 1025 lie outside 1..1024, while slots 2 and 1024 are inside but have zero
    // directory entries. All four report NoRecord with SaveSlotNoRecord.
    for (const uint32_t slot : {0u, 2u, 1024u, 1025u}) {
        EXPECT_EQ(ReadSaveRecord(source, header, slot, record, fault), RecordReadResult::NoRecord)
            << "slot " << slot;
        EXPECT_EQ(fault.code, ErrorCode::SaveSlotNoRecord);
    }
}

TEST(SaveFileTest, RewritingADamagedFileIsRefused) {
    auto old = OneRecordFile();
    // Offset 4112 + 8 is slot 1's compressed length, so the record claims to run past the end of
    // the file.
    WriteU32(old, 4112 + 8, 1'000'000); // the record claims to run past the end
    SaveSlots slots;
    slots[0] = Body(IntegerPayload({4}, {}));
    std::vector<uint8_t> out;
    SaveWriteKind kind{};
    SaveFault fault;
    // Composing reads through the old file, so it fails on the damage instead of writing over it.
    EXPECT_FALSE(ComposeSaveFile(&old, slots, out, kind, fault));
    EXPECT_EQ(fault.code, ErrorCode::Internal);

    auto foreign = OneRecordFile();
    // 313 is refused just as 311 is, so only files carrying the expected version can be rewritten.
    WriteU32(foreign, 4, 313);
    EXPECT_FALSE(ComposeSaveFile(&foreign, slots, out, kind, fault));
    EXPECT_EQ(fault.code, ErrorCode::SaveFileVersionWrong);
}

} // namespace
} // namespace vx
