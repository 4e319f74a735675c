// Expression byte code: the postfix items of compiled argument expressions.
#include "script/expression_code.h"

#include <cstdio>
#include <cstring>

#include "core/byte_io.h"
#include "core/sjis_text.h"

namespace vx {
namespace {

// Builds and reads the byte code of argument expressions: each item is an opcode byte, a 16-bit
// operand length and that many operand bytes, and every Append function ends by handing its
// operand to this helper. Readers split the code into items with ReadExpressionItem, then convert
// each with one of the Decode functions, which check the opcode and the operand size first. Text
// literals carry an escape scheme and a delimiter chosen per literal. ChooseDelimiter, AppendText
// and DecodeTextLiteral must agree on which bytes are compared, under the same double-byte rule.
// DisassembleExpression combines reading and decoding into a one-line listing.
void AppendItem(std::vector<uint8_t>& out, Opcode opcode, std::span<const uint8_t> operand) {
    out.push_back(static_cast<uint8_t>(opcode));
    AppendU16(out, static_cast<uint16_t>(operand.size()));
    out.insert(out.end(), operand.begin(), operand.end());
}

struct OpcodeInfo {
    Opcode opcode;
    const char* name;
};
// Searched linearly by OpcodeName; no name here may be "?", which IsKnownOpcode takes as the mark
// of an unknown opcode.
constexpr OpcodeInfo kOpcodes[] = {
    {Opcode::Text, "text"},       {Opcode::Byte, "B"},       {Opcode::Word, "W"},
    {Opcode::Int, "I"},           {Opcode::Long, "L"},       {Opcode::Float, "F"},
    {Opcode::Variable, "var"},    {Opcode::Element, "elem"}, {Opcode::ElementClose, ")"},
    {Opcode::Whole, "whole"},     {Opcode::Negate, "neg"},   {Opcode::ToText, "str"},
    {Opcode::ToNumber, "num"},    {Opcode::Add, "+"},        {Opcode::Equal, "=="},
    {Opcode::NotEqual, "!="},     {Opcode::Greater, ">"},    {Opcode::Less, "<"},
    {Opcode::GreaterEqual, ">="}, {Opcode::LessEqual, "<="}, {Opcode::Subtract, "-"},
    {Opcode::Multiply, "*"},      {Opcode::Divide, "/"},     {Opcode::Remainder, "%"},
    {Opcode::BitAnd, "&"},        {Opcode::BitOr, "|"},      {Opcode::BitXor, "^"},
    {Opcode::LogicalAnd, "&&"},   {Opcode::LogicalOr, "||"}, {Opcode::Comma, ","},
};

// The evaluator ends a literal at the first delimiter byte even after a backslash, so the
// delimiter cannot be escaped: pick one that the text does not contain as a single byte.
uint8_t ChooseDelimiter(std::string_view text) {
    bool used[256] = {};
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        // A lead byte that is the text's last byte has no trail, so it is marked as a single byte,
        // matching how AppendText and DecodeTextLiteral treat it.
        if (IsSjisLeadByte(byte) && i + 1 < text.size()) {
            ++i; // trail bytes are copied with their lead byte, never compared
            continue;
        }
        used[byte] = true;
    }
    // Printable candidates come first; for example a text holding a double quote gets the single
    // quote.
    for (uint8_t candidate : {'"', '\'', '|', '/', '#', '~', '`', '^', '!', '$', '%', '&'}) {
        if (!used[candidate]) {
            return candidate;
        }
    }
    for (int candidate = 1; candidate < 0x80; ++candidate) {
        // Backslash, 'n' and 't' are excluded because AppendText writes them into the operand for
        // escapes even when the text lacks them, and a delimiter equal to one of them would end
        // the literal early.
        if (!used[candidate] && candidate != '\\' && candidate != 'n' && candidate != 't') {
            return static_cast<uint8_t>(candidate);
        }
    }
    return '"'; // every single byte is used: unreachable for texts the compiler accepts
}

} // namespace

bool IsKnownOpcode(uint8_t opcode) {
    return OpcodeName(opcode) != "?";
}

std::string_view OpcodeName(uint8_t opcode) {
    for (const OpcodeInfo& info : kOpcodes) {
        if (static_cast<uint8_t>(info.opcode) == opcode) {
            return info.name;
        }
    }
    return "?";
}

