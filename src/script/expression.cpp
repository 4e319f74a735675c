// The expression evaluator.
#include "script/expression.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "script/expression_internal.h"
#include "script/system_variables.h"
#include "script/variables.h"

namespace vx {

namespace expression_detail {

// Reports a fatal error and returns false. That false passes up through the opcode routine to
// Evaluate, which stops at the first failing item.
bool Fail(Engine& engine, ErrorCode code, const std::string& detail) {
    ReportError(engine, code, Severity::Fatal, {}, detail);
    return false;
}

// Both forms are kept filled, so either arithmetic can read the entry later. Clearing text_slot
// marks the entry as a number: 7 stores integer 7 and real 7.0.
void SetInteger(StackEntry& entry, int64_t value) {
    entry.integer = value;
    entry.real = static_cast<double>(value);
    entry.text_slot = 0;
}

// The integer form is derived through TruncateToInteger, so integer arithmetic later sees that
// value and not the real.
void SetReal(StackEntry& entry, double value) {
    entry.real = value;
    entry.integer = TruncateToInteger(value);
    entry.text_slot = 0;
}

// Slot 0 is never handed out, because text_slot 0 means "a number". Evaluate resets next_slot to
// 1, so each evaluation reuses the same slots. A slot's buffer is allocated on first use and then
// kept. The entry's numeric forms are zeroed, so a text read as a number gives 0.
bool NewText(Engine& engine, ExpressionState& state, StackEntry& entry) {
    if (state.next_slot > kTextSlots) {
        return Fail(engine, kDamagedExpression, "expression makes more than 1023 texts");
    }
    TextSlot& slot = state.slots[static_cast<std::size_t>(state.next_slot)];
    if (!slot.bytes) {
        slot.bytes = std::make_unique<char[]>(kTextBufferBytes);
    }
    slot.length = 0;
    slot.bytes[0] = 0;
    entry.text_slot = static_cast<uint16_t>(state.next_slot++);
    entry.integer = 0;
    entry.real = 0.0;
    return true;
}

// Only stack[0] is the result. An empty stack, or a number there, yields the empty text. `buffer`
// must hold the slot's length plus one zero byte.
bool CopyResultText(ExpressionState& state, char* buffer, uint32_t& length) {
    length = 0;
    buffer[0] = 0;
    if (state.top == 0 || state.stack[0].text_slot == 0) {
        return true; // a number where a text was asked for gives the empty text
    }
    const TextSlot& slot = SlotOf(state, state.stack[0]);
    std::memcpy(buffer, slot.bytes.get(), slot.length);
    buffer[slot.length] = 0;
    length = slot.length;
    return true;
}

// The limit is checked before anything is copied, so a failing append leaves the slot as it was.
// The zero written after each append keeps the slot usable as a C string. For example, 4000 bytes
// plus 100 more gives 4100 and is refused.
bool AppendText(Engine& engine, TextSlot& slot, std::string_view text) {
    if (slot.length + text.size() > kMaxTextBytes) {
        return Fail(engine, kDamagedExpression,
                    "text longer than 4095 bytes (" + std::to_string(slot.length + text.size()) +
                        ")");
    }
    std::memcpy(slot.bytes.get() + slot.length, text.data(), text.size());
    slot.length += static_cast<uint32_t>(text.size());
    slot.bytes[slot.length] = 0;
    return true;
}

// Numbers below kFirstScriptVariable are system variables, read in the kind their table gives;
// every kind but Float and Text is read as an integer. A script variable's element outside 0 ..
// element_count - 1 reads as 0, 0.0 or the empty text instead of failing.
bool LoadVariable(Engine& engine, ExpressionState& state, StackEntry& entry, uint32_t number,
                  int64_t element) {
    if (number < kFirstScriptVariable) {
        switch (SystemVariableKind(number)) {
        case VariableKind::Float:
            SetReal(entry, ReadSystemFloat(engine, number, element));
            return true;
        case VariableKind::Text: {
            std::string text;
            return ReadSystemText(engine, number, element, text) == Status::Ok &&
                   NewText(engine, state, entry) && AppendText(engine, SlotOf(state, entry), text);
        }
        default:
            SetInteger(entry, ReadSystemInteger(engine, number, element));
            return true;
        }
    }
    const VariableRecord* record = FindVariable(engine.variables, number);
    if (record == nullptr) {
        return Fail(engine, ErrorCode::VariableSlotMissing,
                    "variable " + std::to_string(number) + " has no slot");
    }
    const bool inside = element >= 0 && element < record->element_count;
    const auto at = static_cast<std::size_t>(element);
    switch (record->type) {
    case VariableKind::Integer:
        SetInteger(entry, inside ? record->integers[at] : 0);
        return true;
    case VariableKind::Float:
        SetReal(entry, inside ? record->floats[at] : 0.0);
        return true;
    case VariableKind::Text:
        return NewText(engine, state, entry) &&
               AppendText(engine, SlotOf(state, entry),
                          inside ? std::string_view(record->texts[at]) : std::string_view());
    case VariableKind::Undeclared:
        break;
    }
    SetInteger(entry, 0); // a variable not declared yet reads as 0
    return true;
}

// The indices are the entries from placeholder + 1 to top - 1. They are recorded in
// state.reference, at most kMaxIndices of them. A system variable takes its first index as the
// element. For a script variable, each index is compared as unsigned with its dimension size, so
// -1 counts as out of range. The indices are then folded row-major, a missing index counting as 0:
// with sizes {3, 4} and indices (2, 1), the element is (0*3 + 2)*4 + 1 = 9.
bool ResolveElement(Engine& engine, ExpressionState& state, uint32_t variable, int32_t placeholder,
                    int64_t& element) {
    const int32_t first_index = placeholder + 1;
    const int32_t count = state.top - first_index;
    VariableReference& reference = state.reference;
    reference.number = variable;
    reference.index_count = count < kMaxIndices ? count : kMaxIndices;
    for (int32_t i = 0; i < count; ++i) {
        const StackEntry& index = state.stack[static_cast<std::size_t>(first_index + i)];
        if (index.text_slot != 0) {
            return Fail(engine, ErrorCode::ExpressionTypesMixed, "a text used as an array index");
        }
        if (i < kMaxIndices) {
            reference.indices[static_cast<std::size_t>(i)] = index.integer;
        }
    }
    element = 0;
    if (variable < kFirstScriptVariable) {
        // System variables take the first index as it is.
        element = count > 0 ? state.stack[static_cast<std::size_t>(first_index)].integer : 0;
        reference.element = element;
        return true;
    }
    const VariableRecord* record = FindVariable(engine.variables, variable);
    if (record == nullptr) {
        return Fail(engine, ErrorCode::VariableSlotMissing,
                    "variable " + std::to_string(variable) + " has no slot");
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t size =
            i < kMaxIndices ? record->dimension_sizes[static_cast<std::size_t>(i)] : 0;
        const auto index =
            static_cast<uint32_t>(state.stack[static_cast<std::size_t>(first_index + i)].integer);
        if (index >= size) {
            ReportError(engine, ErrorCode::ArrayIndexOutOfRange, Severity::Fatal, {},
                        "variable " + std::to_string(variable) + ": index " +
                            std::to_string(i + 1) + " is " + std::to_string(index) +
                            ", dimension size " + std::to_string(size));
            return false;
        }
    }
    for (int32_t i = 0; i < record->dimension_count; ++i) {
        const int64_t index =
            i < count ? static_cast<uint32_t>(
                            state.stack[static_cast<std::size_t>(first_index + i)].integer)
                      : 0;
        element = element * record->dimension_sizes[static_cast<std::size_t>(i)] + index;
    }
    reference.element = element;
    return true;
}

bool ReportMixed(Engine& engine, char opcode) {
    return Fail(engine, ErrorCode::ExpressionTypesMixed,
                std::string("text and number mixed in '") + opcode + "'");
}

// The first operand byte is the delimiter, and copying stops at its next occurrence or at the
// operand's end. The escapes \n and \t become newline and tab; any other escaped byte stands for
// itself. A Shift-JIS lead byte carries the next byte with it, so a trail byte never ends the
// literal or starts an escape. Past kMaxTextBytes it returns false, with `length` set to the size
// it would have reached. Example: "a\tb" gives a, tab, b, with length 3.
bool UnescapeLiteral(std::span<const uint8_t> operand, char* out, uint32_t& length) {
    length = 0;
    out[0] = 0;
    if (operand.empty()) {
        return true;
    }
    const uint8_t delimiter = operand[0];
    std::size_t at = 1;
    while (at < operand.size() && operand[at] != delimiter) {
        uint8_t byte = operand[at++];
        char character[2] = {static_cast<char>(byte), 0};
        uint32_t count = 1;
        if (byte == '\\') {
            if (at >= operand.size() || operand[at] == delimiter) {
                break; // a backslash before the closing delimiter is dropped
            }
            byte = operand[at++];
            character[0] = static_cast<char>(byte == 'n' ? '\n' : byte == 't' ? '\t' : byte);
        }
        if (IsSjisLeadByte(byte) && at < operand.size()) {
            character[1] = static_cast<char>(operand[at++]);
            count = 2;
        }
        if (length + count > kMaxTextBytes) {
            length += count;
            return false;
        }
        std::memcpy(out + length, character, count);
        length += count;
        out[length] = 0;
    }
    return true;
}

// Reads at most 8 bytes and sign-extends from the top bit of the last byte read. One byte 0xFF
// gives -1, and the two bytes 00 80 give -32768. An empty operand gives 0.
int64_t ReadLittleEndianInteger(std::span<const uint8_t> operand) {
    uint64_t raw = 0;
    for (std::size_t i = 0; i < operand.size() && i < 8; ++i) {
        raw |= static_cast<uint64_t>(operand[i]) << (8 * i);
    }
    const std::size_t bits = 8 * std::min<std::size_t>(operand.size(), 8);
    if (bits > 0 && bits < 64 && (raw >> (bits - 1)) != 0) {
        raw |= ~uint64_t{0} << bits; // sign extension
    }
    return static_cast<int64_t>(raw);
}

// The bits are taken as a double, so an 8-byte operand yields exactly that double. A shorter
// operand is sign-extended first.
double ReadLittleEndianReal(std::span<const uint8_t> operand) {
    const auto raw = static_cast<uint64_t>(ReadLittleEndianInteger(operand));
    double value = 0.0;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// Texts are left as they are. Integer arithmetic writes the integer form in decimal; real
// arithmetic writes the real form with "%f", so 1.5 becomes "1.500000". The digits go into a new
// slot, which also zeroes the entry's numeric forms. A negative snprintf result gives the empty
// text.
bool NumberToText(Engine& engine, ExpressionState& state, StackEntry& entry,
                  bool integer_arithmetic) {
    if (entry.text_slot != 0) {
        return true;
    }
    char digits[400]; // "%f" of the largest double is 316 bytes
    std::size_t length = 0;
    if (integer_arithmetic) {
        // The same digits as "%lld", without going through the formatter.
        length = static_cast<std::size_t>(
            std::to_chars(digits, digits + sizeof digits, entry.integer).ptr - digits);
    } else {
        const int written = std::snprintf(digits, sizeof digits, "%f", entry.real);
        length = written < 0 ? 0 : std::min(static_cast<std::size_t>(written), sizeof digits - 1);
    }
    return NewText(engine, state, entry) &&
           AppendText(engine, SlotOf(state, entry), std::string_view(digits, length));
}

// Numbers are left as they are. Only the form the current arithmetic asks for is stored, and the
// other is derived from it. So "2.9" in integer arithmetic keeps TruncateToInteger(2.9), and its
// real form comes from that integer. The entry becomes a number (text_slot 0), while its old slot
// stays taken until the next evaluation.
bool TextToNumber(Engine& engine, ExpressionState& state, StackEntry& entry,
                  bool integer_arithmetic) {
    if (entry.text_slot == 0) {
        return true;
    }
    const TextSlot& slot = SlotOf(state, entry);
    const std::string_view text(slot.bytes.get(), slot.length);
    ParsedNumber number;
    switch (ParseNumberText(text, number)) {
    case NumberParse::Ok:
        break;
    case NumberParse::BadHex:
        return false;
    case NumberParse::NotANumber:
        return Fail(engine, ErrorCode::TextNotNumber,
                    "text '" + std::string(text) + "' is not a number");
    }
    const double real = number.is_real ? number.real : static_cast<double>(number.integer);
    const int64_t integer = number.is_real ? TruncateToInteger(number.real) : number.integer;
    if (integer_arithmetic) {
        SetInteger(entry, integer);
    } else {
        SetReal(entry, real);
    }
    return true;
}

} // namespace expression_detail

namespace {

using namespace expression_detail;

using Operand = std::span<const uint8_t>;
using OpcodeRoutine = bool (*)(Engine&, ExpressionState&, Operand);

// Modes with the low bit set use integer arithmetic. Inside any element index (bracket_depth > 0)
// arithmetic is integer whatever the mode, so indices are whole numbers even in a real evaluation.
bool IntegerArithmetic(const ExpressionState& state) {
    return (static_cast<uint8_t>(state.mode) & 1) != 0 || state.bracket_depth > 0;
}

// A number in the current arithmetic.
void SetNumber(const ExpressionState& state, StackEntry& entry, int64_t integer, double real) {
    // Only the chosen form is kept and the other is rebuilt from it. In integer arithmetic the
    // real passed in is dropped, not truncated.
    if (IntegerArithmetic(state)) {
        SetInteger(entry, integer);
    } else {
        SetReal(entry, real);
    }
}

// Each new entry starts as the number 0. `entry` is set only when the push succeeds.
bool Push(Engine& engine, ExpressionState& state, StackEntry*& entry) {
    if (state.top >= kStackEntries) {
        return Fail(engine, kDamagedExpression, "expression needs more than 1024 stack entries");
    }
    entry = &state.stack[static_cast<std::size_t>(state.top++)];
    *entry = StackEntry{};
    return true;
}

// Every operator calls this before popping, so the stack never goes below its bottom on damaged
// byte code.
bool NeedEntries(Engine& engine, const ExpressionState& state, int32_t count, uint8_t opcode) {
    if (state.top < count) {
        return Fail(engine, kDamagedExpression,
                    std::string("expression operator '") + static_cast<char>(opcode) +
                        "' lacks operands");
    }
    return true;
}

bool NeedOperand(Engine& engine, Operand operand, std::size_t size, uint8_t opcode) {
    if (operand.size() != size) {
        return Fail(engine, kDamagedExpression,
                    std::string("expression item '") + static_cast<char>(opcode) +
                        "' has an operand of " + std::to_string(operand.size()) + " bytes");
    }
    return true;
}

// A variable operand is exactly 3 bytes. The number is the little-endian 16-bit value in bytes 1
// and 2; byte 0 is not read. In label mode, naming any variable stops the evaluation:
// variable_used is set and false is returned, and no error is reported.
bool VariableOperand(Engine& engine, ExpressionState& state, Operand operand, uint8_t opcode,
                     uint32_t& number) {
    if (!NeedOperand(engine, operand, 3, opcode)) {
        return false;
    }
    if (state.label_mode) {
        state.variable_used = true;
        return false;
    }
    number = static_cast<uint32_t>(operand[1] | (operand[2] << 8));
    return true;
}

// ---- opcode routines -----------------------------------------------------------------------

bool OpInvalid(Engine& engine, ExpressionState&, Operand) {
    return Fail(engine, ErrorCode::ExpressionOpcodeInvalid, "expression opcode not in the table");
}

// ',' separates items and leaves the stack unchanged.
bool OpNothing(Engine&, ExpressionState&, Operand) {
    return true;
}

// The literal is unescaped straight into a fresh slot on a new entry. If it is too long, the slot
// is emptied before the error is reported, so no partial text remains.
bool OpText(Engine& engine, ExpressionState& state, Operand operand) {
    StackEntry* entry = nullptr;
    if (!Push(engine, state, entry) || !NewText(engine, state, *entry)) {
        return false;
    }
    TextSlot& slot = SlotOf(state, *entry);
    if (!UnescapeLiteral(operand, slot.bytes.get(), slot.length)) {
        const uint32_t length = slot.length;
        slot.length = 0;
        slot.bytes[0] = 0;
        return Fail(engine, kDamagedExpression,
                    "text longer than 4095 bytes (" + std::to_string(length) + ")");
    }
    return true;
}

// The operand must be exactly sizeof(T) bytes, that is 1, 2, 4 or 8 for 'B', 'W', 'I' and 'L'. The
// bytes are assembled little-endian, taken as T, then widened with sign, so 'B' with 0xFE pushes
// -2. An empty operand is reported as item '?'.
template <typename T>
bool OpInteger(Engine& engine, ExpressionState& state, Operand operand) {
    if (!NeedOperand(engine, operand, sizeof(T), operand.empty() ? '?' : 'I')) {
        return false;
    }
    uint64_t raw = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        raw |= static_cast<uint64_t>(operand[i]) << (8 * i);
    }
    T value;
    std::memcpy(&value, &raw, sizeof(T)); // little-endian host
    StackEntry* entry = nullptr;
    if (!Push(engine, state, entry)) {
        return false;
    }
    SetInteger(*entry, static_cast<int64_t>(value));
    return true;
}

bool OpReal(Engine& engine, ExpressionState& state, Operand operand) {
    if (!NeedOperand(engine, operand, 8, 'F')) {
        return false;
    }
    uint64_t raw = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        raw |= static_cast<uint64_t>(operand[i]) << (8 * i);
    }
    double value = 0.0;
    std::memcpy(&value, &raw, sizeof value);
    StackEntry* entry = nullptr;
    if (!Push(engine, state, entry)) {
        return false;
    }
    SetReal(*entry, value);
    return true;
}

// The reference names this variable, element 0, with no indices, so after evaluation it names the
// last variable met. As an assignment target outside any brackets, the variable is only named and
// nothing is pushed. Inside an index it is read like any other value.
bool OpVariable(Engine& engine, ExpressionState& state, Operand operand) {
    uint32_t number = 0;
    if (!VariableOperand(engine, state, operand, 'H', number)) {
        return false;
    }
    state.reference.number = number;
    state.reference.element = 0;
    state.reference.index_count = 0;
    if (state.assignment_target && state.bracket_depth == 0) {
        return true;
    }
    StackEntry* entry = nullptr;
    return Push(engine, state, entry) && LoadVariable(engine, state, *entry, number, 0);
}

// The pushed 0 marks where the indices begin, and on ')' it receives the element's value. The open
// record keeps that position, the variable and the outer bracket depth. Raising the depth makes
// the indices integer arithmetic. References nest, as in a(b(1)).
bool OpOpenElement(Engine& engine, ExpressionState& state, Operand operand) {
    uint32_t number = 0;
    if (!VariableOperand(engine, state, operand, 'V', number)) {
        return false;
    }
    StackEntry* entry = nullptr;
    if (!Push(engine, state, entry)) {
        return false;
    }
    SetInteger(*entry, 0);
    state.open_references[static_cast<std::size_t>(state.open_count++)] = {state.top - 1, number,
                                                                           state.bracket_depth};
    ++state.bracket_depth;
    return true;
}

// Closes the innermost open reference and restores the depth it started at. For an assignment
// target at the outer level, the indices are only recorded, then dropped together with the
// placeholder, so nothing stays pushed, as with 'H'. Otherwise the indices are checked and folded
// by ResolveElement, the stack is cut back to the placeholder, and the element's value is loaded
// there: a(2, 1) with sizes {3, 4} leaves element 9 in its place.
bool OpCloseElement(Engine& engine, ExpressionState& state, Operand) {
    if (state.open_count == 0) {
        return Fail(engine, kDamagedExpression, "')' without an element reference");
    }
    const OpenReference open = state.open_references[static_cast<std::size_t>(--state.open_count)];
    state.bracket_depth = open.bracket_depth;
    if (state.top < open.placeholder + 1) {
        return Fail(engine, kDamagedExpression, "element reference lost its placeholder");
    }
    if (state.assignment_target && state.bracket_depth == 0) {
        // The indices are only recorded.
        VariableReference& reference = state.reference;
        const int32_t first_index = open.placeholder + 1;
        const int32_t count = state.top - first_index;
        reference.number = open.variable;
        reference.index_count = count < kMaxIndices ? count : kMaxIndices;
        for (int32_t i = 0; i < count; ++i) {
            const StackEntry& index = state.stack[static_cast<std::size_t>(first_index + i)];
            if (index.text_slot != 0) {
                return Fail(engine, ErrorCode::ExpressionTypesMixed,
                            "a text used as an array index");
            }
            if (i < kMaxIndices) {
                reference.indices[static_cast<std::size_t>(i)] = index.integer;
            }
        }
        state.top = open.placeholder;
        return true;
    }
    int64_t element = 0;
    if (!ResolveElement(engine, state, open.variable, open.placeholder, element)) {
        return false;
    }
    state.top = open.placeholder + 1;
    return LoadVariable(engine, state, state.stack[static_cast<std::size_t>(open.placeholder)],
                        open.variable, element);
}

// Names the whole variable in the reference; whole_variable stays set until the next Evaluate
// clears it. The variable's contents are not read: the number 0 is pushed.
bool OpWholeVariable(Engine& engine, ExpressionState& state, Operand operand) {
    uint32_t number = 0;
    if (!VariableOperand(engine, state, operand, 'v', number)) {
        return false;
    }
    state.reference.number = number;
    state.reference.element = 0;
    state.reference.index_count = 0;
    state.reference.whole_variable = true;
    StackEntry* entry = nullptr;
    if (!Push(engine, state, entry)) {
        return false;
    }
    SetInteger(*entry, 0);
    return true;
}

// The integer form is negated in unsigned arithmetic, so the most negative value wraps to itself
// instead of overflowing. A text on top becomes the number 0, since its numeric forms are zero.
bool OpNegate(Engine& engine, ExpressionState& state, Operand) {
    if (!NeedEntries(engine, state, 1, 'R')) {
        return false;
    }
    StackEntry& entry = state.stack[static_cast<std::size_t>(state.top - 1)];
    SetNumber(state, entry, static_cast<int64_t>(0 - static_cast<uint64_t>(entry.integer)),
              -entry.real);
    return true;
}

// Converts the top entry in place, in the current arithmetic, so a number inside an index becomes
// decimal integer digits.
bool OpToText(Engine& engine, ExpressionState& state, Operand) {
    return NeedEntries(engine, state, 1, 's') &&
           NumberToText(engine, state, state.stack[static_cast<std::size_t>(state.top - 1)],
                        IntegerArithmetic(state));
}

// Converts the top entry in place, keeping the integer or the real form as the current arithmetic
// decides.
bool OpToNumber(Engine& engine, ExpressionState& state, Operand) {
    return NeedEntries(engine, state, 1, 'i') &&
           TextToNumber(engine, state, state.stack[static_cast<std::size_t>(state.top - 1)],
                        IntegerArithmetic(state));
}

// Two operands: left at top - 2, right at top - 1; the result replaces the left one.
struct Pair {
    StackEntry& left;
    StackEntry& right;
};

// The stack shrinks by one: with top 5, the left operand is stack[3], the right is stack[4], and
// top becomes 4. The right entry is still readable, and the result overwrites the left one.
Pair PopPair(ExpressionState& state) {
    --state.top;
    return {state.stack[static_cast<std::size_t>(state.top - 1)],
            state.stack[static_cast<std::size_t>(state.top)]};
}

// True when exactly one operand is a text.
bool IsMixed(const Pair& pair) {
    return (pair.left.text_slot == 0) != (pair.right.text_slot == 0);
}

// Two texts are joined into the left slot, up to the text limit. Two numbers are added in both
// forms, the integer one in unsigned arithmetic so overflow wraps. A text with a number is
// reported as mixed.
bool OpAdd(Engine& engine, ExpressionState& state, Operand) {
    if (!NeedEntries(engine, state, 2, '+')) {
        return false;
    }
    const Pair pair = PopPair(state);
    if (IsMixed(pair)) {
        return ReportMixed(engine, '+');
    }
    if (pair.left.text_slot != 0) {
        const TextSlot& right = SlotOf(state, pair.right);
        return AppendText(engine, SlotOf(state, pair.left),
                          std::string_view(right.bytes.get(), right.length));
    }
    SetNumber(state, pair.left,
              static_cast<int64_t>(static_cast<uint64_t>(pair.left.integer) +
                                   static_cast<uint64_t>(pair.right.integer)),
              pair.left.real + pair.right.real);
    return true;
}

// Texts compare byte for byte. Numbers compare in the current arithmetic, by their integer forms
// or their real forms. The result is 1 or 0, stored in the current arithmetic.
template <bool kEqual>
bool OpEquality(Engine& engine, ExpressionState& state, Operand) {
    if (!NeedEntries(engine, state, 2, kEqual ? '=' : '!')) {
        return false;
    }
    const Pair pair = PopPair(state);
    if (IsMixed(pair)) {
        return ReportMixed(engine, kEqual ? '=' : '!');
    }
    bool same = false;
    if (pair.left.text_slot != 0) {
        const TextSlot& left = SlotOf(state, pair.left);
        const TextSlot& right = SlotOf(state, pair.right);
        same = std::string_view(left.bytes.get(), left.length) ==
               std::string_view(right.bytes.get(), right.length);
    } else if (IntegerArithmetic(state)) {
        same = pair.left.integer == pair.right.integer;
    } else {
        same = pair.left.real == pair.right.real;
    }
    const bool result = kEqual ? same : !same;
    SetNumber(state, pair.left, result ? 1 : 0, result ? 1.0 : 0.0);
    return true;
}

enum class Compare : uint8_t {
    Greater,
    Less,
    GreaterEqual,
    LessEqual,
};

// Compares the integer forms in integer arithmetic, else the real forms, and leaves 1 or 0 in the
// left operand's place.
template <Compare kCompare>
bool OpCompare(Engine& engine, ExpressionState& state, Operand) {
    if (!NeedEntries(engine, state, 2, '>')) {
        return false;
    }
    const Pair pair = PopPair(state);
    bool result = false;
    if (IntegerArithmetic(state)) {
        const int64_t a = pair.left.integer;
        const int64_t b = pair.right.integer;
        result = kCompare == Compare::Greater        ? a > b
                 : kCompare == Compare::Less         ? a < b
                 : kCompare == Compare::GreaterEqual ? a >= b
                                                     : a <= b;
    } else {
        const double a = pair.left.real;
        const double b = pair.right.real;
        result = kCompare == Compare::Greater        ? a > b
                 : kCompare == Compare::Less         ? a < b
                 : kCompare == Compare::GreaterEqual ? a >= b
                                                     : a <= b;
    }
    SetNumber(state, pair.left, result ? 1 : 0, result ? 1.0 : 0.0);
    return true;
}

enum class Arith : uint8_t {
    Subtract,
    Multiply,
    Divide,
    Remainder,
    And,
    Or,
    Xor,
    LogicalAnd,
    LogicalOr,
};

// Subtraction and multiplication run in unsigned 64-bit arithmetic, so overflow wraps. Division
// and remainder go through IntegerDivide and IntegerRemainder. The logical operators give 1 or 0,
// counting any nonzero value as true.
int64_t IntegerResult(Arith op, int64_t a, int64_t b) {
    const auto ua = static_cast<uint64_t>(a);
    const auto ub = static_cast<uint64_t>(b);
    switch (op) {
    case Arith::Subtract:
        return static_cast<int64_t>(ua - ub);
    case Arith::Multiply:
        return static_cast<int64_t>(ua * ub);
    case Arith::Divide:
        return IntegerDivide(a, b);
    case Arith::Remainder:
        return IntegerRemainder(a, b);
    case Arith::And:
        return a & b;
    case Arith::Or:
        return a | b;
    case Arith::Xor:
        return a ^ b;
    case Arith::LogicalAnd:
        return a != 0 && b != 0 ? 1 : 0;
    case Arith::LogicalOr:
        return a != 0 || b != 0 ? 1 : 0;
    }
    return 0;
}

template <Arith kOp>
bool OpArith(Engine& engine, ExpressionState& state, Operand) {
    if (!NeedEntries(engine, state, 2, '-')) {
        return false;
    }
    const Pair pair = PopPair(state);
    if (IntegerArithmetic(state)) {
        SetInteger(pair.left, IntegerResult(kOp, pair.left.integer, pair.right.integer));
        return true;
    }
    const double a = pair.left.real;
    const double b = pair.right.real;
    switch (kOp) {
    case Arith::Subtract:
        SetReal(pair.left, a - b);
        break;
    case Arith::Multiply:
        SetReal(pair.left, a * b);
        break;
    case Arith::Divide:
        SetReal(pair.left, b == 0.0 ? 0.0 : a / b);
        break;
    case Arith::Remainder:
    case Arith::And:
    case Arith::Or:
    case Arith::Xor:
        break; // real arithmetic leaves the left value as it is
    case Arith::LogicalAnd:
        SetReal(pair.left, a != 0.0 && b != 0.0 ? 1.0 : 0.0);
        break;
    case Arith::LogicalOr:
        SetReal(pair.left, a != 0.0 || b != 0.0 ? 1.0 : 0.0);
        break;
    }
    return true;
}

// Runs at compile time. Any byte not listed keeps OpInvalid, so an unknown opcode ends the
// evaluation with an error. The four integer letters differ only in operand size.
constexpr std::array<OpcodeRoutine, 256> MakeOpcodeTable() {
    std::array<OpcodeRoutine, 256> table{};
    for (OpcodeRoutine& routine : table) {
        routine = OpInvalid;
    }
    table['M'] = OpText;
    table['B'] = OpInteger<int8_t>;
    table['W'] = OpInteger<int16_t>;
    table['I'] = OpInteger<int32_t>;
    table['L'] = OpInteger<int64_t>;
    table['F'] = OpReal;
    table['H'] = OpVariable;
    table['V'] = OpOpenElement;
    table[')'] = OpCloseElement;
    table['v'] = OpWholeVariable;
    table['R'] = OpNegate;
    table['s'] = OpToText;
    table['i'] = OpToNumber;
    table['+'] = OpAdd;
    table['='] = OpEquality<true>;
    table['!'] = OpEquality<false>;
    table['>'] = OpCompare<Compare::Greater>;
    table['<'] = OpCompare<Compare::Less>;
    table['Z'] = OpCompare<Compare::GreaterEqual>;
    table['S'] = OpCompare<Compare::LessEqual>;
    table['-'] = OpArith<Arith::Subtract>;
    table['*'] = OpArith<Arith::Multiply>;
    table['/'] = OpArith<Arith::Divide>;
    table['%'] = OpArith<Arith::Remainder>;
    table['A'] = OpArith<Arith::And>;
    table['O'] = OpArith<Arith::Or>;
    table['^'] = OpArith<Arith::Xor>;
    table['&'] = OpArith<Arith::LogicalAnd>;
    table['|'] = OpArith<Arith::LogicalOr>;
    table[','] = OpNothing;
    return table;
}

// Indexed by the raw opcode byte, so every value 0..255 has a routine and no range check is
// needed.
constexpr std::array<OpcodeRoutine, 256> kOpcodes = MakeOpcodeTable();

} // namespace

