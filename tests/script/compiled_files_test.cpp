// Reading and writing the compiled files of vxbin/.
#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "script/command_catalog.h"
#include "script/compiled_files.h"
#include "script/murmur_hash.h"

namespace vx {
namespace {

TEST(CompiledFilesTest, ErrorTextsRoundTrip) {
    std::vector<ErrorTextEntry> in = {{105000, "version %d"}, {108180, "label [%s] missing"}};
    std::vector<ErrorTextEntry> out;
    CompiledFileFault fault;
    // The written bytes are read straight back, and each entry keeps its number and its text with
    // the format markers.
    ASSERT_TRUE(ReadErrorTexts(WriteErrorTexts(in), out, fault)) << fault.detail;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].number, 108180u);
    EXPECT_EQ(out[1].text, "label [%s] missing");
}

TEST(CompiledFilesTest, CommandDefinitionsRoundTrip) {
    CommandDefinitions in = DefaultCommandDefinitions();
    CommandDefinitions out;
    CompiledFileFault fault;
    // Every command name, argument name, fetch mode and check kind must survive the write and
    // read, as must both tables.
    ASSERT_TRUE(ReadCommandDefinitions(WriteCommandDefinitions(in), out, fault)) << fault.detail;
    ASSERT_EQ(out.commands.size(), kCommandCount);
    for (std::size_t code = 0; code < kCommandCount; ++code) {
        SCOPED_TRACE(in.commands[code].name);
        EXPECT_EQ(out.commands[code].name, in.commands[code].name);
        ASSERT_EQ(out.commands[code].arguments.size(), in.commands[code].arguments.size());
        for (std::size_t id = 0; id < in.commands[code].arguments.size(); ++id) {
            EXPECT_EQ(out.commands[code].arguments[id].name, in.commands[code].arguments[id].name);
            EXPECT_EQ(out.commands[code].arguments[id].fetch_mode,
                      in.commands[code].arguments[id].fetch_mode);
            EXPECT_EQ(out.commands[code].arguments[id].check_kind,
                      in.commands[code].arguments[id].check_kind);
        }
    }
    EXPECT_EQ(out.file_error_texts, in.file_error_texts);
    EXPECT_EQ(out.key_table, in.key_table);
}

TEST(CompiledFilesTest, ScriptHeaderNeedsVersion477) {
    ScriptHeader in;
    in.highest_variable = 1234;
    in.script_value_count = 7;
    std::vector<uint8_t> file = WriteScriptHeader(in);
    // The header is 16 bytes, with the version at offset 4. Any value other than 477 there, 476 in
    // this test, is refused as a version mismatch.
    ASSERT_EQ(file.size(), 16u);
    EXPECT_EQ(ReadU32(file, 4), 477u);
    ScriptHeader out;
    CompiledFileFault fault;
    ASSERT_TRUE(ReadScriptHeader(file, out, fault));
    EXPECT_EQ(out.highest_variable, 1234u);
    EXPECT_EQ(out.script_value_count, 7u);
    WriteU32(file, 4, 476);
    EXPECT_FALSE(ReadScriptHeader(file, out, fault));
    EXPECT_EQ(fault.code, ErrorCode::ScriptVersionMismatch);
}

// File size is 12 bytes of header plus 28 bytes per entry plus the name bytes: 5 for each of
// "b.vxs" and "a.vxs", so 10.
TEST(CompiledFilesTest, ScriptListKeepsEntryOrder) {
    // Entries need not be in number order; the value stays with its entry.
    std::vector<ScriptListEntry> in = {{1, "b.vxs", 20}, {0, "a.vxs", 10}};
    std::vector<ScriptListEntry> out;
    CompiledFileFault fault;
    std::vector<uint8_t> file = WriteScriptList(in);
    EXPECT_EQ(file.size(), 12u + 2 * 28 + 10);
    ASSERT_TRUE(ReadScriptList(file, out, fault)) << fault.detail;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].script_number, 1u);
    EXPECT_EQ(out[0].name, "b.vxs");
    EXPECT_EQ(out[0].script_value, 20u);
    EXPECT_EQ(out[1].name, "a.vxs");

    // A script number must be below the number of entries, so 2 is too large with two entries.
    in[0].script_number = 2; // not below the count of 2
    EXPECT_FALSE(ReadScriptList(WriteScriptList(in), out, fault));
    EXPECT_EQ(fault.code, ErrorCode::ScriptNumberOutOfRange);
}