bool ReadExpressionItem(std::span<const uint8_t> expression, std::size_t& offset,
                        ExpressionItem& item) {
    // Testing offset against the size first keeps the subtraction from wrapping; an item needs at
    // least its 3 header bytes.
    if (offset > expression.size() || expression.size() - offset < 3) {
        return false;
    }
    std::size_t length = ReadU16(expression, offset + 1);
    // Compared as remaining bytes rather than as offset + 3 + length, so no sum can overflow; with
    // size 5, offset 0 and length 3 only 2 bytes remain, the call fails and offset is left
    // unchanged.
    if (expression.size() - offset - 3 < length) {
        return false;
    }
    item.opcode = expression[offset];
    // The operand is a view into the caller's expression, so the item is usable only while that
    // buffer lives.
    item.operand = expression.subspan(offset + 3, length);
    offset += 3 + length;
    return true;
}

void AppendInteger(std::vector<uint8_t>& out, int64_t value) {
    uint8_t bytes[8];
    // The ranges are signed: 127 and -128 still fit in B, while 200 and -129 go to W;
    // DecodeInteger sign-extends each width back.
    if (value >= INT8_MIN && value <= INT8_MAX) {
        bytes[0] = static_cast<uint8_t>(value);
        AppendItem(out, Opcode::Byte, std::span(bytes, 1));
    } else if (value >= INT16_MIN && value <= INT16_MAX) {
        WriteU16(bytes, 0, static_cast<uint16_t>(value));
        AppendItem(out, Opcode::Word, std::span(bytes, 2));
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        WriteU32(bytes, 0, static_cast<uint32_t>(value));
        AppendItem(out, Opcode::Int, std::span(bytes, 4));
    } else {
        WriteU64(bytes, 0, static_cast<uint64_t>(value));
        AppendItem(out, Opcode::Long, std::span(bytes, 8));
    }
}

void AppendFloat(std::vector<uint8_t>& out, double value) {
    uint64_t bits = 0;
    // The double's bit pattern is stored as a 64-bit integer; DecodeFloat copies it back the same
    // way, so the value round-trips exactly.
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t bytes[8];
    WriteU64(bytes, 0, bits);
    AppendItem(out, Opcode::Float, std::span(bytes, 8));
}

void AppendText(std::vector<uint8_t>& out, std::string_view text) {
    // A cut can leave a lead byte last; it is then written and decoded as a single byte.
    if (text.size() > kMaxTextBytes) {
        text = text.substr(0, kMaxTextBytes);
    }
    // The delimiter is chosen after the cut, from exactly the characters encoded below.
    uint8_t delimiter = ChooseDelimiter(text);
    std::vector<uint8_t> operand;
    operand.push_back(delimiter);
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        // Both bytes of a double-byte character are copied unescaped, so a trail byte equal to a
        // backslash or to the delimiter is kept as it is.
        if (IsSjisLeadByte(byte) && i + 1 < text.size()) {
            operand.push_back(byte);
            operand.push_back(static_cast<uint8_t>(text[++i]));
            continue;
        }
        switch (byte) {
        case '\\':
            operand.push_back('\\');
            operand.push_back('\\');
            break;
        case '\n':
            operand.push_back('\\');
            operand.push_back('n');
            break;
        case '\t':
            operand.push_back('\\');
            operand.push_back('t');
            break;
        default:
            operand.push_back(byte);
            break;
        }
    }
    // For example the text a, line feed, b, with no double quote in it, becomes a six-byte
    // operand: double quote, a, backslash, n, b, double quote.
    operand.push_back(delimiter);
    AppendItem(out, Opcode::Text, operand);
}

void AppendVariable(std::vector<uint8_t>& out, Opcode opcode, uint16_t variable,
                    VariableMarker marker) {
    // Operand layout: the marker byte, then the variable number from offset 1, where
    // DecodeVariable reads it back.
    uint8_t bytes[3] = {static_cast<uint8_t>(marker), 0, 0};
    WriteU16(bytes, 1, variable);
    AppendItem(out, opcode, bytes);
}

void AppendOperator(std::vector<uint8_t>& out, Opcode opcode) {
    AppendItem(out, opcode, std::span<const uint8_t>());
}

bool DecodeTextLiteral(std::span<const uint8_t> operand, std::string& text) {
    text.clear();
    if (operand.empty()) {
        return false;
    }
    uint8_t delimiter = operand[0];
    for (std::size_t i = 1; i < operand.size(); ++i) {
        uint8_t byte = operand[i];
        // The first delimiter ends the text; any bytes after it are ignored.
        if (byte == delimiter) {
            return true;
        }
        if (IsSjisLeadByte(byte) && i + 1 < operand.size()) {
            text.push_back(static_cast<char>(byte));
            text.push_back(static_cast<char>(operand[++i]));
            continue;
        }
        if (byte == '\\') {
            // A backslash as the last byte has nothing to take, so the operand is malformed.
            if (i + 1 >= operand.size()) {
                return false;
            }
            uint8_t next = operand[++i];
            // A backslash before the delimiter is dropped and the delimiter ends the text.
            if (next == delimiter) {
                return true;
            }
            // Escapes other than n and t yield the next byte itself, so two backslashes give one.
            text.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : static_cast<char>(next));
            continue;
        }
        text.push_back(static_cast<char>(byte));
    }
    return false; // no closing delimiter
}