// Each item is an opcode byte, a 16-bit little-endian operand length, then the operand. Only the
// stack, text slots, brackets, open references and whole_variable are reset here; label_mode,
// assignment_target and the rest of the reference are left as the caller set them. Both bounds
// checks subtract from the size, so a long length cannot overflow. Example: 'B' 01 00 05 pushes 5
// and advances 4 bytes.
bool Evaluate(Engine& engine, EvalMode mode, std::span<const uint8_t> expression) {
    ExpressionState& state = engine.expression;
    state.top = 0;
    state.next_slot = 1;
    state.bracket_depth = 0;
    state.open_count = 0;
    state.mode = mode;
    state.reference.whole_variable = false;
    std::size_t at = 0;
    while (at < expression.size()) {
        if (expression.size() - at < 3) {
            return Fail(engine, kDamagedExpression, "expression item cut short");
        }
        const uint8_t opcode = expression[at];
        const std::size_t length = expression[at + 1] | (expression[at + 2] << 8);
        if (expression.size() - at - 3 < length) {
            return Fail(engine, kDamagedExpression, "expression operand runs past its end");
        }
        if (!kOpcodes[opcode](engine, state, expression.subspan(at + 3, length))) {
            return false;
        }
        at += 3 + length;
    }
    return true;
}

