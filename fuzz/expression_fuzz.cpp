// Fuzzes the expression evaluator: any byte code gives a value or a reported error, within
// the stack, text slot and text length limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"

namespace {

struct Fixture {
    Fixture() {
        host.desktop.quiet = true;
        vx::CreateVariables(engine.variables, 1003);
        const uint32_t sizes[] = {3, 4};
        (void)vx::DeclareVariable(engine, 1000, vx::VariableKind::Integer, sizes,
                                  vx::InitialValue::OfInteger(7));
        (void)vx::DeclareVariable(engine, 1001, vx::VariableKind::Float, {},
                                  vx::InitialValue::OfReal(2.5));
        (void)vx::DeclareVariable(engine, 1002, vx::VariableKind::Text, sizes,
                                  vx::InitialValue::OfText("abc"));
    }
    vx::platform::headless::HeadlessPlatform host;
    vx::Engine engine{host.platform};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Fixture* fixture = new Fixture;
    vx::Engine& engine = fixture->engine;
    if (size < 2) {
        return 0;
    }
    // The first byte picks the request and flags, the rest is the expression.
    const uint8_t control = data[0];
    const std::span<const uint8_t> expression(data + 1, size - 1);
    engine.expression.assignment_target = (control & 0x10) != 0;
    vx::SetLabelMode(engine.expression, (control & 0x20) != 0);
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
    engine.expression.assignment_target = false;
    vx::SetLabelMode(engine.expression, false);
    // A fatal report only stops the engine; keep evaluating later inputs.
    engine.state.halt = false;
    engine.errors.dialog_shown = true;
    return 0;
}
