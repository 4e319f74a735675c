// Fuzzes loading a script body: any bytes are read, checked, bound and pre-resolved, or
// refused with a reported error; every argument of an accepted body is then evaluated.
#include <cstddef>
#include <cstdint>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"
#include "script/arguments.h"
#include "script/command_catalog.h"
#include "script/command_table.h"
#include "script/script_loader.h"

namespace {

// Built once: a quiet host, the error dialog flag already set, the default command definitions and
// table, 1010 variables and three labels for bodies to bind against.
struct Fixture {
    Fixture() {
        host.desktop.quiet = true;
        engine.errors.dialog_shown = true;
        engine.scripts.definitions = vx::DefaultCommandDefinitions();
        vx::InstallCommandTable(engine.scripts.command_table);
        vx::CreateVariables(engine.variables, 1010);
        engine.scripts.labels = vx::BuildLabelTable(
            {{"START", 0, 0, 0, 0, 0}, {"LOOP", 0, 1, 0, 1, 0}, {"SUB", 0, 2, 0, 0, 1}});
    }
    vx::platform::headless::HeadlessPlatform host;
    // The host is declared before the engine, so it is constructed first and host.platform exists
    // when the engine takes it.
    vx::Engine engine{host.platform};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Allocated once and never deleted, so the engine lasts across every input and is not torn
    // down at process exit.
    static Fixture* fixture = new Fixture;
    vx::Engine& engine = fixture->engine;
    vx::CompiledScript script;
    if (vx::BindScriptBody(engine, 0, {data, size}, script) == vx::Status::Ok) {
        vx::ScriptContext context;
        context.script = &script;
        // The run context points at a local object, so it is cleared before that object goes out
        // of scope.
        engine.scripts.run.context = &context;
        // At most 256 instructions are evaluated. executing is set first so argument fetching sees
        // which instruction it serves.
        for (uint32_t i = 0; i < script.body.instructions.size() && i < 256; ++i) {
            engine.scripts.run.executing = i;
            (void)vx::FetchArguments(engine, script.body.instructions[i].code);
        }
        engine.scripts.run.context = nullptr;
    }
    // The engine is shared between inputs, so a halt raised by this body is cleared before the
    // next input.
    engine.state.halt = false;
    return 0;
}
