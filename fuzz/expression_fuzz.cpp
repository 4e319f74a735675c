// Fuzzes the expression evaluator: any byte code gives a value or a reported error, within
// the stack, text slot and text length limits; the decoded forms (general and numeric) give
// the same outcome as the byte code: the same value, error and variable reference.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"
#include "script/decoded_expression.h"

namespace {

// Checks that evaluating an expression from byte code and from its decoded form agree. The entry
// point first evaluates the input directly and checks the stack and text-slot bounds, then
// evaluates it twice more through Run, once per form, and Same compares the two Outcomes. Fixture
// holds one engine shared by every input, with variables 1000 to 1002 declared, so Run clears the
// error code, halt flag and variable reference before each evaluation. Outcome records success,
// the last error code, the integer, real and text results and the reference the evaluation left.
struct Fixture {
    Fixture() {
        host.desktop.quiet = true;
        vx::CreateVariables(engine.variables, 1003);
        // The integer and text arrays are 3 by 4, so index expressions can land inside or outside
        // them; the float variable is a scalar.
        const uint32_t sizes[] = {3, 4};
        (void)vx::DeclareVariable(engine, 1000, vx::VariableKind::Integer, sizes,
                                  vx::InitialValue::OfInteger(7));
        (void)vx::DeclareVariable(engine, 1001, vx::VariableKind::Float, {},
                                  vx::InitialValue::OfReal(2.5));
        (void)vx::DeclareVariable(engine, 1002, vx::VariableKind::Text, sizes,
                                  vx::InitialValue::OfText("abc"));
    }
    // Declared before engine, which is built from host.platform, so the members must stay in this
    // order.
    vx::platform::headless::HeadlessPlatform host;
    vx::Engine engine{host.platform};
};

struct Outcome {
    bool ok = false;
    uint32_t error = 0;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
    vx::VariableReference reference;
};

template <typename Evaluate>
Outcome Run(vx::Engine& engine, Evaluate evaluate) {
    engine.expression.reference = vx::VariableReference{};
    engine.expression.reference.number = 1; // not a number an expression can name
    engine.errors.last_code = 0;
    engine.state.halt = false;
    // Static, so every call shares one buffer; only the first length bytes are kept.
    static char text[vx::kTextBufferBytes];
    uint32_t length = 0;
    Outcome outcome;
    // The text is copied only on success, by length rather than up to a terminator.
    outcome.ok = evaluate(outcome.integer, outcome.real, text, length);
    outcome.error = engine.errors.last_code;
    if (outcome.ok) {
        outcome.text.assign(text, length);
    }
    outcome.reference = engine.expression.reference;
    return outcome;
}

bool Same(const Outcome& a, const Outcome& b) {
    if (a.ok != b.ok || a.error != b.error) {
        return false;
    }
    if (!a.ok) {
        return true; // after a failure the results are not defined
    }
    // NaN matches NaN here although NaN != NaN, and 0.0 and -0.0 count as different because their
    // signs are compared.
    const bool reals = (std::isnan(a.real) && std::isnan(b.real)) ||
                       (a.real == b.real && std::signbit(a.real) == std::signbit(b.real));
    const vx::VariableReference& x = a.reference;
    const vx::VariableReference& y = b.reference;
    bool indices = true;
    // Only the first index_count entries of x are compared, capped at kMaxIndices; index_count
    // itself is compared below, so a longer y fails there.
    for (int32_t i = 0; i < x.index_count && i < vx::kMaxIndices; ++i) {
        indices = indices &&
                  x.indices[static_cast<std::size_t>(i)] == y.indices[static_cast<std::size_t>(i)];
    }
    return a.integer == b.integer && reals && a.text == b.text && x.number == y.number &&
           x.element == y.element && x.index_count == y.index_count &&
           x.whole_variable == y.whole_variable && indices;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Never deleted, so the engine and its variables persist across inputs and nothing is torn
    // down at exit.
    static Fixture* fixture = new Fixture;
    vx::Engine& engine = fixture->engine;
    // A single byte would leave no expression after the control byte.
    if (size < 2) {
        return 0;
    }
    // The first byte picks the request and flags, the rest is the expression.
    const uint8_t control = data[0];
    const std::span<const uint8_t> expression(data + 1, size - 1);
    engine.expression.assignment_target = (control & 0x10) != 0;
    vx::SetLabelMode(engine.expression, (control & 0x20) != 0);
    // Low four bits give the kind, 0x10 the assignment target, 0x20 label mode and the top two
    // bits the request: 0 integer, 1 float, 2 or 3 text. For example, 0x95 asks for text with
    // assignment target set and kind 5.
    const uint8_t kind = static_cast<uint8_t>(control & 0x0F);
    static char text[vx::kTextBufferBytes];
    uint32_t length = 0;
    int64_t integer = 0;
    double real = 0.0;
    switch (control >> 6) {
    case 0:
        (void)vx::EvaluateInteger(engine, kind, expression, integer);
        break;
    case 1:
        (void)vx::EvaluateFloat(engine, kind, expression, real);
        break;
    default:
        // A terminator past length, or a length above kMaxTextBytes, fails the check.
        if (vx::EvaluateText(engine, kind, expression, text, length) &&
            (length > vx::kMaxTextBytes || std::strlen(text) > length)) {
            std::abort();
        }
        break;
    }
    if (engine.expression.top > vx::kStackEntries ||
        engine.expression.next_slot > vx::kTextSlots + 1) {
        std::abort();
    }
    // The same expression decoded, as a bound script runs it.
    vx::DecodedProgram program;
    program.expressions = expression;
    const vx::DecodedExpression decoded = vx::DecodeExpression(expression, 0, program);
    const int request = control >> 6;
    // The byte code is evaluated again, not reused from the call above, so both forms start from
    // the same state set by Run.
    const Outcome by_code = Run(engine, [&](int64_t& i, double& r, char* t, uint32_t& n) {
        return request == 0   ? vx::EvaluateInteger(engine, kind, expression, i)
               : request == 1 ? vx::EvaluateFloat(engine, kind, expression, r)
                              : vx::EvaluateText(engine, kind, expression, t, n);
    });
    const Outcome by_decoding = Run(engine, [&](int64_t& i, double& r, char* t, uint32_t& n) {
        return request == 0 ? vx::EvaluateDecodedInteger(engine, program, decoded, kind, i)
               : request == 1
                   ? vx::EvaluateDecodedFloat(engine, program, decoded, kind, r)
                   : vx::EvaluateDecodedText(engine, program, decoded, kind, false, t, n);
    });
    if (!Same(by_code, by_decoding)) {
        std::abort();
    }
    // The flags came from this input's control byte; clearing them keeps them from reaching the
    // next input on the shared engine.
    engine.expression.assignment_target = false;
    vx::SetLabelMode(engine.expression, false);
    // A fatal report only stops the engine; keep evaluating later inputs.
    engine.state.halt = false;
    engine.errors.dialog_shown = true;
    return 0;
}
