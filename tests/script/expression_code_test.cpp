// Writing and reading expression items.
#include <gtest/gtest.h>

#include "script/expression_code.h"

namespace vx {
namespace {

// Tests the byte encoding of expression items. Each item is an opcode byte, a two-byte
// little-endian operand length and then the operand. The Append functions write items, and
// ReadExpressionItem reads one item and advances an offset past it. The Decode functions turn a
// read item back into an integer, real, text or variable reference, and DisassembleExpression
// renders a run of items as readable text. Bytes narrows each int to one byte, so the tables can
// mix characters and numbers.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

TEST(ExpressionCodeTest, IntegersTakeTheSmallestItem) {
    struct Case {
        const char* name;
        int64_t value;
        std::vector<uint8_t> bytes;
    };
    // AppendInteger picks the narrowest signed little-endian width that holds the value. 127 fits
    // one byte as 'B', 128 needs the two-byte 'W' as 0x80 0x00, and 32768 needs the four-byte 'I'.
    const Case cases[] = {
        {"zero", 0, Bytes({'B', 1, 0, 0})},
        {"minus one", -1, Bytes({'B', 1, 0, 0xFF})},
        {"int8 max", 127, Bytes({'B', 1, 0, 0x7F})},
        {"int8 max + 1", 128, Bytes({'W', 2, 0, 0x80, 0x00})},
        {"int16 min", -32768, Bytes({'W', 2, 0, 0x00, 0x80})},
        {"int16 max + 1", 32768, Bytes({'I', 4, 0, 0x00, 0x80, 0, 0})},
        {"int32 min", INT32_MIN, Bytes({'I', 4, 0, 0, 0, 0, 0x80})},
        {"int32 max + 1", 2147483648LL, Bytes({'L', 8, 0, 0, 0, 0, 0x80, 0, 0, 0, 0})},
        {"int64 min", INT64_MIN, Bytes({'L', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0x80})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        AppendInteger(out, c.value);
        EXPECT_EQ(out, c.bytes);
        std::size_t offset = 0;
        ExpressionItem item;
        ASSERT_TRUE(ReadExpressionItem(out, offset, item));
        // The reader must consume exactly the whole item, header plus operand.
        EXPECT_EQ(offset, out.size());
        int64_t value = 0;
        ASSERT_TRUE(DecodeInteger(item, value));
        EXPECT_EQ(value, c.value);
    }
}

TEST(ExpressionCodeTest, FloatsAreEightBytes) {
    std::vector<uint8_t> out;
    AppendFloat(out, 1.0);
    // A real is written as 'F' followed by the eight bytes of a little-endian IEEE 754 double,
    // here 1.0.
    EXPECT_EQ(out, Bytes({'F', 8, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    std::size_t offset = 0;
    ExpressionItem item;
    ASSERT_TRUE(ReadExpressionItem(out, offset, item));
    double value = 0;
    ASSERT_TRUE(DecodeFloat(item, value));
    EXPECT_EQ(value, 1.0);
}

TEST(ExpressionCodeTest, TextLiteralsEscapeAndKeepDoubleByteCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<uint8_t> operand;
    };
    // AppendText writes an 'M' item whose operand keeps its opening and closing delimiters. The
    // delimiter is '"' unless the text holds one; then it is a single quote, and '|' when the text
    // holds both. Backslash, line feed and tab are written as two-byte backslash escapes.
    const Case cases[] = {
        {"plain", "ab", Bytes({'"', 'a', 'b', '"'})},
        {"empty", "", Bytes({'"', '"'})},
        // The delimiter cannot be escaped: a text holding '"' gets another delimiter.
        {"quote and backslash", "a\"\\", Bytes({'\'', 'a', '"', '\\', '\\', '\''})},
        {"both quotes", "\"'", Bytes({'|', '"', '\'', '|'})},
        {"line feed and tab", "\n\t", Bytes({'"', '\\', 'n', '\\', 't', '"'})},
        // 0x95 0x5C is one character whose trail byte is a backslash: not escaped.
        {"trail byte backslash", "\x95\x5C", Bytes({'"', 0x95, 0x5C, '"'})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        AppendText(out, c.text);
        std::size_t offset = 0;
        ExpressionItem item;
        ASSERT_TRUE(ReadExpressionItem(out, offset, item));
        EXPECT_EQ(item.opcode, 'M');
        EXPECT_EQ(std::vector<uint8_t>(item.operand.begin(), item.operand.end()), c.operand);
        std::string decoded;
        ASSERT_TRUE(DecodeTextLiteral(item.operand, decoded));
        EXPECT_EQ(decoded, c.text);
    }
    // A backslash right before the closing delimiter is dropped and ends the literal.
    std::string decoded;
    ASSERT_TRUE(DecodeTextLiteral(Bytes({'/', 'a', '\\', '/'}), decoded));
    EXPECT_EQ(decoded, "a");
}

TEST(ExpressionCodeTest, EveryOperatorIsOneEmptyItem) {
    const Opcode operators[] = {
        Opcode::ElementClose, Opcode::Negate,       Opcode::ToText,     Opcode::ToNumber,
        Opcode::Add,          Opcode::Equal,        Opcode::NotEqual,   Opcode::Greater,
        Opcode::Less,         Opcode::GreaterEqual, Opcode::LessEqual,  Opcode::Subtract,
        Opcode::Multiply,     Opcode::Divide,       Opcode::Remainder,  Opcode::BitAnd,
        Opcode::BitOr,        Opcode::BitXor,       Opcode::LogicalAnd, Opcode::LogicalOr,
        Opcode::Comma,
    };
    // These bytes are paired by index with operators above, and the size assertion keeps the two
    // tables in step.
    const uint8_t bytes[] = {0x29, 0x52, 0x73, 0x69, 0x2B, 0x3D, 0x21, 0x3E, 0x3C, 0x5A, 0x53,
                             0x2D, 0x2A, 0x2F, 0x25, 0x41, 0x4F, 0x5E, 0x26, 0x7C, 0x2C};
    ASSERT_EQ(std::size(operators), std::size(bytes));
    for (std::size_t i = 0; i < std::size(operators); ++i) {
        SCOPED_TRACE(OpcodeName(bytes[i]));
        std::vector<uint8_t> out;
        AppendOperator(out, operators[i]);
        // An operator has no operand, so its item is just the opcode and a zero length.
        EXPECT_EQ(out, Bytes({bytes[i], 0, 0}));
        EXPECT_TRUE(IsKnownOpcode(bytes[i]));
    }
    EXPECT_FALSE(IsKnownOpcode(0x00));
    EXPECT_FALSE(IsKnownOpcode(0x7A));
}

TEST(ExpressionCodeTest, VariableItemsCarryMarkerAndNumber) {
    struct Case {
        Opcode opcode;
        VariableMarker marker;
        uint16_t variable;
        std::vector<uint8_t> bytes;
    };
    // The operand is three bytes: the marker (Plain 0, Backquote 1, Hash 2), then the variable
    // number in little-endian order. So 1000 is written as 0xE8 0x03.
    const Case cases[] = {
        {Opcode::Variable, VariableMarker::Plain, 1000, Bytes({'H', 3, 0, 0, 0xE8, 0x03})},
        {Opcode::Element, VariableMarker::Backquote, 1001, Bytes({'V', 3, 0, 1, 0xE9, 0x03})},
        {Opcode::Whole, VariableMarker::Hash, 65535, Bytes({'v', 3, 0, 2, 0xFF, 0xFF})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        std::vector<uint8_t> out;
        AppendVariable(out, c.opcode, c.variable, c.marker);
        EXPECT_EQ(out, c.bytes);
        std::size_t offset = 0;
        ExpressionItem item;
        ASSERT_TRUE(ReadExpressionItem(out, offset, item));
        VariableMarker marker{};
        uint16_t variable = 0;
        ASSERT_TRUE(DecodeVariable(item, marker, variable));
        EXPECT_EQ(marker, c.marker);
        EXPECT_EQ(variable, c.variable);
    }
}

TEST(ExpressionCodeTest, ReaderRefusesItemsPastTheEnd) {
    std::vector<uint8_t> out;
    AppendText(out, "hello");
    // The "hello" item is 10 bytes: a 3-byte header and a 7-byte operand with its delimiters.
    // Every shorter prefix, from 0 bytes up, must be refused, and a refused read leaves offset at
    // 0 instead of part-way.
    for (std::size_t size = 0; size < out.size(); ++size) {
        std::size_t offset = 0;
        ExpressionItem item;
        EXPECT_FALSE(ReadExpressionItem(std::span(out.data(), size), offset, item)) << size;
        EXPECT_EQ(offset, 0u);
    }
    // Four bytes hold a header that promises seven operand bytes but only one follows, so the
    // listing reports damage.
    EXPECT_NE(DisassembleExpression(std::span(out.data(), 4)).find("damaged"), std::string::npos);
}

TEST(ExpressionCodeTest, DisassemblyListsItemsInOrder) {
    std::vector<uint8_t> out;
    AppendVariable(out, Opcode::Element, 1000);
    AppendInteger(out, 2);
    AppendOperator(out, Opcode::ElementClose);
    AppendFloat(out, 0.5);
    AppendOperator(out, Opcode::Multiply);
    AppendOperator(out, Opcode::ToText);
    AppendText(out, "x");
    AppendOperator(out, Opcode::Add);
    // Items are listed space-separated in byte order. Element opens print as elem(n), ElementClose
    // as ")", ToText as "str", and texts appear with their delimiters.
    EXPECT_EQ(DisassembleExpression(out), "elem(1000) 2 ) 0.5 * str \"x\" +");
}

} // namespace
} // namespace vx
