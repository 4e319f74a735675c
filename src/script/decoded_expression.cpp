// Decoding expressions once and running the decoded form.
#include "script/decoded_expression.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "script/command_catalog.h"
#include "script/expression_internal.h"
#include "script/numeric_form.h"
#include "script/system_variables.h"

namespace vx {

namespace {

using namespace expression_detail;
using namespace numeric_form;

// Each item opens with its code byte and then a 16-bit little-endian operand length, so an item
// takes 3 + length bytes.
constexpr std::size_t kItemHeaderBytes = 3;
// Only the two number bytes are read; the marker byte is accepted whatever its value.
constexpr std::size_t kVariableOperandBytes = 3; // marker byte, u16 variable number

// One entry for each 'V' item whose ')' has not come yet. placeholder is the stack position of the
// Open entry, which the element value later replaces. bracket_depth is the depth to restore on
// close. variable is the number of the variable being indexed.
struct OpenBracket {
    int32_t placeholder = 0;
    int32_t bracket_depth = 0;
    uint32_t variable = 0;
};

// Decodes item by item, tracking the stack depth and brackets as the evaluator would.
class Decoder {
public:
    // m_first_op marks where this expression's operations start in the shared ops vector, so
    // constant folding never reaches into an expression decoded earlier.
    explicit Decoder(DecodedProgram& program)
        : m_program(program), m_first_op(program.ops.size()) {}

    // Decodes one item into zero or one operations and keeps m_depth equal to the stack height the
    // evaluator would have at this point. A false return rejects the whole expression, and it then
    // runs as byte code.
    bool Item(uint8_t opcode, std::span<const uint8_t> operand) {
        DecodedOp op;
        // Any operation between an open bracket and its close is marked, so Run uses integer
        // arithmetic for element indexes in every mode.
        op.in_index = m_bracket_depth > 0 ? 1 : 0;
        switch (opcode) {
        case 'M':
            return Literal(op, operand);
        case 'B':
            return Integer(op, operand, 1);
        case 'W':
            return Integer(op, operand, 2);
        case 'I':
            return Integer(op, operand, 4);
        case 'L':
            return Integer(op, operand, 8);
        case 'F':
            if (operand.size() != 8) {
                return false;
            }
            op.code = DecodedOpcode::Constant;
            op.real = ReadLittleEndianReal(operand);
            // A real constant carries its truncated integer too, so the same operation serves both
            // arithmetics.
            op.integer = TruncateToInteger(op.real);
            return Push(op);
        case 'H':
            return VariableItem(op, operand, DecodedOpcode::Variable, true);
        case 'V':
            // The Open placeholder has just been pushed, so it sits at m_depth - 1. Example: with
            // one value already on the stack, the placeholder sits at position 1 and m_depth
            // becomes 2.
            if (!VariableItem(op, operand, DecodedOpcode::Open, false)) {
                return false;
            }
            m_open.push_back({m_depth - 1, m_bracket_depth, op.operand});
            ++m_bracket_depth;
            return true;
        case ')':
            return Close(op);
        case 'v':
            return VariableItem(op, operand, DecodedOpcode::Whole, false);
        case 'R':
            return Unary(op, DecodedOpcode::Negate, false);
        case 's':
            return Unary(op, DecodedOpcode::ToText, true);
        case 'i':
            return Unary(op, DecodedOpcode::ToNumber, false);
        // Separators between index values produce no operation and leave the depth unchanged.
        case ',':
            return true;
        default:
            break;
        }
        const DecodedOpcode binary = BinaryOpcode(opcode);
        // A binary operator needs two entries, and both must lie above the innermost open
        // placeholder.
        if (binary == DecodedOpcode::Constant || m_depth < 2 || ReachesOutOfIndex(2)) {
            return false; // not in the table, or lacking operands
        }
        op.code = binary;
        // Two operands are popped and one result is pushed, so the net change is minus one.
        --m_depth;
        // A constant pushed just before is the right operand: fold it into the operator.
        if (m_program.ops.size() > m_first_op &&
            m_program.ops.back().code == DecodedOpcode::Constant) {
            // Example: for x 5 +, the ops [Variable x, Constant 5] become [Variable x, Add with
            // immediate 5]. The constant's slot is reused, and the depth drop above already
            // accounts for it.
            op.immediate = 1;
            op.integer = m_program.ops.back().integer;
            op.real = m_program.ops.back().real;
            m_program.ops.back() = op;
            return true;
        }
        m_program.ops.push_back(op);
        return true;
    }

