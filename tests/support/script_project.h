// Builds small compiled script projects (vxbin/*.vbn) for engine tests, with the compiler's
// own writers: script bodies instruction by instruction, labels, variables and error texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/compiled_files.h"
#include "support/expression_bytes.h"
#include "support/game_folder.h"
#include "support/temp_folder.h"

namespace vx::test {

// One argument record: an expression, or a jump target kept in the length field.
struct Arg {
    uint8_t id = 0;
    std::vector<uint8_t> expression;
    uint8_t kind = 1;
    uint8_t assign_operator = 0;
    bool is_jump = false;
    uint32_t target = 0;
};

inline Arg ExprArg(uint8_t id, const Expr& expr, uint8_t kind = 1, uint8_t op = 0) {
    return Arg{id, expr.bytes, kind, op, false, 0};
}
inline Arg JumpArg(uint8_t id, uint32_t target) {
    return Arg{id, {}, 0, 0, true, target};
}

class BodyBuilder {
public:
    // Appends an instruction and returns its index. Its source line is 10 × (index + 1).
    uint32_t Add(uint8_t code, std::vector<Arg> args = {});
    // Sets the jump target of record `record` of an instruction already added.
    void SetJump(uint32_t instruction, std::size_t record, uint32_t target);
    uint32_t Next() const { return static_cast<uint32_t>(m_instructions.size()); }
    ScriptBody Build() const;

private:
    struct Pending {
        uint8_t code;
        std::vector<Arg> args;
    };
    std::vector<Pending> m_instructions;
};

struct Label {
    std::string name;
    uint32_t instruction = 0;
    uint16_t script = 0;
    uint8_t if_depth = 0;
    uint8_t loop_depth = 0;
};

struct ScriptProject {
    std::vector<std::string> names; // by script number
    std::vector<ScriptBody> bodies; // by script number; a missing body is not written
    std::vector<bool> skip_body;    // true: leave that body's file out
    std::vector<Label> labels;
    std::vector<VariableDeclaration> declarations;
    uint32_t highest_variable = 1100;
    std::vector<ErrorTextEntry> error_texts;
};

// Writes every file of the project into `folder`/`prefix`vxbin (not vxcfg.vbn).
void WriteScriptProject(const TempFolder& folder, const ScriptProject& project,
                        const std::string& prefix = "");

// A project whose SYSTEM_START waits one frame in an endless loop: the smallest game.
ScriptProject IdleProject();

// vxcfg.vbn and the idle project: a game that starts and runs until it is closed.
void WriteIdleGame(const TempFolder& folder, const EngineConfig& config);

} // namespace vx::test
