// MATH and PLACEMENT_CALC over the arithmetic of math_functions.
#include "script/math_commands.h"

#include <cmath>

#include "core/engine.h"
#include "script/arguments.h"
#include "script/expression.h"
#include "script/math_functions.h"

namespace vx {

namespace {

// Implements MATH and PLACEMENT_CALC as instruction handlers that fetch their command's arguments
// and report failure through HandlerResult. MATH turns the set of given selector arguments into
// one operation and evaluates X and Y with the arithmetic that operation needs. It then stores an
// integer or floating-point result into the target element. PLACEMENT_CALC reads two number arrays
// element by element, computes four results and writes them into elements 31 to 34 of the second
// array. A missing target, operation or array ends either command without storing and without an
// error.
constexpr uint8_t kMathCode = 46;
constexpr uint8_t kPlacementCode = 47;
constexpr int32_t kMathTarget = 0;
constexpr int32_t kMathX = 1;
constexpr int32_t kMathY = 2;
constexpr int32_t kMathText = 3;
// Argument ids 4 to 21 select MATH's operation; each gives one bit of the mask passed to
// PickMathOperation.
constexpr int32_t kFirstSelector = 4;
constexpr int32_t kLastSelector = 21;
// Passed in place of an operand's own kind when floating-point arithmetic is forced.
constexpr uint8_t kRealKind = 2;

uint32_t GivenSelectors(const CommandArgs& args) {
    uint32_t given = 0;
    for (int32_t id = kFirstSelector; id <= kLastSelector; ++id) {
        if (args.Given(id)) {
            // Bit positions are the ids themselves, so ids 4 and 7 give 0x90; bits 0 to 3 stay
            // clear.
            given |= 1u << static_cast<uint32_t>(id);
        }
    }
    return given;
}

// An operand in floating point, with the request of its own evaluation kind or, when
// `force_real` is set, in floating-point arithmetic whatever its kind. A missing operand
// is 0.
bool RealOperand(Engine& engine, int32_t id, double& out, bool force_real = false) {
    out = 0.0;
    if (!engine.args.Given(id)) {
        return true;
    }
    const ArgumentSlot& slot = engine.args.Of(id);
    return EvaluateFloat(engine, force_real ? kRealKind : slot.kind, slot.raw, out);
}

bool IntegerOperand(Engine& engine, int32_t id, int64_t& out) {
    out = 0;
    if (!engine.args.Given(id)) {
        return true;
    }
    const ArgumentSlot& slot = engine.args.Of(id);
    return EvaluateInteger(engine, slot.kind, slot.raw, out);
}

HandlerResult Stored(Status status) {
    // Any status other than Ok makes the handler fail.
    return status == Status::Ok ? HandlerResult::Continue : HandlerResult::Failed;
}

// An element of PLACEMENT_CALC's inputs, read as an expression reads it: outside the
// variable, or of a text or undeclared variable, it is 0.
double ReadNumber(Engine& engine, uint32_t number, int64_t index) {
    // System variables below kFirstScriptVariable are read through their own readers; any kind
    // other than integer or float reads as 0.
    if (number < kFirstScriptVariable) {
        switch (SystemVariableKind(number)) {
        case VariableKind::Float:
            return ReadSystemFloat(engine, number, index);
        case VariableKind::Integer:
            return static_cast<double>(ReadSystemInteger(engine, number, index));
        default:
            return 0.0;
        }
    }
    const VariableRecord* record = FindVariable(engine.variables, number);
    // An out-of-range index, including a negative one, reads as 0 rather than failing.
    if (record == nullptr || index < 0 || index >= record->element_count) {
        return 0.0;
    }
    const auto at = static_cast<std::size_t>(index);
    switch (record->type) {
    case VariableKind::Integer:
        return static_cast<double>(record->integers[at]);
    case VariableKind::Float:
        return record->floats[at];
    default:
        return 0.0;
    }
}

} // namespace

HandlerResult CmdMath(Engine& engine) {
    if (FetchArguments(engine, kMathCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    const std::optional<MathOperation> operation = PickMathOperation(GivenSelectors(args));
    // No operation or no target ends the command with nothing stored.
    if (!operation || !args.Given(kMathTarget)) {
        return HandlerResult::Continue;
    }
    const uint32_t target = args.Of(kMathTarget).variable;
    const int64_t element = args.Of(kMathTarget).element;
    switch (*operation) {
    case MathOperation::RandomInteger: {
        int64_t x = 0;
        int64_t y = 0;
        if (!IntegerOperand(engine, kMathX, x) || !IntegerOperand(engine, kMathY, y)) {
            return HandlerResult::Failed;
        }
        const uint32_t r = engine.random.twister();
        // The random word is drawn only after both bounds evaluate successfully, and it is passed
        // with them as evaluated.
        return Stored(StoreInteger(engine, target, element, RandomIntegerInRange(r, x, y)));
    }
    case MathOperation::TextCrc32: {
        // Without a text operand the checksum is that of the empty text, 0.
        const std::string_view text = args.Given(kMathText) ? args.Of(kMathText).Text() : "";
        return Stored(StoreInteger(engine, target, element, int64_t{Crc32OfText(text)}));
    }
    case MathOperation::Absolute: {
        // An integer operand is taken in integer arithmetic; any other in floating point
        // (its own arithmetic), so that abs(-2.5) is 2.5 rather than nothing at all.
        double x = 0.0;
        // Kind 1 is evaluated as an integer and then widened, so the stored absolute value is
        // always a float.
        if (args.Given(kMathX) && args.Of(kMathX).kind == 1) {
            int64_t integer = 0;
            if (!IntegerOperand(engine, kMathX, integer)) {
                return HandlerResult::Failed;
            }
            x = static_cast<double>(integer);
        } else if (!RealOperand(engine, kMathX, x)) {
            return HandlerResult::Failed;
        }
        return Stored(StoreFloat(engine, target, element, std::fabs(x)));
    }
    default:
        break;
    }
    // Only X of sine and cosine is forced to floating point, so an angle such as 1/2 is not cut to
    // 0 by integer division; Y keeps its own kind.
    const bool force_real =
        *operation == MathOperation::Sine || *operation == MathOperation::Cosine;
    double x = 0.0;
    double y = 0.0;
    if (!RealOperand(engine, kMathX, x, force_real) || !RealOperand(engine, kMathY, y)) {
        return HandlerResult::Failed;
    }
    return Stored(StoreFloat(engine, target, element, ApplyMathFunction(*operation, x, y)));
}

HandlerResult CmdPlacementCalc(Engine& engine) {
    if (FetchArguments(engine, kPlacementCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    if (!args.Given(0) || !args.Given(1)) {
        return HandlerResult::Continue;
    }
    const uint32_t integers = args.Of(0).variable;
    const uint32_t floats = args.Of(1).variable;
    PlacementInputs in;
    for (std::size_t i = 0; i < in.i.size(); ++i) {
        in.i[i] = ReadNumber(engine, integers, static_cast<int64_t>(i));
    }
    for (std::size_t i = 0; i < in.f.size(); ++i) {
        in.f[i] = ReadNumber(engine, floats, static_cast<int64_t>(i));
    }
    const std::array<double, 4> results = ComputePlacement(in);
    const VariableRecord* record = FindVariable(engine.variables, floats);
    // Results are computed even when they are not stored; a system variable or an undeclared array
    // receives nothing.
    if (floats < kFirstScriptVariable || record == nullptr) {
        return HandlerResult::Continue; // only script arrays receive the results
    }
    bool failed = false;
    for (std::size_t k = 0; k < results.size(); ++k) {
        // Results go to elements 31 to 34, each only if the array is long enough, so an array of
        // 33 elements gets the first two.
        const auto index = static_cast<int64_t>(31 + k);
        if (record->element_count > index &&
            StoreFloat(engine, floats, index, results[k]) != Status::Ok) {
            failed = true; // reported; the next results are still written
        }
    }
    return failed ? HandlerResult::Failed : HandlerResult::Continue;
}

} // namespace vx
