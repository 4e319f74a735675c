// Running the numeric form of decoded expressions.
//
// Kept in a header so that the commands that run most often (LET, IF, ELSE) evaluate their
// numeric expressions without a call per layer. Every routine here gives exactly the values
// and the reference record the general form gives for the same expression.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/engine.h"
#include "script/decoded_expression.h"
#include "script/expression.h"
#include "script/expression_internal.h"
#include "script/variables.h"

namespace vx::numeric_form {

using namespace expression_detail;

// ---- the numeric form ------------------------------------------------------------------------

// How many operand sources a step distinguishes: the stack, a constant, a script variable
// and a system element (`loop_counter`, `arg_int[2]`: any operand, not only the first).
inline constexpr uint8_t kOperandSources = 4;

constexpr uint8_t StepOf(NumericCode code, OperandFrom from) {
    return static_cast<uint8_t>(static_cast<uint8_t>(code) * kOperandSources +
                                static_cast<uint8_t>(from));
}

template <bool kInteger>
using NumericValue = std::conditional_t<kInteger, int64_t, double>;

template <bool kInteger>
NumericValue<kInteger> ConstantOf(const NumericOp& op) {
    if constexpr (kInteger) {
        return op.integer;
    } else {
        return op.real;
    }
}

// The script variables, for reading element 0 of a number variable.
struct VariableView {
    const VariableRecord* records = nullptr;
    std::size_t count = 0;
};

// Element 0 of a script variable in one arithmetic, as LoadElement reads it. False for a
// text variable or a number without a slot: the general form runs those.
template <bool kInteger>
[[gnu::always_inline]] inline bool LoadNumber(VariableView variables, uint32_t number,
                                              NumericValue<kInteger>& out) {
    if (number >= variables.count) {
        return false;
    }
    const VariableRecord& record = variables.records[number];
    if (record.type == VariableKind::Integer) {
        const int64_t value = record.element_count > 0 ? record.integers[0] : 0;
        out = static_cast<NumericValue<kInteger>>(value);
        return true;
    }
    if (record.type == VariableKind::Float) {
        const double value = record.element_count > 0 ? record.floats[0] : 0.0;
        if constexpr (kInteger) {
            out = TruncateToInteger(value);
        } else {
            out = value;
        }
        return true;
    }
    out = 0; // a variable not declared yet reads as 0
    return record.type == VariableKind::Undeclared;
}

// One operator in the integer or real arithmetic of the general form.
template <NumericCode kCode, bool kInteger>
NumericValue<kInteger> Apply(NumericValue<kInteger> left, NumericValue<kInteger> right) {
    constexpr NumericValue<kInteger> kOne = 1;
    constexpr NumericValue<kInteger> kZero = 0;
    if constexpr (kCode == NumericCode::Add) {
        if constexpr (kInteger) {
            return WrappingAdd(left, right);
        } else {
            return left + right;
        }
    } else if constexpr (kCode == NumericCode::Subtract) {
        if constexpr (kInteger) {
            return WrappingSubtract(left, right);
        } else {
            return left - right;
        }
    } else if constexpr (kCode == NumericCode::Multiply) {
        if constexpr (kInteger) {
            return WrappingMultiply(left, right);
        } else {
            return left * right;
        }
    } else if constexpr (kCode == NumericCode::Divide) {
        if constexpr (kInteger) {
            return IntegerDivide(left, right);
        } else {
            return right == 0.0 ? 0.0 : left / right;
        }
    } else if constexpr (kCode == NumericCode::Remainder || kCode == NumericCode::BitAnd ||
                         kCode == NumericCode::BitOr || kCode == NumericCode::BitXor) {
        if constexpr (!kInteger) {
            return left; // in real arithmetic these leave the left value as it is
        } else if constexpr (kCode == NumericCode::Remainder) {
            return IntegerRemainder(left, right);
        } else if constexpr (kCode == NumericCode::BitAnd) {
            return left & right;
        } else if constexpr (kCode == NumericCode::BitOr) {
            return left | right;
        } else {
            return left ^ right;
        }
    } else if constexpr (kCode == NumericCode::LogicalAnd) {
        return left != kZero && right != kZero ? kOne : kZero;
    } else if constexpr (kCode == NumericCode::LogicalOr) {
        return left != kZero || right != kZero ? kOne : kZero;
    } else if constexpr (kCode == NumericCode::Equal) {
        return left == right ? kOne : kZero;
    } else if constexpr (kCode == NumericCode::NotEqual) {
        return left != right ? kOne : kZero;
    } else if constexpr (kCode == NumericCode::Greater) {
        return left > right ? kOne : kZero;
    } else if constexpr (kCode == NumericCode::Less) {
        return left < right ? kOne : kZero;
    } else if constexpr (kCode == NumericCode::GreaterEqual) {
        return left >= right ? kOne : kZero;
    } else {
        static_assert(kCode == NumericCode::LessEqual);
        return left <= right ? kOne : kZero;
    }
}

// An operator whose right operand is the op's constant: integer division and remainder of a
// small left operand use the constant's reciprocal.
template <NumericCode kCode, bool kInteger>
[[gnu::always_inline]] inline NumericValue<kInteger> ApplyConstant(NumericValue<kInteger> left,
                                                                   const NumericOp& op) {
    if constexpr (kInteger && (kCode == NumericCode::Divide || kCode == NumericCode::Remainder)) {
        if (op.reciprocal != 0 && (static_cast<uint64_t>(left) >> 31) == 0) {
            const auto n = static_cast<uint32_t>(left);
            if constexpr (kCode == NumericCode::Divide) {
                return QuotientByReciprocal(n, op.reciprocal);
            } else {
                return RemainderByReciprocal(n, static_cast<uint32_t>(op.integer), op.reciprocal);
            }
        }
    }
    return Apply<kCode, kInteger>(left, ConstantOf<kInteger>(op));
}

// A number in one arithmetic as the general form converts it: integers become reals as they
// are, reals become integers truncated.
template <bool kInteger>
[[gnu::always_inline]] inline NumericValue<kInteger> FromInteger(int64_t value) {
    return static_cast<NumericValue<kInteger>>(value);
}

template <bool kInteger>
[[gnu::always_inline]] inline NumericValue<kInteger> FromReal(double value) {
    if constexpr (kInteger) {
        return TruncateToInteger(value);
    } else {
        return value;
    }
}

// Element `op.integer` of system number `op.variable`, as the general form reads it. The
// values scripts read inside their loops (the loop counter, the call values and the values
// handed back) come straight from the running thread; the others through the engine.
template <bool kInteger>
[[gnu::always_inline]] inline NumericValue<kInteger> SystemNumber(Engine& engine,
                                                                  const NumericOp& op) {
    const ScriptContext* context = engine.scripts.run.context;
    if (context != nullptr) {
        switch (op.variable) {
        case 48: { // the innermost loop's counter
            const int32_t depth = context->loop_depth;
            return FromInteger<kInteger>(
                depth > 0 ? context->loop_stack[static_cast<std::size_t>(depth - 1)].counter : 0);
        }
        case 50: // parameters: integers, reals
        case 51:
        case 54:   // values handed back: integers, reals
        case 55: { // (a frame not made yet holds zeros)
            const CallFrame* frame =
                context->call_frames[static_cast<std::size_t>(context->call_depth)].get();
            const auto slot = static_cast<uint64_t>(op.integer) - 1;
            if (frame == nullptr || slot >= static_cast<uint64_t>(kCallValueCount)) {
                return 0;
            }
            const CallValues& values = op.variable <= 51 ? frame->parameters : frame->return_values;
            if (op.variable == 50 || op.variable == 54) {
                return FromInteger<kInteger>(values.integers[slot]);
            }
            return FromReal<kInteger>(values.reals[slot]);
        }
        default:
            break;
        }
    }
    int64_t integer = 0;
    double real = 0.0;
    ReadSystemElement(engine, op.variable, op.integer, integer, real);
    if constexpr (kInteger) {
        return integer;
    } else {
        return real;
    }
}

// The first operand of a form: a constant, a script variable or a system element.
template <bool kInteger>
[[gnu::always_inline]] inline bool LoadFirst(Engine& engine, VariableView variables,
                                             const NumericOp& op, NumericValue<kInteger>& out) {
    if (op.from == OperandFrom::Variable) {
        return LoadNumber<kInteger>(variables, op.variable, out);
    }
    if (op.from == OperandFrom::Constant) {
        out = ConstantOf<kInteger>(op);
        return true;
    }
    out = SystemNumber<kInteger>(engine, op);
    return true;
}

// One operation after the first push. The top of the stack is kept in `top`; `below[1..]`
// hold the entries under it. False when a variable is not a number.
template <bool kInteger>
[[gnu::always_inline]] inline bool Step(Engine& engine, VariableView records, const NumericOp* op,
                                        NumericValue<kInteger>& top, NumericValue<kInteger>* below,
                                        int32_t& depth) {
    using Value = NumericValue<kInteger>;
    Value right = 0;
    switch (op->step) {
    case StepOf(NumericCode::Push, OperandFrom::Constant):
        below[depth++] = top;
        top = ConstantOf<kInteger>(*op);
        break;
    case StepOf(NumericCode::Push, OperandFrom::Variable):
        if (!LoadNumber<kInteger>(records, op->variable, right)) {
            return false;
        }
        below[depth++] = top;
        top = right;
        break;
    case StepOf(NumericCode::Push, OperandFrom::SystemElement):
        below[depth++] = top;
        top = SystemNumber<kInteger>(engine, *op);
        break;
    case StepOf(NumericCode::Negate, OperandFrom::Stack):
        if constexpr (kInteger) {
            top = static_cast<int64_t>(0 - static_cast<uint64_t>(top));
        } else {
            top = -top;
        }
        break;
#define VX_NUMERIC_BINARY(code)                                                                    \
    case StepOf(code, OperandFrom::Stack):                                                         \
        top = Apply<code, kInteger>(below[--depth], top);                                          \
        break;                                                                                     \
    case StepOf(code, OperandFrom::Constant):                                                      \
        top = ApplyConstant<code, kInteger>(top, *op);                                             \
        break;                                                                                     \
    case StepOf(code, OperandFrom::Variable):                                                      \
        if (!LoadNumber<kInteger>(records, op->variable, right)) {                                 \
            return false;                                                                          \
        }                                                                                          \
        top = Apply<code, kInteger>(top, right);                                                   \
        break;                                                                                     \
    case StepOf(code, OperandFrom::SystemElement):                                                 \
        top = Apply<code, kInteger>(top, SystemNumber<kInteger>(engine, *op));                     \
        break;
        VX_NUMERIC_BINARY(NumericCode::Add)
        VX_NUMERIC_BINARY(NumericCode::Subtract)
        VX_NUMERIC_BINARY(NumericCode::Multiply)
        VX_NUMERIC_BINARY(NumericCode::Divide)
        VX_NUMERIC_BINARY(NumericCode::Remainder)
        VX_NUMERIC_BINARY(NumericCode::BitAnd)
        VX_NUMERIC_BINARY(NumericCode::BitOr)
        VX_NUMERIC_BINARY(NumericCode::BitXor)
        VX_NUMERIC_BINARY(NumericCode::LogicalAnd)
        VX_NUMERIC_BINARY(NumericCode::LogicalOr)
        VX_NUMERIC_BINARY(NumericCode::Equal)
        VX_NUMERIC_BINARY(NumericCode::NotEqual)
        VX_NUMERIC_BINARY(NumericCode::Greater)
        VX_NUMERIC_BINARY(NumericCode::Less)
        VX_NUMERIC_BINARY(NumericCode::GreaterEqual)
        VX_NUMERIC_BINARY(NumericCode::LessEqual)
#undef VX_NUMERIC_BINARY
    default:
        __builtin_unreachable(); // the decoder builds no other step
    }
    return true;
}

// Runs a numeric form with the arithmetic of the general form's integer or real mode. False
// when a variable is not a number; nothing has changed then.
template <bool kInteger>
[[gnu::noinline]] bool RunNumeric(Engine& engine, VariableView records, const NumericOp* op,
                                  const NumericOp* end, NumericValue<kInteger>& result) {
    std::array<NumericValue<kInteger>, kNumericStackEntries + 1> below;
    NumericValue<kInteger> top = 0;
    // A numeric form always starts with a push.
    if (!LoadFirst<kInteger>(engine, records, *op, top)) {
        return false;
    }
    int32_t depth = 1;
    for (++op; op != end; ++op) {
        if (!Step<kInteger>(engine, records, op, top, below.data(), depth)) {
            return false;
        }
    }
    // The result is the bottom entry: `top` itself, or the first entry pushed under it.
    result = depth <= 1 ? top : below[1];
    return true;
}

// A form of two operations (`j & 1`, `k == 0`, `j % 3`), the most common after a single
// operand, without the call and the loop.
template <bool kInteger>
[[gnu::always_inline]] inline bool RunPair(Engine& engine, VariableView records,
                                           const NumericOp* op, NumericValue<kInteger>& result) {
    std::array<NumericValue<kInteger>, 2> below;
    NumericValue<kInteger> top = 0;
    if (!LoadFirst<kInteger>(engine, records, *op, top)) {
        return false;
    }
    int32_t depth = 1;
    if (!Step<kInteger>(engine, records, op + 1, top, below.data(), depth)) {
        return false;
    }
    result = depth <= 1 ? top : below[1];
    return true;
}

// Leaves the evaluator's state as the general form leaves it where it can be seen: the
// variable reference record holds the expression's last variable. (The stack and text slots
// are scratch space of the evaluator; nothing reads them after an evaluation.)
inline void Finish(ExpressionState& state, const DecodedExpression& expression) {
    VariableReference& reference = state.reference;
    reference.whole_variable = false;
    if (expression.last_variable != 0) {
        reference.number = expression.last_variable;
        if (expression.last_index_count == 0) {
            reference.element = 0;
            reference.index_count = 0;
        } else {
            reference.element = expression.last_element;
            reference.index_count = 1;
            reference.indices[0] = expression.last_element;
        }
    }
}

// Runs the numeric form in integer or real arithmetic; false when there is none or it cannot
// run now (the general form must run then). One operation, the most common case, needs no
// loop.
template <bool kInteger>
[[gnu::always_inline]] inline bool Evaluate(Engine& engine, const DecodedProgram& program,
                                            const DecodedExpression& expression,
                                            NumericValue<kInteger>& result) {
    const ExpressionState& state = engine.expression;
    if (expression.numeric_count == 0 || state.assignment_target || state.label_mode) {
        return false;
    }
    const std::vector<VariableRecord>& records = engine.variables.records;
    const VariableView view{records.data(), records.size()};
    const NumericOp& first = program.numeric[expression.first_numeric];
    if (expression.numeric_count == 1) {
        return LoadFirst<kInteger>(engine, view, first, result);
    }
    if (expression.numeric_count == 2) {
        return RunPair<kInteger>(engine, view, &first, result);
    }
    return RunNumeric<kInteger>(engine, view, &first, &first + expression.numeric_count, result);
}

// The numeric form with the integer or real request of an evaluation kind. False when the
// expression has none or it cannot be used now (a variable holds text or has no slot, label
// mode, an assignment target): nothing has changed then and the caller evaluates as usual.
[[gnu::always_inline]] inline bool TryInteger(Engine& engine, const DecodedProgram& program,
                                              const DecodedExpression& expression, uint8_t kind,
                                              int64_t& out) {
    ExpressionState& state = engine.expression;
    if (IntegerModeOf(kind) == EvalMode::Integer) {
        if (!Evaluate<true>(engine, program, expression, out)) {
            return false;
        }
        Finish(state, expression);
        return true;
    }
    double real = 0.0;
    if (!Evaluate<false>(engine, program, expression, real)) {
        return false;
    }
    out = TruncateToInteger(real);
    Finish(state, expression);
    return true;
}

[[gnu::always_inline]] inline bool TryFloat(Engine& engine, const DecodedProgram& program,
                                            const DecodedExpression& expression, uint8_t kind,
                                            double& out) {
    ExpressionState& state = engine.expression;
    if (RealModeOf(kind) == EvalMode::Integer) {
        int64_t integer = 0;
        if (!Evaluate<true>(engine, program, expression, integer)) {
            return false;
        }
        out = static_cast<double>(integer);
        Finish(state, expression);
        return true;
    }
    if (!Evaluate<false>(engine, program, expression, out)) {
        return false;
    }
    Finish(state, expression);
    return true;
}

} // namespace vx::numeric_form