// `out` is zeroed first, so it stays 0 on failure or when nothing was pushed. Only stack[0]
// counts. Modes other than Integer give the real form through TruncateToInteger.
bool EvaluateInteger(Engine& engine, uint8_t kind, std::span<const uint8_t> expression,
                     int64_t& out) {
    out = 0;
    const EvalMode mode = IntegerModeOf(kind);
    if (!Evaluate(engine, mode, expression)) {
        return false;
    }
    const ExpressionState& state = engine.expression;
    if (state.top > 0) {
        out = mode == EvalMode::Integer ? state.stack[0].integer
                                        : TruncateToInteger(state.stack[0].real);
    }
    return true;
}

// As for integers: 0.0 on failure or an empty stack. Modes other than Real give the integer form
// widened to double.
bool EvaluateFloat(Engine& engine, uint8_t kind, std::span<const uint8_t> expression, double& out) {
    out = 0.0;
    const EvalMode mode = RealModeOf(kind);
    if (!Evaluate(engine, mode, expression)) {
        return false;
    }
    const ExpressionState& state = engine.expression;
    if (state.top > 0) {
        out = mode == EvalMode::Real ? state.stack[0].real
                                     : static_cast<double>(state.stack[0].integer);
    }
    return true;
}

// Kind 4 picks TextReal, so numbers turned into text use "%f"; every other kind picks TextInteger.
bool EvaluateText(Engine& engine, uint8_t kind, std::span<const uint8_t> expression, char* buffer,
                  uint32_t& length) {
    length = 0;
    buffer[0] = 0;
    const EvalMode mode = kind == 4 ? EvalMode::TextReal : EvalMode::TextInteger;
    return Evaluate(engine, mode, expression) && CopyResultText(engine.expression, buffer, length);
}