    // The limits the evaluator checks while it runs hold for every path.
    bool WithinLimits() const { return m_texts <= kTextSlots; }

private:
    // Constant is never a binary operator, so it stands for an unknown code. Item then rejects the
    // item.
    static DecodedOpcode BinaryOpcode(uint8_t opcode) {
        switch (opcode) {
        case '+':
            return DecodedOpcode::Add;
        case '=':
            return DecodedOpcode::Equal;
        case '!':
            return DecodedOpcode::NotEqual;
        case '>':
            return DecodedOpcode::Greater;
        case '<':
            return DecodedOpcode::Less;
        case 'Z':
            return DecodedOpcode::GreaterEqual;
        case 'S':
            return DecodedOpcode::LessEqual;
        case '-':
            return DecodedOpcode::Subtract;
        case '*':
            return DecodedOpcode::Multiply;
        case '/':
            return DecodedOpcode::Divide;
        case '%':
            return DecodedOpcode::Remainder;
        case 'A':
            return DecodedOpcode::BitAnd;
        case 'O':
            return DecodedOpcode::BitOr;
        case '^':
            return DecodedOpcode::BitXor;
        case '&':
            return DecodedOpcode::LogicalAnd;
        case '|':
            return DecodedOpcode::LogicalOr;
        default:
            return DecodedOpcode::Constant; // none
        }
    }

    // An operator inside an element index that would take the placeholder or an entry below
    // it mixes the two arithmetics on one entry; the byte-code evaluator, which keeps both
    // number forms on every entry, runs such expressions.
    bool ReachesOutOfIndex(int32_t operands) const {
        // Example: a placeholder at position 1 with one index value gives m_depth 3. A binary
        // operator would give 3 - 2 = 1 <= 1 and is refused. With two index values, 4 - 2 = 2 is
        // allowed.
        return !m_open.empty() && m_depth - operands <= m_open.back().placeholder;
    }

    bool Push(const DecodedOp& op) {
        // Stays within the evaluator's fixed stack size, so Run can index the stack without
        // checks.
        if (m_depth >= kStackEntries) {
            return false;
        }
        ++m_depth;
        m_program.ops.push_back(op);
        return true;
    }

    // The unescaped bytes are appended to the shared text pool. The operation keeps their offset
    // and length, and Run copies them into a fresh text slot each time.
    bool Literal(DecodedOp& op, std::span<const uint8_t> operand) {
        char text[kTextBufferBytes];
        uint32_t length = 0;
        if (!UnescapeLiteral(operand, text, length)) {
            return false;
        }
        op.code = DecodedOpcode::Text;
        op.operand = static_cast<uint32_t>(m_program.texts.size());
        op.length = length;
        m_program.texts.append(text, length);
        ++m_texts;
        return Push(op);
    }

    // Covers the 1, 2, 4 and 8 byte integer items. An operand of any other size rejects the
    // expression. The real field mirrors the integer so either arithmetic can read the constant.
    bool Integer(DecodedOp& op, std::span<const uint8_t> operand, std::size_t size) {
        if (operand.size() != size) {
            return false;
        }
        op.code = DecodedOpcode::Constant;
        op.integer = ReadLittleEndianInteger(operand);
        op.real = static_cast<double>(op.integer);
        return Push(op);
    }

    // Only 'H' reads may produce a text and count toward the text limit. An element's text is
    // counted when its bracket closes, and a whole-variable reference produces none.
    bool VariableItem(DecodedOp& op, std::span<const uint8_t> operand, DecodedOpcode code,
                      bool may_make_text) {
        if (operand.size() != kVariableOperandBytes) {
            return false;
        }
        op.code = code;
        op.operand = static_cast<uint32_t>(operand[1] | (operand[2] << 8));
        m_texts += may_make_text ? 1 : 0;
        return Push(op);
    }

    // Closing restores the bracket depth from before the matching 'V' and truncates the stack to
    // placeholder + 1. The loaded element then replaces the placeholder and every index value
    // above it. The element may be a text, so one text is counted.
    bool Close(DecodedOp& op) {
        if (m_open.empty()) {
            return false;
        }
        const OpenBracket open = m_open.back();
        m_open.pop_back();
        m_bracket_depth = open.bracket_depth;
        // Example: a placeholder at 1 needs m_depth of at least 2. Anything lower means an
        // operator already consumed it.
        if (m_depth < open.placeholder + 1) {
            return false; // the placeholder was consumed
        }
        op.code = DecodedOpcode::Close;
        // The flag is recomputed after the restore, so a close nested inside another index is
        // still marked in_index.
        op.in_index = m_bracket_depth > 0 ? 1 : 0;
        op.operand = open.variable;
        // length carries the placeholder position. Run hands it to ResolveElement and stores the
        // element there.
        op.length = static_cast<uint32_t>(open.placeholder);
        m_depth = open.placeholder + 1;
        ++m_texts;
        m_program.ops.push_back(op);
        return true;
    }