bool DecodeInteger(const ExpressionItem& item, int64_t& value) {
    switch (static_cast<Opcode>(item.opcode)) {
    case Opcode::Byte:
        if (item.operand.size() != 1) {
            return false;
        }
        // The signed casts extend the sign: an operand byte 0xFF gives -1, and a W operand of
        // 0x8000 gives -32768.
        value = static_cast<int8_t>(item.operand[0]);
        return true;
    case Opcode::Word:
        if (item.operand.size() != 2) {
            return false;
        }
        value = static_cast<int16_t>(ReadU16(item.operand, 0));
        return true;
    case Opcode::Int:
        if (item.operand.size() != 4) {
            return false;
        }
        value = static_cast<int32_t>(ReadU32(item.operand, 0));
        return true;
    case Opcode::Long:
        if (item.operand.size() != 8) {
            return false;
        }
        value = static_cast<int64_t>(ReadU64(item.operand, 0));
        return true;
    default:
        return false;
    }
}

bool DecodeFloat(const ExpressionItem& item, double& value) {
    if (item.opcode != static_cast<uint8_t>(Opcode::Float) || item.operand.size() != 8) {
        return false;
    }
    uint64_t bits = ReadU64(item.operand, 0);
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool DecodeVariable(const ExpressionItem& item, VariableMarker& marker, uint16_t& variable) {
    Opcode opcode = static_cast<Opcode>(item.opcode);
    if ((opcode != Opcode::Variable && opcode != Opcode::Element && opcode != Opcode::Whole) ||
        item.operand.size() != 3) {
        return false;
    }
    marker = static_cast<VariableMarker>(item.operand[0]);
    variable = ReadU16(item.operand, 1);
    return true;
}

std::string DisassembleExpression(std::span<const uint8_t> expression) {
    std::string listing;
    std::size_t offset = 0;
    while (offset < expression.size()) {
        std::size_t at = offset;
        ExpressionItem item;
        // A header or operand that runs past the end stops the listing after the marker, since no
        // later item boundary can be known.
        if (!ReadExpressionItem(expression, offset, item)) {
            listing += "<damaged at " + std::to_string(at) + ">";
            break;
        }
        if (!listing.empty()) {
            listing += ' ';
        }
        int64_t integer = 0;
        double real = 0;
        VariableMarker marker{};
        uint16_t variable = 0;
        std::string text;
        // The order matters: number items are tried first, then F, text, the variable items and
        // operand-less opcodes; anything else falls to the raw form.
        if (DecodeInteger(item, integer)) {
            listing += std::to_string(integer);
        } else if (DecodeFloat(item, real)) {
            char buffer[64];
            // Seventeen significant digits reproduce any double exactly.
            std::snprintf(buffer, sizeof buffer, "%.17g", real);
            listing += buffer;
            // Only the number just appended is searched; without a '.', an exponent or the n of
            // inf and nan, ".0" is added, so 3.0 is listed as 3.0 and not as the integer 3.
            if (listing.find_first_of(".en", listing.size() - std::strlen(buffer)) ==
                std::string::npos) {
                listing += ".0";
            }
        } else if (item.opcode == static_cast<uint8_t>(Opcode::Text) &&
                   DecodeTextLiteral(item.operand, text)) {
            listing += '"';
            for (char c : text) {
                // Only line feed, double quote and backslash are escaped in the listing; a tab
                // appears as it is.
                listing += c == '\n'   ? std::string("\\n")
                           : c == '"'  ? std::string("\\\"")
                           : c == '\\' ? std::string("\\\\")
                                       : std::string(1, c);
            }
            listing += '"';
        } else if (DecodeVariable(item, marker, variable)) {
            // The marker is decoded but not listed; an H item for variable 1000 lists as
            // var(1000).
            listing += std::string(OpcodeName(item.opcode)) + "(" + std::to_string(variable) + ")";
        } else if (item.operand.empty() && IsKnownOpcode(item.opcode)) {
            listing += OpcodeName(item.opcode);
        } else {
            char buffer[48];
            std::snprintf(buffer, sizeof buffer, "<opcode 0x%02X, %zu bytes>", item.opcode,
                          item.operand.size());
            listing += buffer;
        }
    }
    return listing;
}

} // namespace vx