bool EvaluateTextPlain(Engine& engine, std::span<const uint8_t> expression, char* buffer,
                       uint32_t& length) {
    length = 0;
    buffer[0] = 0;
    return Evaluate(engine, EvalMode::TextInteger, expression) &&
           CopyResultText(engine.expression, buffer, length);
}

// Each switch clears variable_used, so it reflects only the evaluations made since.
void SetLabelMode(ExpressionState& state, bool on) {
    state.label_mode = on;
    state.variable_used = false;
}

// Only a lowercase "0x" selects hex. It needs 1 to 16 hex digits of either case, else BadHex, so
// "0x" alone fails. Sixteen digits may wrap negative: 0xFFFFFFFFFFFFFFFF gives -1. Otherwise the
// check stops at the first Shift-JIS lead byte, and before it only digits, '-' and '.' may appear.
// A point selects strtod, else decimal. The empty text passes and gives integer 0, and "1-2" gives
// 1.
NumberParse ParseNumberText(std::string_view text, ParsedNumber& out) {
    out = ParsedNumber{};
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        const std::string_view digits = text.substr(2);
        if (digits.empty() || digits.size() > 16) {
            return NumberParse::BadHex;
        }
        uint64_t value = 0;
        for (const char c : digits) {
            int digit = 0;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                return NumberParse::BadHex;
            }
            value = (value << 4) | static_cast<uint64_t>(digit);
        }
        out.integer = static_cast<int64_t>(value);
        return NumberParse::Ok;
    }
    bool has_point = false;
    for (const char c : text) {
        if (IsSjisLeadByte(static_cast<unsigned char>(c))) {
            break; // a double-byte character ends the check
        }
        if (c == '.') {
            has_point = true;
        } else if (c != '-' && (c < '0' || c > '9')) {
            return NumberParse::NotANumber;
        }
    }
    const std::string copy(text);
    if (has_point) {
        out.is_real = true;
        out.real = std::strtod(copy.c_str(), nullptr);
        return NumberParse::Ok;
    }
    // Decimal 64-bit integer, leading "-" allowed; digits past the first non-digit are ignored
    // and overflow wraps, as the engine's conversion always did.
    std::size_t at = 0;
    bool negative = false;
    if (at < copy.size() && copy[at] == '-') {
        negative = true;
        ++at;
    }
    uint64_t value = 0;
    while (at < copy.size() && copy[at] >= '0' && copy[at] <= '9') {
        value = value * 10 + static_cast<uint64_t>(copy[at] - '0');
        ++at;
    }
    out.integer = static_cast<int64_t>(negative ? 0 - value : value);
    return NumberParse::Ok;
}

} // namespace vx