    // A unary operator replaces the top entry, so the depth is unchanged. Only ToText counts a new
    // text.
    bool Unary(DecodedOp& op, DecodedOpcode code, bool may_make_text) {
        if (m_depth < 1 || ReachesOutOfIndex(1)) {
            return false;
        }
        op.code = code;
        m_texts += may_make_text ? 1 : 0;
        m_program.ops.push_back(op);
        return true;
    }

    DecodedProgram& m_program;
    std::size_t m_first_op; // this expression's first operation
    int32_t m_depth = 0;
    int32_t m_bracket_depth = 0;
    // Compared against kTextSlots once decoding ends, in WithinLimits.
    int32_t m_texts = 0; // an upper bound of the text values one run makes
    std::vector<OpenBracket> m_open;
};

// ---- the numeric form ----------------------------------------------------------------------

NumericCode NumericCodeOf(DecodedOpcode code) {
    // Maps the operators the numeric form supports. Push marks every other code, and
    // BuildNumericForm rejects those.
    switch (code) {
    case DecodedOpcode::Negate:
        return NumericCode::Negate;
    case DecodedOpcode::Add:
        return NumericCode::Add;
    case DecodedOpcode::Subtract:
        return NumericCode::Subtract;
    case DecodedOpcode::Multiply:
        return NumericCode::Multiply;
    case DecodedOpcode::Divide:
        return NumericCode::Divide;
    case DecodedOpcode::Remainder:
        return NumericCode::Remainder;
    case DecodedOpcode::BitAnd:
        return NumericCode::BitAnd;
    case DecodedOpcode::BitOr:
        return NumericCode::BitOr;
    case DecodedOpcode::BitXor:
        return NumericCode::BitXor;
    case DecodedOpcode::LogicalAnd:
        return NumericCode::LogicalAnd;
    case DecodedOpcode::LogicalOr:
        return NumericCode::LogicalOr;
    case DecodedOpcode::Equal:
        return NumericCode::Equal;
    case DecodedOpcode::NotEqual:
        return NumericCode::NotEqual;
    case DecodedOpcode::Greater:
        return NumericCode::Greater;
    case DecodedOpcode::Less:
        return NumericCode::Less;
    case DecodedOpcode::GreaterEqual:
        return NumericCode::GreaterEqual;
    case DecodedOpcode::LessEqual:
        return NumericCode::LessEqual;
    default:
        return NumericCode::Push; // not an operator of numbers
    }
}

// A system number the numeric form may read: not a text, and not system variable 0 (a last
// variable of 0 means none).
bool IsSystemNumber(uint32_t number) {
    // Text system variables are excluded because the numeric form holds only numbers.
    return number != 0 && number < kFirstScriptVariable &&
           SystemVariableKind(number) != VariableKind::Text;
}

// An element of a system number with one constant index (`arg_int[1]`, `result_float[2]`)
// whose placeholder is at stack position `depth`: the three operations from `op` on.
bool IsConstantSystemElement(const DecodedOp* op, const DecodedOp* end, int32_t depth) {
    // This matches exactly Open, one in-index Constant and the matching Close. The Close must name
    // the same variable and close the placeholder that Open pushed at this depth. Any computed
    // index fails the match.
    return end - op >= 3 && op[0].code == DecodedOpcode::Open && IsSystemNumber(op[0].operand) &&
           op[1].code == DecodedOpcode::Constant && op[1].in_index != 0 &&
           op[2].code == DecodedOpcode::Close && op[2].operand == op[0].operand &&
           op[2].length == static_cast<uint32_t>(depth);
}

// Builds the numeric form of a decoded expression when it has one. An operand pushed just
// before an operator becomes that operator's right operand.
void BuildNumericForm(DecodedProgram& program, DecodedExpression& expression) {
    // Translates the decoded operations into the numeric op list and appends them after earlier
    // expressions' entries. depth follows the stack so that deepest can be checked against
    // kNumericStackEntries. The last_* values record the final variable or element read, for the
    // expression's callers. Any unsupported operation discards the whole form.
    const std::size_t first = program.numeric.size();
    const DecodedOp* op = program.ops.data() + expression.first_op;
    const DecodedOp* const end = op + expression.op_count;
    int32_t depth = 0;
    int32_t deepest = 0;
    uint32_t last_variable = 0;
    int64_t last_element = 0;
    uint8_t last_index_count = 0;
    // An empty expression gets no numeric form.
    bool ok = expression.op_count > 0;
    for (; ok && op != end; ++op) {
        NumericOp numeric;
        switch (op->code) {
        case DecodedOpcode::Constant:
            numeric.from = OperandFrom::Constant;
            numeric.integer = op->integer;
            numeric.real = op->real;
            ++depth;
            break;
        case DecodedOpcode::Variable:
            // A bare system variable counts as its element 0. A text system variable, or number 0,
            // rejects the form.
            if (op->operand < kFirstScriptVariable) {
                // A system number read as it stands (`loop_counter`): its element 0.
                ok = IsSystemNumber(op->operand);
                numeric.from = OperandFrom::SystemElement;
            } else {
                numeric.from = OperandFrom::Variable;
            }
            numeric.variable = op->operand;
            last_variable = op->operand;
            last_element = 0;
            last_index_count = 0;
            ++depth;
            break;
        case DecodedOpcode::Open:
            if (!IsConstantSystemElement(op, end, depth)) {
                ok = false; // an element of a script variable, or a computed index
                break;
            }
            numeric.from = OperandFrom::SystemElement;
            numeric.variable = op->operand;
            numeric.integer = op[1].integer;
            last_variable = op->operand;
            last_element = op[1].integer;
            last_index_count = 1;
            ++depth;
            // This skips the index constant and the Close, which the loop's increment completes.
            // Their content is already in this one op.
            op += 2; // the index and the closing bracket
            break;
        case DecodedOpcode::Negate:
            // Negation changes the top value in place, so the depth stays the same.
            numeric.code = NumericCode::Negate;
            break;
        default: {
            numeric.code = NumericCodeOf(op->code);
            if (numeric.code == NumericCode::Push) {
                ok = false; // texts, conversions, element references
                break;
            }
            // The decoder folded a constant right operand into this operator. Nothing is popped,
            // so the depth stays the same.
            if (op->immediate != 0) {
                numeric.from = OperandFrom::Constant;
                numeric.integer = op->integer;
                numeric.real = op->real;
                break;
            }
            --depth;
            // A variable or system element pushed just before becomes the operator's right
            // operand. Example: a b - turns [Push a, Push b] into [Push a, Subtract reading b].
            // The replaced push had raised the depth, and the decrement above undoes it.
            if (program.numeric.size() > first &&
                program.numeric.back().code == NumericCode::Push &&
                (program.numeric.back().from == OperandFrom::Variable ||
                 program.numeric.back().from == OperandFrom::SystemElement)) {
                numeric.from = program.numeric.back().from;
                numeric.variable = program.numeric.back().variable;
                numeric.integer = program.numeric.back().integer;
                numeric.step = StepOf(numeric.code, numeric.from);
                program.numeric.back() = numeric;
                continue;
            }
            break;
        }
        }
        deepest = std::max(deepest, depth);
        // Only constant divisors from 2 up to INT32_MAX get a value from ReciprocalOf. Other
        // divisors leave the field as it is.
        if (ok && numeric.from == OperandFrom::Constant &&
            (numeric.code == NumericCode::Divide || numeric.code == NumericCode::Remainder) &&
            numeric.integer >= 2 && numeric.integer <= INT32_MAX) {
            numeric.reciprocal = ReciprocalOf(static_cast<uint64_t>(numeric.integer));
        }
        if (ok) {
            numeric.step = StepOf(numeric.code, numeric.from);
            program.numeric.push_back(numeric);
        }
    }
    const std::size_t count = program.numeric.size() - first;
    // The first op must put a value on the numeric stack. A form whose first entry is an operator
    // is rejected.
    const bool starts_with_push = count > 0 && program.numeric[first].code == NumericCode::Push;
    // On failure the numeric entries appended here are dropped, and the expression keeps its
    // decoded form only.
    if (!ok || !starts_with_push || deepest > kNumericStackEntries || count > UINT16_MAX) {
        program.numeric.resize(first);
        return;
    }
    expression.first_numeric = static_cast<uint32_t>(first);
    expression.numeric_count = static_cast<uint16_t>(count);
    expression.last_variable = last_variable;
    expression.last_element = last_element;
    expression.last_index_count = last_index_count;
    // This is set only when the expression is exactly one script variable, which lets callers
    // handle that case directly.
    const DecodedOp& only = program.ops[expression.first_op];
    if (expression.op_count == 1 && only.code == DecodedOpcode::Variable &&
        only.operand >= kFirstScriptVariable) {
        expression.single_variable = only.operand;
    }
}

// ---- running -------------------------------------------------------------------------------

} // namespace

// Reads a system number's element through the expression state's loader and returns both number
// forms.
void ReadSystemElement(Engine& engine, uint32_t number, int64_t element, int64_t& integer,
                       double& real) {
    StackEntry entry;
    LoadVariable(engine, engine.expression, entry, number, element); // a number: cannot fail
    integer = entry.integer;
    real = entry.real;
}

namespace {

// Both number forms are set, so a comparison result is usable under either arithmetic. A text_slot
// of 0 marks the entry as a number.
void SetTruth(StackEntry& entry, bool value) {
    entry.integer = value ? 1 : 0;
    entry.real = value ? 1.0 : 0.0;
    entry.text_slot = 0;
}

// The view points into the slot's buffer and is valid only until that slot is reused.
std::string_view TextOf(ExpressionState& state, const StackEntry& entry) {
    const TextSlot& slot = SlotOf(state, entry);
    return {slot.bytes.get(), slot.length};
}

// The value of a variable element in one arithmetic. Integer and real script variables are
// read here; everything else (system variables, texts, missing slots) by the shared loader.
bool LoadElement(Engine& engine, ExpressionState& state, StackEntry& entry, uint32_t number,
                 int64_t element, bool integer_arithmetic) {
    std::vector<VariableRecord>& records = engine.variables.records;
    if (number >= kFirstScriptVariable && number < records.size()) {
        const VariableRecord& record = records[number];
        const bool inside = element >= 0 && element < record.element_count;
        const auto at = static_cast<std::size_t>(element);
        if (record.type == VariableKind::Integer) {
            const int64_t value = inside ? record.integers[at] : 0;
            entry.text_slot = 0;
            if (integer_arithmetic) {
                entry.integer = value;
            } else {
                entry.real = static_cast<double>(value);
            }
            return true;
        }
        if (record.type == VariableKind::Float) {
            const double value = inside ? record.floats[at] : 0.0;
            entry.text_slot = 0;
            if (integer_arithmetic) {
                entry.integer = TruncateToInteger(value);
            } else {
                entry.real = value;
            }
            return true;
        }
    }
    return LoadVariable(engine, state, entry, number, element);
}

// Runs the operations of one expression. kIntegerMode: the mode's arithmetic is integer;
// operations inside an element index use integer arithmetic in any mode.
template <bool kIntegerMode>
bool Run(Engine& engine, ExpressionState& state, const DecodedOp* op, const DecodedOp* end,
         const char* texts) {
    StackEntry* const stack = state.stack.data();
    int32_t top = 0;
    bool ok = true;
    StackEntry immediate;
    // The right operand of an operator: its folded constant, or the entry popped off the top.
    auto pop_right = [&](const DecodedOp& binary) -> const StackEntry& {
        if (binary.immediate != 0) {
            immediate.integer = binary.integer;
            immediate.real = binary.real;
            immediate.text_slot = 0;
            return immediate;
        }
        return stack[--top];
    };
    for (; op != end && ok; ++op) {
        // Inside an index, integer arithmetic applies even in a real mode, matching how the
        // decoder marked in_index.
        const bool integer = kIntegerMode || op->in_index != 0;
        switch (op->code) {
        case DecodedOpcode::Constant: {
            StackEntry& entry = stack[top++];
            entry.integer = op->integer;
            entry.real = op->real;
            entry.text_slot = 0;
            break;
        }
        case DecodedOpcode::Text: {
            StackEntry& entry = stack[top++];
            // Each run gets a fresh slot for the literal, because later operations such as Add
            // append to the left text in place.
            ok = NewText(engine, state, entry);
            if (ok) {
                TextSlot& slot = SlotOf(state, entry);
                std::memcpy(slot.bytes.get(), texts + op->operand, op->length);
                slot.length = op->length;
                slot.bytes[op->length] = 0;
            }
            break;
        }
        case DecodedOpcode::Variable: {
            // The state records the last variable read, with element 0 and no indexes.
            VariableReference& reference = state.reference;
            reference.number = op->operand;
            reference.element = 0;
            reference.index_count = 0;
            ok = LoadElement(engine, state, stack[top++], op->operand, 0, integer);
            break;
        }
        case DecodedOpcode::Open: {
            StackEntry& entry = stack[top++];
            // The placeholder is a zeroed number entry. Close later overwrites it with the element
            // value.
            entry = StackEntry{};
            break;
        }
        case DecodedOpcode::Close: {
            // ResolveElement reads the index values between the placeholder and state.top, so the
            // height must be current first.
            state.top = top;
            int64_t element = 0;
            ok = ResolveElement(engine, state, op->operand, static_cast<int32_t>(op->length),
                                element);
            if (ok) {
                // Example: a placeholder at 0 with index 3 at stack[1] leaves top = 1, and
                // stack[0] then holds the element at index 3.
                top = static_cast<int32_t>(op->length) + 1;
                ok = LoadElement(engine, state, stack[op->length], op->operand, element, integer);
            }
            break;
        }
        case DecodedOpcode::Whole: {
            VariableReference& reference = state.reference;
            reference.number = op->operand;
            reference.element = 0;
            reference.index_count = 0;
            // The flag stays set for the caller to see after the run. RunDecoded clears it at the
            // start of each run.
            reference.whole_variable = true;
            stack[top++] = StackEntry{};
            break;
        }
        case DecodedOpcode::Negate: {
            StackEntry& entry = stack[top - 1];
            if (integer) {
                // Negation goes through unsigned arithmetic so it wraps without overflow. The
                // lowest int64 value stays the same.
                SetInteger(entry, static_cast<int64_t>(0 - static_cast<uint64_t>(entry.integer)));
            } else {
                SetReal(entry, -entry.real);
            }
            break;
        }
        case DecodedOpcode::ToText:
            ok = NumberToText(engine, state, stack[top - 1], integer);
            break;
        case DecodedOpcode::ToNumber:
            ok = TextToNumber(engine, state, stack[top - 1], integer);
            break;
        case DecodedOpcode::Add: {
            const StackEntry& right = pop_right(*op);
            StackEntry& left = stack[top - 1];
            // A text combined with a number goes to ReportMixed, and its return value decides
            // whether the run goes on.
            if ((left.text_slot == 0) != (right.text_slot == 0)) {
                ok = ReportMixed(engine, '+');
            } else if (left.text_slot != 0) {
                ok = AppendText(engine, SlotOf(state, left), TextOf(state, right));
            } else if (integer) {
                left.integer = WrappingAdd(left.integer, right.integer);
            } else {
                left.real += right.real;
            }
            break;
        }
        case DecodedOpcode::Equal:
        case DecodedOpcode::NotEqual: {
            const StackEntry& right = pop_right(*op);
            StackEntry& left = stack[top - 1];
            const bool equal_op = op->code == DecodedOpcode::Equal;
            if ((left.text_slot == 0) != (right.text_slot == 0)) {
                ok = ReportMixed(engine, equal_op ? '=' : '!');
                break;
            }
            bool same = false;
            if (left.text_slot != 0) {
                same = TextOf(state, left) == TextOf(state, right);
            } else if (integer) {
                same = left.integer == right.integer;
            } else {
                same = left.real == right.real;
            }
            SetTruth(left, equal_op ? same : !same);
            break;
        }
        case DecodedOpcode::Greater:
        case DecodedOpcode::Less:
        case DecodedOpcode::GreaterEqual:
        case DecodedOpcode::LessEqual: {
            const StackEntry& right = pop_right(*op);
            StackEntry& left = stack[top - 1];
            bool result = false;
            if (integer) {
                const int64_t a = left.integer;
                const int64_t b = right.integer;
                result = op->code == DecodedOpcode::Greater        ? a > b
                         : op->code == DecodedOpcode::Less         ? a < b
                         : op->code == DecodedOpcode::GreaterEqual ? a >= b
                                                                   : a <= b;
            } else {
                const double a = left.real;
                const double b = right.real;
                result = op->code == DecodedOpcode::Greater        ? a > b
                         : op->code == DecodedOpcode::Less         ? a < b
                         : op->code == DecodedOpcode::GreaterEqual ? a >= b
                                                                   : a <= b;
            }
            SetTruth(left, result);
            break;
        }
        case DecodedOpcode::Subtract:
        case DecodedOpcode::Multiply:
        case DecodedOpcode::Divide:
        case DecodedOpcode::Remainder:
        case DecodedOpcode::BitAnd:
        case DecodedOpcode::BitOr:
        case DecodedOpcode::BitXor:
        case DecodedOpcode::LogicalAnd:
        case DecodedOpcode::LogicalOr: {
            const StackEntry& right = pop_right(*op);
            StackEntry& left = stack[top - 1];
            if (integer) {
                const int64_t a = left.integer;
                const int64_t b = right.integer;
                int64_t value = 0;
                switch (op->code) {
                case DecodedOpcode::Subtract:
                    value = WrappingSubtract(a, b);
                    break;
                case DecodedOpcode::Multiply:
                    value = WrappingMultiply(a, b);
                    break;
                case DecodedOpcode::Divide:
                    value = IntegerDivide(a, b);
                    break;
                case DecodedOpcode::Remainder:
                    value = IntegerRemainder(a, b);
                    break;
                case DecodedOpcode::BitAnd:
                    value = a & b;
                    break;
                case DecodedOpcode::BitOr:
                    value = a | b;
                    break;
                case DecodedOpcode::BitXor:
                    value = a ^ b;
                    break;
                case DecodedOpcode::LogicalAnd:
                    value = a != 0 && b != 0 ? 1 : 0;
                    break;
                default:
                    value = a != 0 || b != 0 ? 1 : 0;
                    break;
                }
                left.integer = value;
                left.text_slot = 0;
                break;
            }
            const double a = left.real;
            const double b = right.real;
            switch (op->code) {
            case DecodedOpcode::Subtract:
                left.real = a - b;
                break;
            case DecodedOpcode::Multiply:
                left.real = a * b;
                break;
            case DecodedOpcode::Divide:
                // Real division by zero gives 0.0 instead of an infinity.
                left.real = b == 0.0 ? 0.0 : a / b;
                break;
            case DecodedOpcode::LogicalAnd:
                left.real = a != 0.0 && b != 0.0 ? 1.0 : 0.0;
                break;
            case DecodedOpcode::LogicalOr:
                left.real = a != 0.0 || b != 0.0 ? 1.0 : 0.0;
                break;
            default:
                // The continue moves the outer loop on and skips the text_slot reset below.
                continue; // '%' and the bitwise operators leave the left value as it is
            }
            left.text_slot = 0;
            break;
        }
        }
    }
    state.top = top;
    return ok;
}

// Starts an evaluation as the byte-code evaluator does and runs the operations.
bool RunDecoded(Engine& engine, const DecodedProgram& program, const DecodedExpression& expression,
                EvalMode mode) {
    // Resets the shared state as the byte-code evaluator does before each run. next_slot starts at
    // 1 because slot 0 means the entry is a number.
    ExpressionState& state = engine.expression;
    state.top = 0;
    state.next_slot = 1;
    state.bracket_depth = 0;
    state.open_count = 0;
    state.mode = mode;
    state.reference.whole_variable = false;
    const DecodedOp* first = program.ops.data() + expression.first_op;
    const DecodedOp* end = first + expression.op_count;
    // The low bit of the mode selects integer arithmetic. Both template versions exist, so the
    // choice is made once per run and not once per operation.
    const bool integer_mode = (static_cast<uint8_t>(mode) & 1) != 0;
    return integer_mode ? Run<true>(engine, state, first, end, program.texts.data())
                        : Run<false>(engine, state, first, end, program.texts.data());
}

// Expressions that failed to decode always run as byte code. So do runs made while the engine is
// in assignment-target or label mode.
bool UsesByteCode(const Engine& engine, const DecodedExpression& expression) {
    return expression.form != DecodedExpression::Form::Decoded ||
           engine.expression.assignment_target || engine.expression.label_mode;
}

std::span<const uint8_t> ByteCodeOf(const DecodedProgram& program,
                                    const DecodedExpression& expression) {
    return program.expressions.subspan(expression.offset, expression.length);
}

} // namespace

// Decodes one expression's items into the program's shared op and text pools. The offset and
// length are always set, so the byte-code path can still find the expression if decoding fails. On
// failure the pools are truncated to their former sizes, and the form keeps its default, which
// sends every evaluation to byte code.
DecodedExpression DecodeExpression(std::span<const uint8_t> expression, uint32_t offset,
                                   DecodedProgram& program) {
    DecodedExpression result;
    result.offset = offset;
    result.length = static_cast<uint32_t>(expression.size());
    const std::size_t first_op = program.ops.size();
    const std::size_t first_text = program.texts.size();
    Decoder decoder(program);
    bool ok = true;
    std::size_t at = 0;
    while (ok && at < expression.size()) {
        // A trailing fragment shorter than an item header rejects the expression.
        if (expression.size() - at < kItemHeaderBytes) {
            ok = false;
            break;
        }
        const std::size_t length = expression[at + 1] | (expression[at + 2] << 8);
        // Written as a subtraction so the check cannot overflow. The previous check ensures at
        // least 3 bytes remain.
        if (expression.size() - at - kItemHeaderBytes < length) {
            ok = false;
            break;
        }
        ok = decoder.Item(expression[at], expression.subspan(at + kItemHeaderBytes, length));
        at += kItemHeaderBytes + length;
    }
    // A decode that ends with brackets still open is not rejected here.
    if (!ok || !decoder.WithinLimits()) {
        program.ops.resize(first_op);
        program.texts.resize(first_text);
        return result;
    }
    result.form = DecodedExpression::Form::Decoded;
    result.first_op = static_cast<uint32_t>(first_op);
    result.op_count = static_cast<uint32_t>(program.ops.size() - first_op);
    BuildNumericForm(program, result);
    return result;
}

void DecodeScriptExpressions(const ScriptBody& body, DecodedProgram& program) {
    // Resets the whole program. records runs parallel to body.arguments, and an argument's entry
    // is first_argument[i] + position.
    program = DecodedProgram{};
    program.expressions = body.expressions;
    program.records.resize(body.arguments.size());
    for (std::size_t i = 0; i < body.instructions.size(); ++i) {
        const Instruction& instruction = body.instructions[i];
        const std::size_t first = body.first_argument[i];
        for (std::size_t position = 0; position < instruction.argument_count; ++position) {
            const ArgumentRecord& record = body.arguments[first + position];
            const bool message_position =
                instruction.code == static_cast<uint8_t>(CommandCode::TextWait) && position == 0;
            // Jump targets and TextWait's first argument are skipped. Their entries stay default,
            // and any evaluation of them goes to byte code.
            if (IsJumpRecord(instruction.code, position) || message_position) {
                continue; // not an expression: stays an empty byte-code entry
            }
            // The sum is taken in 64 bits so that a large offset plus length cannot wrap past the
            // section check.
            const uint64_t end = static_cast<uint64_t>(record.offset) + record.length;
            if (end > body.expressions.size()) {
                continue; // out of the section: evaluates as the empty expression
            }
            program.records[first + position] = DecodeExpression(
                std::span<const uint8_t>(body.expressions).subspan(record.offset, record.length),
                record.offset, program);
        }
    }
}

// The order is byte code when required, then TryInteger, then a decoded run. If the run leaves the
// stack empty, the result is 0.
bool EvaluateDecodedInteger(Engine& engine, const DecodedProgram& program,
                            const DecodedExpression& expression, uint8_t kind, int64_t& out) {
    if (UsesByteCode(engine, expression)) {
        return EvaluateInteger(engine, kind, ByteCodeOf(program, expression), out);
    }
    out = 0;
    if (TryInteger(engine, program, expression, kind, out)) {
        return true;
    }
    const EvalMode mode = IntegerModeOf(kind);
    if (!RunDecoded(engine, program, expression, mode)) {
        return false;
    }
    const ExpressionState& state = engine.expression;
    if (state.top > 0) {
        // The integer field is read in Integer mode. In any other mode the real result is
        // truncated.
        out = mode == EvalMode::Integer ? state.stack[0].integer
                                        : TruncateToInteger(state.stack[0].real);
    }
    return true;
}

// The float path follows the same three-step order, and an empty stack yields 0.0.
bool EvaluateDecodedFloat(Engine& engine, const DecodedProgram& program,
                          const DecodedExpression& expression, uint8_t kind, double& out) {
    if (UsesByteCode(engine, expression)) {
        return EvaluateFloat(engine, kind, ByteCodeOf(program, expression), out);
    }
    out = 0.0;
    if (TryFloat(engine, program, expression, kind, out)) {
        return true;
    }
    const EvalMode mode = RealModeOf(kind);
    if (!RunDecoded(engine, program, expression, mode)) {
        return false;
    }
    const ExpressionState& state = engine.expression;
    if (state.top > 0) {
        out = mode == EvalMode::Real ? state.stack[0].real
                                     : static_cast<double>(state.stack[0].integer);
    }
    return true;
}

bool EvaluateDecodedText(Engine& engine, const DecodedProgram& program,
                         const DecodedExpression& expression, uint8_t kind, bool plain,
                         char* buffer, uint32_t& length) {
    if (UsesByteCode(engine, expression)) {
        const std::span<const uint8_t> bytes = ByteCodeOf(program, expression);
        return plain ? EvaluateTextPlain(engine, bytes, buffer, length)
                     : EvaluateText(engine, kind, bytes, buffer, length);
    }
    length = 0;
    buffer[0] = 0;
    // This shortcut skips RunDecoded, so it copies the literal and clears whole_variable the same
    // way a run would.
    if (expression.op_count == 1 && program.ops[expression.first_op].code == DecodedOpcode::Text) {
        // A lone literal, as a label name or a file name usually is: copied as it stands
        // (decoding kept it within the text limit).
        const DecodedOp& literal = program.ops[expression.first_op];
        std::memcpy(buffer, program.texts.data() + literal.operand, literal.length);
        buffer[literal.length] = 0;
        length = literal.length;
        engine.expression.reference.whole_variable = false;
        return true;
    }
    // Only a non-plain evaluation of kind 4 formats numbers with real arithmetic. Every other case
    // uses integer arithmetic.
    const EvalMode mode = !plain && kind == 4 ? EvalMode::TextReal : EvalMode::TextInteger;
    // CopyResultText runs only when the run succeeds, and it takes the text result from the shared
    // state.
    return RunDecoded(engine, program, expression, mode) &&
           CopyResultText(engine.expression, buffer, length);
}

} // namespace vx
