// An in-process headless engine with a compiled script project loaded, for interpreter tests.
#pragma once

#include <cstdint>
#include <string>

#include "core/engine.h"
#include "core/startup.h"
#include "platform/headless/headless_platform.h"
#include "script/command_catalog.h"
#include "script/interpreter.h"
#include "script/script_loader.h"
#include "support/script_project.h"

namespace vx::test {

inline uint8_t Code(CommandCode code) {
    return static_cast<uint8_t>(code);
}

// A plain integer variable declared at start-up.
inline VariableDeclaration IntegerVariable(uint16_t number, std::vector<uint32_t> sizes = {},
                                           int64_t value = 0) {
    VariableDeclaration declaration;
    // TempVariable-style declarations share this shape: TextVariable differs only in type 3 and an
    // initial text expression instead of an integer value.
    declaration.scope = 1;
    declaration.variable_number = number;
    declaration.type = 1;
    // Empty sizes leave dimensions empty; otherwise each entry is one dimension's size.
    declaration.dimensions = std::move(sizes);
    declaration.integer_value = value;
    return declaration;
}

inline VariableDeclaration TextVariable(uint16_t number, std::vector<uint32_t> sizes = {}) {
    VariableDeclaration declaration;
    declaration.scope = 1;
    declaration.variable_number = number;
    declaration.type = 3;
    declaration.dimensions = std::move(sizes);
    // The start value is given as expression bytes for an empty text, not as a plain string.
    declaration.text_expression = Expr().Text("").bytes;
    return declaration;
}

// LET variable[index] op= value.
inline uint32_t AddLet(BodyBuilder& body, uint16_t variable, int64_t index, const Expr& value,
                       uint8_t op = 0, uint8_t kind = 1) {
    // Record 0 holds the target variable[index] together with the operator, and record 1 holds the
    // value expression with its own kind.
    return body.Add(
        Code(CommandCode::Let),
        {ExprArg(0, Expr().Open(variable).Int(index).Close(), 1, op), ExprArg(1, value, kind)});
}

// A label "END" that waits for ever: WAIT 1 frame, GOTO END.
inline void AddIdleEnd(BodyBuilder& body, ScriptProject& project, uint16_t script,
                       const std::string& label = "END") {
    const uint32_t at = body.Add(Code(CommandCode::Wait), {ExprArg(0, Expr().Int(1))});
    body.Add(Code(CommandCode::Goto), {ExprArg(0, Expr().Text(label), 3)});
    // The label points at the WAIT, so the GOTO jumps back to it and the script waits one frame
    // per pass indefinitely.
    project.labels.push_back({label, at, script, 0, 0});
}

class ScriptRun {
public:
    // Members are built in declaration order (folder, host, engine), so host.platform exists
    // before engine is constructed from it.
    explicit ScriptRun(const ScriptProject& project) : engine(host.platform) {
        host.desktop.quiet = true;
        // Order matters: the files must exist before the paths are set and the tables, script tree
        // and loader run, in that sequence.
        WriteScriptProject(folder, project);
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
        InitEngineTables(engine);
        BuildScriptTree(engine);
        // The loader's status is stored rather than asserted, so tests can check a failing load.
        load_status = LoadScriptSystem(engine);
    }

    // Runs `count` script passes as the frame step does.
    void Passes(int32_t count) {
        // A halted engine ends the loop early, so fewer passes than count may run. pass_counter
        // rises before each pass.
        for (int32_t i = 0; i < count && !engine.state.halt; ++i) {
            ++engine.state.pass_counter;
            RunScriptPass(engine);
        }
    }

    int64_t Integer(uint32_t number, int64_t index = 0) {
        // at() throws for an unknown variable number or an index past the record's values.
        const VariableRecord& record = engine.variables.records.at(number);
        return record.integers.at(static_cast<std::size_t>(index));
    }
    double Real(uint32_t number, int64_t index = 0) {
        return engine.variables.records.at(number).floats.at(static_cast<std::size_t>(index));
    }
    std::string Text(uint32_t number, int64_t index = 0) {
        return engine.variables.records.at(number).texts.at(static_cast<std::size_t>(index));
    }
    // This dereferences main_node, so it needs a script system that has been loaded.
    ScriptContext& Main() { return ContextOf(*engine.scripts.main_node); }

    TempFolder folder;
    platform::headless::HeadlessPlatform host;
    Engine engine;
    Status load_status = Status::NotFound;
};

} // namespace vx::test