TEST(CompiledFilesTest, VariableDeclarationsRoundTrip) {
    std::vector<VariableDeclaration> in(3);
    // Each declaration carries its dimensions, an integer value, a real value and a text
    // expression held as expression bytes; all of them survive the round trip.
    in[0] = {1, 0, 1000, 1, {3, 4}, -5, 0.0, {}};
    in[1] = {2, 7, 1001, 2, {}, 0, 2.5, {}};
    in[2] = {1, 0, 1002, 3, {10}, 0, 0.0, {0x4D, 3, 0, '"', 'h', '"'}};
    std::vector<VariableDeclaration> out;
    CompiledFileFault fault;
    std::vector<uint8_t> file = WriteVariableDeclarations(in);
    // The limit passed in is the highest allowed variable number and includes that number, so 1002
    // passes here and 1001 refuses the entry numbered 1002.
    ASSERT_TRUE(ReadVariableDeclarations(file, 1002, out, fault)) << fault.detail;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].dimensions, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(out[0].integer_value, -5);
    EXPECT_EQ(out[1].scope, 2);
    EXPECT_EQ(out[1].script_number, 7);
    EXPECT_EQ(out[1].float_value, 2.5);
    EXPECT_EQ(out[2].text_expression, in[2].text_expression);

    EXPECT_FALSE(ReadVariableDeclarations(file, 1001, out, fault));
    EXPECT_EQ(fault.code, ErrorCode::VariableNumberOutOfRange);
}

TEST(CompiledFilesTest, LabelTableSortsByHashAndBuildsFirstIndex) {
    std::vector<LabelEntry> labels;
    for (const char* name : {"SYSTEM_START", "a", "ab", "abc", "abcd", "hello"}) {
        labels.push_back(LabelEntry{name, 0, 3, 1, 2, 1});
    }
    // `BuildLabelTable` sorts the labels by name hash and fills the first-index table from that
    // sorted order.
    LabelTable table = BuildLabelTable(labels);
    for (std::size_t i = 1; i < table.labels.size(); ++i) {
        EXPECT_LE(table.labels[i - 1].hash, table.labels[i].hash);
    }
    // Entry b is the first label whose top byte is b; empty buckets point at the next label.
    for (std::size_t b = 0; b < kFirstIndexEntries; ++b) {
        uint32_t expected = 0;
        // The expected entry is the first label whose top hash byte is at least b. If no such
        // label exists, it equals the number of labels.
        while (expected < table.labels.size() && (table.labels[expected].hash >> 24) < b) {
            ++expected;
        }
        EXPECT_EQ(table.first_index[b], expected) << "bucket " << b;
    }
    std::vector<uint8_t> file = WriteLabelTable(table);
    // 1036 fixed bytes, then 13 bytes plus the name for each label.
    std::size_t expected_size = 1036;
    for (const LabelEntry& label : table.labels) {
        expected_size += 13 + label.name.size();
    }
    EXPECT_EQ(file.size(), expected_size);
    LabelTable read;
    CompiledFileFault fault;
    ASSERT_TRUE(ReadLabelTable(file, read, fault)) << fault.detail;
    for (const char* name : {"SYSTEM_START", "a", "ab", "abc", "abcd", "hello"}) {
        // `FindLabel` gives the label's index in the table read back, or -1 if the name is not
        // found.
        int32_t index = FindLabel(read, name);
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(read.labels[index].name, name);
        EXPECT_EQ(read.labels[index].hash, MurmurHash2(name));
        EXPECT_EQ(read.labels[index].if_depth, 2);
        EXPECT_EQ(read.labels[index].loop_depth, 1);
    }
    EXPECT_EQ(FindLabel(read, "system_start"), -1); // case-sensitive
    EXPECT_EQ(FindLabel(read, "missing"), -1);
}

