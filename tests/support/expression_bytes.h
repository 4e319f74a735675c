// Builds compiled expressions item by item for tests (opcode, u16 operand length, operand).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vx::test {

class Expr {
public:
    // The narrowest width that holds the value is chosen, for example 100 gives 'B' with one byte,
    // 1000 gives 'I' with the bytes E8 03 00 00, and 2^40 gives 'L' with eight bytes. Negative
    // values are written in two's complement by Item.
    Expr& Int(int64_t value) {
        if (value >= INT8_MIN && value <= INT8_MAX) {
            return Item('B', value, 1);
        }
        if (value >= INT32_MIN && value <= INT32_MAX) {
            return Item('I', value, 4);
        }
        return Item('L', value, 8);
    }
    Expr& Int16(int16_t value) { return Item('W', value, 2); }
    Expr& Real(double value) {
        uint64_t raw = 0;
        // memcpy moves the double's bit pattern unchanged into an integer, which Item then writes
        // low byte first as eight bytes.
        std::memcpy(&raw, &value, sizeof raw);
        return Item('F', static_cast<int64_t>(raw), 8);
    }
    // A text literal between double quotes; `raw` is the literal as the compiler stores it.
    Expr& Text(std::string_view raw) {
        // The quotes are part of the operand, so the raw text ab gives a length of 4 and the bytes
        // '"' 'a' 'b' '"'.
        std::vector<uint8_t> operand{'"'};
        operand.insert(operand.end(), raw.begin(), raw.end());
        operand.push_back('"');
        return Op('M', operand);
    }
    Expr& Var(uint16_t number) { return VarOp('H', number); }
    Expr& Open(uint16_t number) { return VarOp('V', number); }
    Expr& Close() { return Op(')'); }
    Expr& Whole(uint16_t number) { return VarOp('v', number); }
    // Every item is laid out the same way: the opcode byte, the operand length as two bytes (low
    // byte first), and then the operand bytes.
    Expr& Op(uint8_t opcode, const std::vector<uint8_t>& operand = {}) {
        bytes.push_back(opcode);
        bytes.push_back(static_cast<uint8_t>(operand.size()));
        bytes.push_back(static_cast<uint8_t>(operand.size() >> 8));
        bytes.insert(bytes.end(), operand.begin(), operand.end());
        return *this;
    }

    // The encoded items in the order the builder calls were made; tests read this member directly.
    std::vector<uint8_t> bytes;

private:
    // Writes the low `size` bytes of the value, least significant byte first.
    Expr& Item(uint8_t opcode, int64_t value, int size) {
        std::vector<uint8_t> operand;
        for (int i = 0; i < size; ++i) {
            operand.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
        }
        return Op(opcode, operand);
    }
    // The operand is three bytes: a zero byte, then the number low byte first, so 1000 becomes 00
    // E8 03.
    Expr& VarOp(uint8_t opcode, uint16_t number) {
        return Op(opcode, {0, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
    }
};

} // namespace vx::test
