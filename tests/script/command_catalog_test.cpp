// The command catalog: codes, argument ids, fetch modes and check ranges.
#include <gtest/gtest.h>

#include "script/command_catalog.h"

namespace vx {
namespace {

// A name missing from the catalog is reported as a failure, and the record for code 0 is returned
// so the calling test can go on without an invalid index.
const CommandDef& Command(std::string_view name) {
    std::optional<uint8_t> code = FindCommandCode(name);
    EXPECT_TRUE(code.has_value()) << name;
    return CommandCatalog()[code.value_or(0)];
}

TEST(CommandCatalogTest, EveryCodeHasItsRecord) {
    // The catalog holds one record for each code, `kCommandCount` in all, and is indexed directly
    // by code.
    ASSERT_EQ(CommandCatalog().size(), kCommandCount);
    struct Case {
        const char* name;
        uint8_t code;
    };
    const Case cases[] = {
        {"NO_OP_0", 0},    {"LAYER", 1},         {"ELSE", 11},
        {"GOTO", 28},      {"GOSUB", 29},        {"IF", 30},
        {"IF_END", 34},    {"LET", 39},          {"LOOP", 41},
        {"LOOP_END", 44},  {"MATH", 46},         {"RETURN", 62},
        {"TEXT_WAIT", 64}, {"SOUND_QUERY", 74},  {"THREAD", 78},
        {"WAIT", 87},      {"MESSAGE_TEXT", 91}, {"MESSAGE_VALUE", 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindCommandCode(c.name), c.code);
    }
}

TEST(CommandCatalogTest, UnboundCodesAreMarked) {
    for (uint8_t code = 0; code < kCommandCount; ++code) {
        // The unbound codes are 24 to 27, 45, 68, and 96 upward; every other code below
        // `kCommandCount` must be bound.
        bool unbound = (code >= 24 && code <= 27) || code == 45 || code == 68 || code >= 96;
        EXPECT_EQ(IsBoundCommand(code), !unbound) << "code " << int(code);
    }
    // Code 104 also reads as unbound.
    EXPECT_FALSE(IsBoundCommand(104));
}

// An argument id is its position in the command's argument list, so `arguments[id]` is its record.
TEST(CommandCatalogTest, ArgumentIdsFollowTheCommands) {
    struct Case {
        const char* command;
        const char* argument;
        uint8_t id;
        FetchMode fetch;
        uint8_t check;
    };
    const Case cases[] = {
        {"GOSUB", "label", 0, FetchMode::Text, 0},
        {"GOSUB", "i1", 1, FetchMode::Integer, 0},
        {"GOSUB", "i10", 10, FetchMode::Integer, 0},
        {"GOSUB", "f1", 11, FetchMode::RawExpression, 0},
        {"GOSUB", "s10", 30, FetchMode::Text, 0},
        {"RETURN", "i1", 0, FetchMode::Integer, 0},
        {"RETURN", "f1", 10, FetchMode::RawExpression, 0},
        {"RETURN", "s1", 20, FetchMode::Text, 0},
        {"LAYER", "path", 0, FetchMode::Text, 0},
        {"LAYER", "opacity", 2, FetchMode::Integer, 12},
        {"LAYER", "file", 29, FetchMode::Text, 0},
        {"LAYER", "blend", 36, FetchMode::Integer, 11},
        {"LAYER", "user", 38, FetchMode::Integer, 0},
        {"LAYER_GET", "target", 20, FetchMode::Integer, 0},
        {"MATH", "x", 1, FetchMode::RawExpression, 0},
        {"MATH", "crc32", 21, FetchMode::Integer, 0},
        {"IMAGE_EDIT", "sprite", 62, FetchMode::Integer, 0},
        {"SOUND_QUERY", "target", 22, FetchMode::Integer, 0},
        {"THREAD", "label", 34, FetchMode::Text, 0},
        {"THREAD", "now", 37, FetchMode::Integer, 0},
        {"THREAD_INFO", "state", 19, FetchMode::Integer, 0},
        {"COMMAND_OPTIONS", "switch1", 2, FetchMode::Integer, 0},
        {"COMMAND_OPTIONS", "switch98", 99, FetchMode::Integer, 0},
        {"MESSAGE_BOX", "icon", 19, FetchMode::Integer, 0},
        {"WINDOW", "resizable", 25, FetchMode::Integer, 0},
        {"WINDOW_GET", "minimized", 17, FetchMode::Integer, 0},
        {"IF", "end", 2, FetchMode::None, 0},
        {"LOOP", "end", 1, FetchMode::None, 0},
        {"TEXT_STYLE", "colour1", 4, FetchMode::Integer, 25},
        {"FRAME_RATE", "fps", 0, FetchMode::Integer, 2},
        {"VAR_INFO", "from", 18, FetchMode::Integer, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + "." + c.argument);
        const CommandDef& command = Command(c.command);
        std::optional<uint8_t> id = FindArgumentId(command, c.argument);
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(*id, c.id);
        EXPECT_EQ(command.arguments[*id].fetch_mode, static_cast<uint8_t>(c.fetch));
        EXPECT_EQ(command.arguments[*id].check_kind, c.check);
    }
}

TEST(CommandCatalogTest, NamesAreUniqueWithinEachCommand) {
    for (const CommandDef& command : CommandCatalog()) {
        SCOPED_TRACE(command.name);
        // The largest id in the catalog cases is `COMMAND_OPTIONS.switch98`, which sits at id 99,
        // the last entry of the 100-entry table.
        EXPECT_LE(command.arguments.size(), 100u); // the fetcher's id table has 100 entries
        for (std::size_t a = 0; a < command.arguments.size(); ++a) {
            const ArgumentDef& argument = command.arguments[a];
            EXPECT_FALSE(argument.name.empty());
            // `FindArgumentId` gives the first argument with a given name, so a match at every
            // position shows that no name appears twice within one command.
            EXPECT_EQ(FindArgumentId(command, argument.name), a) << argument.name;
            // Range checks only make sense on integer fetches.
            if (argument.fetch_mode != 0) {
                EXPECT_EQ(argument.check_kind, 0) << argument.name;
            }
        }
    }
}

// Check kinds are numbers; `CheckRangeOf` turns each into limits and the error codes raised below
// and above them. The game size enters only the width and height kinds.
TEST(CommandCatalogTest, CheckRanges) {
    struct Case {
        const char* name;
        uint8_t kind;
        int64_t minimum;
        int64_t maximum;
        bool has_maximum;
        ErrorCode below;
        ErrorCode above;
    };
    const Case cases[] = {
        {"zero or more", 1, 0, 0, false, ErrorCode::ArgumentNegative,
         ErrorCode::ArgumentOutOfRange},
        {"one or more", 2, 1, 0, false, ErrorCode::ArgumentNegative, ErrorCode::ArgumentOutOfRange},
        {"0..1", 3, 0, 1, true, ErrorCode::ArgumentOutOfRange, ErrorCode::ArgumentOutOfRange},
        {"0..18", 11, 0, 18, true, ErrorCode::ArgumentOutOfRange, ErrorCode::ArgumentOutOfRange},
        {"128..1024", 17, 128, 1024, true, ErrorCode::ArgumentOutOfRange,
         ErrorCode::ArgumentOutOfRange},
        {"16..8192", 22, 16, 8192, true, ErrorCode::ArgumentOutOfRange,
         ErrorCode::ArgumentOutOfRange},
        {"128..8192", 23, 128, 8192, true, ErrorCode::ArgumentOutOfRange,
         ErrorCode::ArgumentOutOfRange},
        {"colour or -1", 24, -1, 16777215, true, ErrorCode::ColourOutOfRange,
         ErrorCode::ColourOutOfRange},
        {"colour", 25, 0, 16777215, true, ErrorCode::ColourNegative, ErrorCode::ColourNegative},
        {"game width", 26, 0, 639, true, ErrorCode::ArgumentOutOfRange,
         ErrorCode::ArgumentOutOfRange},
        {"game height", 27, 0, 479, true, ErrorCode::ArgumentOutOfRange,
         ErrorCode::ArgumentOutOfRange},
        {"0..3 split errors", 28, 0, 3, true, ErrorCode::ArgumentBelowZero,
         ErrorCode::ArgumentAboveThree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<CheckRange> range = CheckRangeOf(c.kind, 640, 480);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->minimum, c.minimum);
        if (c.has_maximum) {
            EXPECT_EQ(range->maximum, c.maximum);
        }
        EXPECT_EQ(range->has_maximum, c.has_maximum);
        EXPECT_EQ(range->below, c.below);
        EXPECT_EQ(range->above, c.above);
    }
    // Kind 0 means no check, and kinds 29 and up, including 255, give no range.
    EXPECT_FALSE(CheckRangeOf(0, 640, 480).has_value());
    EXPECT_FALSE(CheckRangeOf(29, 640, 480).has_value());
    EXPECT_FALSE(CheckRangeOf(255, 640, 480).has_value());
}

// The defaults fill every command record, the file error texts and the key table, whose unused
// slots from 79 on read 0.
TEST(CommandCatalogTest, DefaultsFillTheWholeFile) {
    CommandDefinitions definitions = DefaultCommandDefinitions();
    EXPECT_EQ(definitions.commands.size(), kCommandCount);
    EXPECT_EQ(definitions.file_error_texts[2], "No such file or directory");
    EXPECT_EQ(definitions.key_table[5], 0x0D); // Enter
    EXPECT_EQ(definitions.key_table[31], 'A');
    EXPECT_EQ(definitions.key_table[78], 0x7B); // F12
    EXPECT_EQ(definitions.key_table[79], 0);
}

} // namespace
} // namespace vx
