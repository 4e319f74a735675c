// Expressions decoded once, when a script body is bound, into a form that is cheap to run.
//
// The byte code of an expression is checked and decoded into an array of operations:
// constants already in both number forms, text literals with their escapes resolved, the
// arithmetic of every operation inside an element index fixed, and operand sizes, stack
// depths and bracket pairs verified, so that running it needs none of those checks. Running
// a decoded expression gives exactly the values, variable reference record and reported
// errors of the byte-code evaluator (the same stack, text slots and limits are used). An
// expression that cannot be decoded (damaged byte code, a literal over 4095 bytes, more
// stack entries or texts than the evaluator holds) stays byte code and is run by the
// byte-code evaluator, which reports its damage when it is reached, as before.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/compiled_files.h"
#include "script/expression.h"

namespace vx {

struct Engine;

enum class DecodedOpcode : uint8_t {
    Constant,     // push `integer` / `real`
    Text,         // push the literal texts[operand .. operand + length)
    Variable,     // 'H': reference element 0 of variable `operand` and push its value
    Open,         // 'V': push a placeholder, open an element reference of variable `operand`
    Close,        // ')': close the reference opened at stack position `length`
    Whole,        // 'v': reference the whole variable `operand`, push 0
    Negate,       // 'R'
    ToText,       // 's'
    ToNumber,     // 'i'
    Add,          // '+' numbers or texts
    Equal,        // '='
    NotEqual,     // '!'
    Greater,      // '>'
    Less,         // '<'
    GreaterEqual, // 'Z'
    LessEqual,    // 'S'
    Subtract,     // '-'
    Multiply,     // '*'
    Divide,       // '/'
    Remainder,    // '%'
    BitAnd,       // 'A'
    BitOr,        // 'O'
    BitXor,       // '^'
    LogicalAnd,   // '&'
    LogicalOr,    // '|'
};

struct DecodedOp {
    DecodedOpcode code = DecodedOpcode::Constant;
    uint8_t in_index = 0;  // 1 inside an element index: integer arithmetic whatever the mode
    uint8_t immediate = 0; // operators: the right operand is the constant of this op, not
                           // the stack top (a constant pushed just before, folded in)
    uint32_t operand = 0;  // variable number, or offset of a literal in `texts`
    uint32_t length = 0;   // literal length; placeholder position for Close
    int64_t integer = 0;   // constants in both forms
    double real = 0.0;
};

// Expressions of numbers only (constants, plain script variables, arithmetic and
// comparisons, no texts and no element indices) get a second, leaner form: each operator
// takes its right operand straight from a constant or a variable where the byte code pushed
// one just before, and values are plain integers or reals instead of stack entries.
enum class NumericCode : uint8_t {
    Push, // push the operand
    Negate,
    Add,
    Subtract,
    Multiply,
    Divide,
    Remainder,
    BitAnd,
    BitOr,
    BitXor,
    LogicalAnd,
    LogicalOr,
    Equal,
    NotEqual,
    Greater,
    Less,
    GreaterEqual,
    LessEqual,
};

enum class OperandFrom : uint8_t {
    Stack,    // binary operators: the value on top of the stack
    Constant, // `integer` / `real`
    Variable, // element 0 of script variable `variable`
    // Element `integer` of the system variable `variable` (a number, never a text), as
    // `arg_int[1]` reads it: only ever the first operand, read before the operations run.
    SystemElement,
};

// The step of an operand the runner reads before its loop (never switched on).
inline constexpr uint8_t kNoStep = 0xFF;

struct NumericOp {
    NumericCode code = NumericCode::Push;
    OperandFrom from = OperandFrom::Stack;
    uint8_t step = 0; // code and source in one, what the runner switches on
    uint32_t variable = 0;
    int64_t integer = 0;
    double real = 0.0;
    // For integer division and remainder by a constant 2 .. 2^31 - 1: the constant's
    // reciprocal (ReciprocalOf), which replaces the divide for small left operands; else 0.
    uint64_t reciprocal = 0;
};

// The deepest stack a numeric form may need; deeper expressions keep only the general form.
inline constexpr int32_t kNumericStackEntries = 16;

// Per argument record: where its operations are, or that it stays byte code.
struct DecodedExpression {
    enum class Form : uint8_t {
        ByteCode, // not decoded: run by the byte-code evaluator
        Decoded,
    };
    Form form = Form::ByteCode;
    uint32_t first_op = 0;
    uint32_t op_count = 0;
    uint32_t offset = 0; // the byte code in the expression section, for the byte-code path
    uint32_t length = 0;
    // The numeric form, when there is one (numeric_count > 0): its operations and the last
    // variable it names (0: none), which the reference record gets.
    uint32_t first_numeric = 0;
    uint16_t numeric_count = 0;
    uint32_t last_variable = 0;
    // The element that reference names: 0 without indices, else the one constant index of a
    // system variable's element.
    int64_t last_element = 0;
    uint8_t last_index_count = 0;
    // The expression is exactly one plain script variable (0: it is not): an assignment
    // target known without running it.
    uint32_t single_variable = 0;
};

// The decoded expressions of one script body.
struct DecodedProgram {
    std::vector<DecodedOp> ops;
    std::vector<NumericOp> numeric;
    std::string texts;                      // every literal, escapes resolved
    std::vector<DecodedExpression> records; // parallel to the body's argument records
    std::span<const uint8_t> expressions;   // the body's expression section
};

// Element `element` of system variable `number` in both arithmetics, read exactly as the
// general form reads it. Only numbers, never texts.
void ReadSystemElement(Engine& engine, uint32_t number, int64_t element, int64_t& integer,
                       double& real);

// Decodes one expression, appending its operations to `program`. The result is ByteCode when
// the expression cannot be decoded.
DecodedExpression DecodeExpression(std::span<const uint8_t> expression, uint32_t offset,
                                   DecodedProgram& program);

// Decodes every expression record of a body (jump records and the message position of
// TEXT_WAIT stay as they are). `program` keeps a view of the body's expression section.
void DecodeScriptExpressions(const ScriptBody& body, DecodedProgram& program);

// Evaluate a decoded expression with the integer, real or text request of an evaluation
// kind, exactly as EvaluateInteger, EvaluateFloat and EvaluateText do with its byte code.
bool EvaluateDecodedInteger(Engine& engine, const DecodedProgram& program,
                            const DecodedExpression& expression, uint8_t kind, int64_t& out);
bool EvaluateDecodedFloat(Engine& engine, const DecodedProgram& program,
                          const DecodedExpression& expression, uint8_t kind, double& out);
// `plain`: mode 3 whatever the kind (EvaluateTextPlain).
bool EvaluateDecodedText(Engine& engine, const DecodedProgram& program,
                         const DecodedExpression& expression, uint8_t kind, bool plain,
                         char* buffer, uint32_t& length);

} // namespace vx