// Two labels share a hash here, so a lookup must compare names within runs of equal hashes and
// cannot stop at the first hash match. They are given in reverse name order.
TEST(CompiledFilesTest, LabelHashCollisionsAreToldApart) {
    // These two names share the hash 0x00092a3f (found by search); its top byte is 0, so
    // the scan also starts at entry 0 of the first-index table.
    ASSERT_EQ(MurmurHash2("L0526466"), MurmurHash2("L1321119"));
    ASSERT_EQ(MurmurHash2("L0526466"), 0x00092a3fu);
    LabelTable table = BuildLabelTable(
        {{"L1321119", 0, 20, 0, 0, 0}, {"L0526466", 0, 10, 0, 0, 0}, {"zz", 0, 30, 0, 0, 0}});
    std::vector<uint8_t> file = WriteLabelTable(table);
    // Offset 12 holds first-index entry 0.
    WriteU32(file, 12, 99); // a bad entry 0 is read as 0
    LabelTable read;
    CompiledFileFault fault;
    ASSERT_TRUE(ReadLabelTable(file, read, fault)) << fault.detail;
    // Each name finds its own instruction index, 10 and 20, even though the hashes are equal.
    EXPECT_EQ(read.labels[FindLabel(read, "L0526466")].instruction_index, 10u);
    EXPECT_EQ(read.labels[FindLabel(read, "L1321119")].instruction_index, 20u);
}

TEST(CompiledFilesTest, LabelTableRefusesBadCountsAndIndexes) {
    LabelTable table = BuildLabelTable({{"start", 0, 0, 0, 0, 0}});
    std::vector<uint8_t> file = WriteLabelTable(table);
    LabelTable read;
    CompiledFileFault fault;
    std::vector<uint8_t> bad = file;
    // The label count at offset 8 is far above what the file holds.
    WriteU32(bad, 8, 1000000);
    EXPECT_FALSE(ReadLabelTable(bad, read, fault));
    bad = file;
    // Entry 200 sits at offset 12 + 4 × 200. A value of 5 is past the single label.
    WriteU32(bad, 12 + 4 * 200, 5); // first index past the labels
    EXPECT_FALSE(ReadLabelTable(bad, read, fault));
    bad = file;
    // A file one byte short of its last name is refused.
    bad.pop_back();
    EXPECT_FALSE(ReadLabelTable(bad, read, fault));
}

// The instruction records are `{code, argument count}`, with one line number per instruction. The
// 11 expression bytes are a text constant "bg" followed by a second expression.
ScriptBody SmallBody() {
    // 0: LAYER path="bg"   1: IF cond next=0 end=3   2: BRANCH_END   3: IF_END
    ScriptBody body;
    body.expressions = {0x4D, 4, 0, '"', 'b', 'g', '"', 0x42, 1, 0, 1};
    body.instructions = {{1, 1}, {30, 3}, {31, 0}, {34, 0}};
    body.arguments = {
        {0, 0, 3, 0, 7, 0}, {0, 0, 1, 0, 4, 7}, {1, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 3, 0}};
    body.lines = {1, 2, 3, 4};
    return body;
}

TEST(CompiledFilesTest, ScriptBodyRoundTrip) {
    ScriptBody in = SmallBody();
    std::vector<uint8_t> file = WriteScriptBody(in);
    // 32 bytes of header, then 4 bytes per instruction, 12 bytes per argument record, the raw
    // expression bytes, and 4 bytes per line number.
    EXPECT_EQ(file.size(), 32u + 16 + 48 + 11 + 16);
    ScriptBody out;
    CompiledFileFault fault;
    ASSERT_TRUE(ReadScriptBody(file, out, fault)) << fault.detail;
    ASSERT_TRUE(CheckScriptBody(out, fault)) << fault.detail;
    ASSERT_EQ(out.instructions.size(), 4u);
    EXPECT_EQ(out.instructions[1].code, 30);
    // `first_argument` is the running sum of argument counts 1, 3, 0, 0, which gives 0, 1, 4, 4.
    EXPECT_EQ(out.first_argument, (std::vector<uint32_t>{0, 1, 4, 4}));
    EXPECT_EQ(out.arguments[3].length, 3u);
    EXPECT_EQ(out.expressions, in.expressions);
    EXPECT_EQ(out.lines, in.lines);
}

