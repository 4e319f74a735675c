// Field splitting of comma-separated text: the read's fields, the count, long fields.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layers/csv_text.h"

namespace vx {
namespace {

// Views the string's bytes without copying, so the string must outlive the span, as it does for
// each call below.
std::span<const uint8_t> BytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Collects every field ScanCsvFileFields reports, in order, copying each view into its own string.
std::vector<std::string> ReadFields(const std::string& file) {
    std::vector<std::string> fields;
    ScanCsvFileFields(BytesOf(file), [&](std::string_view field) { fields.emplace_back(field); });
    return fields;
}

// Brackets each field so that empty fields and field boundaries show in a failure: {"a", "b", ""}
// becomes [a][b][].
std::string Joined(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& field : fields) {
        out += "[" + field + "]";
    }
    return out;
}

TEST(CsvTextTest, FieldsAndCountsFollowTheEngineRules) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> fields;
        int64_t count;
    };
    // Each case lists the fields the read reports and the count computed on its own. They part
    // where the last line ends with neither comma nor line end: "x,y\r\nz" reads x and y but
    // counts 3, and "a" reads nothing but counts 1. Byte 0x81 acts as a lead byte. The byte after
    // it joins the same character even when it is a comma, a double quote or a carriage return, so
    // it neither splits the field nor ends the line.
    const Case cases[] = {
        {"two fields and a line end", "a,b\r\n", {"a", "b", ""}, 3},
        {"trailing comma", "a,b,\r\n", {"a", "b", "", ""}, 4},
        {"one letter without line end", "a", {}, 1},
        {"one letter with line end", "a\r\n", {""}, 1},
        {"empty file", "", {""}, 1},
        {"comma inside double quotes", "\"a,b\",c\r\n", {"\"a,b\"", "c", ""}, 3},
        {"leading blanks dropped, trailing kept", " a , b\r\n", {"a ", "b", ""}, 3},
        {"quote before leading blank dropped with it", "\" a\",b", {"a\"", "b"}, 2},
        {"apostrophe stays open across lines", "it's,a\r\nb,c\r\n", {""}, 1},
        {"last line without line end", "x,y\r\nz", {"x", "y"}, 3},
        {"first byte is a comma", ",a\r\n", {"", "a", ""}, 3},
        {"lone line feeds", "a,b\nc,d\n", {"a", "b", "c", "d", ""}, 5},
        {"lone carriage returns", "a,b\rc,d\r", {"a", "b", "c", "d", ""}, 5},
        {"lone carriage return at the end", "a,b\r", {"a", "b", ""}, 3},
        {"blank line gives one empty field", "a,b\r\n\r\nc,d\r\n", {"a", "b", "", "c", "d", ""}, 6},
        {"line of blanks and quotes", " \"\" \r\n", {"", ""}, 2},
        {"tab is a blank", "\ta,\tb\r\n", {"a", "b", ""}, 3},
        {"double quote cleared at the line end", "\"a\r\nb,c\r\n", {"b", "c", ""}, 3},
        {"comma inside apostrophes", "'a,b',c\r\n", {"'a,b'", "c", ""}, 3},
        {"trail byte equal to a comma", "\x81,,a\r\n", {"\x81,", "a", ""}, 3},
        {"trail byte equal to a double quote", "\x81\"a,b\r\n", {"\x81\"a", "b", ""}, 3},
        {"lead byte takes the carriage return", "a,\x81\r\n", {"a", "\x81\r", ""}, 3},
        {"NUL bytes are characters",
         std::string("a\0,b\r\n", 6),
         {std::string("a\0", 2), "b", ""},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the joined strings shows the whole field list of both sides in one failure
        // message.
        EXPECT_EQ(Joined(ReadFields(c.file)), Joined(c.fields));
        EXPECT_EQ(CountCsvFields(BytesOf(c.file)), c.count);
    }
}

TEST(CsvTextTest, CountMatchesTheReadUnlessTheLastLineHasNoSeparatorOrLineEnd) {
    // In each of these files the last line ends with a line end, so the read and the count must
    // agree.
    const std::string files[] = {"a,b\r\nc\r\n", "1,2,3\n4,5,6\n", "\r\n\r\n", " , ,\r\n"};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(CountCsvFields(BytesOf(file)), static_cast<int64_t>(ReadFields(file).size()));
    }
}

TEST(CsvTextTest, ManyFieldsOnOneLine) {
    std::string line;
    // 100000 copies of "x," with no line end: every field ends at a comma, leaving one empty field
    // after the last.
    for (int i = 0; i < 100000; ++i) {
        line += "x,";
    }
    EXPECT_EQ(CountCsvFields(BytesOf(line)), 100001);
    EXPECT_EQ(ReadFields(line).size(), 100001u); // the last, empty field ends at the line end
}

TEST(CsvTextTest, LongFieldsAreCutAtACharacterBoundary) {
    const std::string ascii(5000, 'a');
    // Fields are cut to 4095 bytes at most.
    EXPECT_EQ(CsvFieldText(ascii).size(), 4095u);
    std::string wide;
    for (int i = 0; i < 2100; ++i) {
        // Each pair is one two-byte character, and 2100 pairs are 4200 bytes. Cutting at 4095
        // would split the 2048th pair, so the text stops at 4094, after 2047 whole characters.
        wide += "\x82\xa0";
    }
    EXPECT_EQ(CsvFieldText(wide).size(), 4094u);
    // Text under the limit comes back unchanged.
    EXPECT_EQ(CsvFieldText("short"), "short");
}

} // namespace
} // namespace vx
