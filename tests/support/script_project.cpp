// Small compiled script projects for engine tests.
#include "support/script_project.h"

#include "script/command_catalog.h"

namespace vx::test {

// Indices start at 0 and match the order of the calls, so the returned value can serve as a jump
// target or be passed to SetJump later.
uint32_t BodyBuilder::Add(uint8_t code, std::vector<Arg> args) {
    m_instructions.push_back({code, std::move(args)});
    return static_cast<uint32_t>(m_instructions.size() - 1);
}

void BodyBuilder::SetJump(uint32_t instruction, std::size_t record, uint32_t target) {
    // at() throws std::out_of_range for an unknown instruction or record index.
    Arg& arg = m_instructions.at(instruction).args.at(record);
    arg.is_jump = true;
    arg.target = target;
}

ScriptBody BodyBuilder::Build() const {
    ScriptBody body;
    for (std::size_t i = 0; i < m_instructions.size(); ++i) {
        const Pending& pending = m_instructions[i];
        body.instructions.push_back({pending.code, static_cast<uint8_t>(pending.args.size())});
        // first_argument records where this instruction's records start in arguments. For example,
        // two instructions with 2 and 1 arguments give {0, 2}.
        body.first_argument.push_back(static_cast<uint32_t>(body.arguments.size()));
        for (const Arg& arg : pending.args) {
            ArgumentRecord record;
            record.id = arg.id;
            record.evaluation_kind = arg.kind;
            record.assign_operator = arg.assign_operator;
            // A jump record keeps its target instruction in length, with offset 0, and adds no
            // expression bytes.
            if (arg.is_jump) {
                record.length = arg.target;
                record.offset = 0;
            } else {
                record.length = static_cast<uint32_t>(arg.expression.size());
                // The expression bytes of all records are packed end to end, and offset is where
                // this record's bytes begin. For example, records of 3 and 5 bytes get offsets 0
                // and 3.
                record.offset = static_cast<uint32_t>(body.expressions.size());
                body.expressions.insert(body.expressions.end(), arg.expression.begin(),
                                        arg.expression.end());
            }
            body.arguments.push_back(record);
        }
        body.lines.push_back(static_cast<uint32_t>(10 * (i + 1)));
    }
    return body;
}

void WriteScriptProject(const TempFolder& folder, const ScriptProject& project,
                        const std::string& prefix) {
    folder.Write(prefix + "vxbin/vxe.vbn", WriteErrorTexts(project.error_texts));
    folder.Write(prefix + "vxbin/vxc.vbn", WriteCommandDefinitions(DefaultCommandDefinitions()));
    ScriptHeader header;
    header.highest_variable = project.highest_variable;
    header.script_value_count = 7;
    folder.Write(prefix + "vxbin/vxt.vbn", WriteScriptHeader(header));
    std::vector<ScriptListEntry> list;
    for (std::size_t i = 0; i < project.names.size(); ++i) {
        // Each entry pairs the script number with its name and a third value of the number plus
        // 100; for example, script 2 gets 102.
        list.push_back(
            {static_cast<uint32_t>(i), project.names[i], static_cast<uint32_t>(i + 100)});
    }
    folder.Write(prefix + "vxbin/vxt_list.vbn", WriteScriptList(list));
    folder.Write(prefix + "vxbin/vxv.vbn", WriteVariableDeclarations(project.declarations));
    std::vector<LabelEntry> labels;
    for (const Label& label : project.labels) {
        LabelEntry entry;
        entry.name = label.name;
        entry.instruction_index = label.instruction;
        entry.script_number = label.script;
        entry.if_depth = label.if_depth;
        entry.loop_depth = label.loop_depth;
        labels.push_back(entry);
    }
    folder.Write(prefix + "vxbin/vxl.vbn", WriteLabelTable(BuildLabelTable(labels)));
    for (std::size_t i = 0; i < project.bodies.size(); ++i) {
        // When skip_body is shorter than bodies, every body past its end is written.
        if (i < project.skip_body.size() && project.skip_body[i]) {
            continue;
        }
        folder.Write(prefix + "vxbin/" + ScriptBodyFileName(static_cast<uint32_t>(i)),
                     WriteScriptBody(project.bodies[i]));
    }
}

ScriptProject IdleProject() {
    BodyBuilder body;
    const uint32_t top =
        body.Add(static_cast<uint8_t>(CommandCode::Wait), {ExprArg(0, Expr().Int(1))});
    body.Add(static_cast<uint8_t>(CommandCode::Goto), {ExprArg(0, Expr().Text("SYSTEM_START"), 3)});
    ScriptProject project;
    project.names = {"main.txt"};
    project.bodies = {body.Build()};
    // The label targets instruction top of script 0, with if and loop depth 0.
    project.labels = {{"SYSTEM_START", top, 0, 0, 0}};
    return project;
}

void WriteIdleGame(const TempFolder& folder, const EngineConfig& config) {
    // The config file is written first, then the idle project's vxbin files, with no prefix.
    WriteEngineConfig(folder, config);
    WriteScriptProject(folder, IdleProject());
}

} // namespace vx::test