// Damage the reader sees in the layout alone is refused while reading. Damage that needs the
// sections compared with each other passes reading and is refused by `CheckScriptBody`.
TEST(CompiledFilesTest, ScriptBodyRefusesDamage) {
    struct Case {
        const char* name;
        std::size_t offset;
        uint32_t value;
        bool read_fails; // else the reader accepts it and the check refuses it
    };
    const Case cases[] = {
        {"instruction count too large", 8, 5, true},
        {"instruction section past the end", 12, 0xFFFFFFF0u, true},
        {"argument section too small", 16, 24, true},
        {"line section too small", 24, 8, true},
        {"argument count past the records", 32 + 1, 200, true},
        {"expression past the section", 48 + 4, 12, false},
        {"jump past the script", 48 + 36 + 4, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = WriteScriptBody(SmallBody());
        // Offset 33 is the one-byte argument count of instruction 0, so a single byte is written
        // in place of a 32-bit value.
        if (c.offset == 32 + 1) {
            file[c.offset] = static_cast<uint8_t>(c.value);
        } else {
            WriteU32(file, c.offset, c.value);
        }
        ScriptBody out;
        CompiledFileFault fault;
        bool read = ReadScriptBody(file, out, fault);
        if (c.read_fails) {
            EXPECT_FALSE(read);
        } else {
            ASSERT_TRUE(read) << fault.detail;
            EXPECT_FALSE(CheckScriptBody(out, fault));
        }
        // Whichever step refuses the body, the fault must carry a description.
        EXPECT_FALSE(fault.detail.empty());
    }
}

TEST(CompiledFilesTest, TruncatedFilesNeverReadPastTheEnd) {
    // Every prefix of every valid file is either refused or read without touching bytes
    // past its end (the sanitizer build checks the latter).
    CommandDefinitions definitions = DefaultCommandDefinitions();
    std::vector<std::vector<uint8_t>> files = {
        WriteCommandDefinitions(definitions),
        WriteErrorTexts(std::vector<ErrorTextEntry>{{1, "x"}}),
        WriteScriptList(std::vector<ScriptListEntry>{{0, "a", 1}}),
        WriteVariableDeclarations(
            std::vector<VariableDeclaration>{{1, 0, 5, 3, {2}, 0, 0, {1, 2}}}),
        WriteLabelTable(BuildLabelTable({{"x", 0, 0, 0, 0, 0}})),
        WriteScriptBody(SmallBody()),
    };
    for (const std::vector<uint8_t>& file : files) {
        // The step is 1 + size/64: each prefix up to size 64, then wider gaps, for example 3 bytes
        // once the size reaches 128.
        for (std::size_t size = 0; size < file.size(); size += 1 + size / 64) {
            std::vector<uint8_t> cut(file.begin(),
                                     file.begin() + static_cast<std::ptrdiff_t>(size));
            CompiledFileFault fault;
            CommandDefinitions c;
            std::vector<ErrorTextEntry> e;
            std::vector<ScriptListEntry> l;
            std::vector<VariableDeclaration> v;
            LabelTable t;
            ScriptBody b;
            (void)ReadCommandDefinitions(cut, c, fault);
            (void)ReadErrorTexts(cut, e, fault);
            (void)ReadScriptList(cut, l, fault);
            (void)ReadVariableDeclarations(cut, 100, v, fault);
            (void)ReadLabelTable(cut, t, fault);
            // `CheckScriptBody` runs only on a body the reader accepted.
            if (ReadScriptBody(cut, b, fault)) {
                (void)CheckScriptBody(b, fault);
            }
        }
    }
    // The complete command file is accepted; one byte less is not.
    std::vector<uint8_t> file = WriteCommandDefinitions(definitions);
    CommandDefinitions out;
    CompiledFileFault fault;
    EXPECT_TRUE(ReadCommandDefinitions(file, out, fault));
    file.pop_back();
    EXPECT_FALSE(ReadCommandDefinitions(file, out, fault));
}

TEST(CompiledFilesTest, ScriptBodyFileName) {
    // The script number is zero-padded to five digits between the fixed prefix and the extension.
    EXPECT_EQ(ScriptBodyFileName(0), "vxt00000.vbn");
    EXPECT_EQ(ScriptBodyFileName(12), "vxt00012.vbn");
}

} // namespace
} // namespace vx
