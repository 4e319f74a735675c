// Loading the script system.
#include "script/script_loader.h"

#include "core/engine.h"
#include "script/command_catalog.h"
#include "script/command_table.h"
#include "script/control_commands.h"
#include "script/expression.h"
#include "script/variable_commands.h"
#include "storage/file_loader.h"

namespace vx {

namespace {

// Turns the compiled start-up files into the engine's script tables and binds script bodies when
// they are first needed. LoadScriptSystem runs a fixed list of steps, each loading one file,
// reading it with its reader and storing the result in engine.scripts, then starts the main thread
// at SYSTEM_START. Bodies are loaded by EnsureScriptLoaded on first use; BindScriptBody
// pre-resolves constant GOTO and GOSUB labels, decodes expressions, picks each instruction's
// handler and declares the script's variables. A reader fault becomes a fatal report naming the
// file.
constexpr const char* kErrorTextFile = "vxbin\\vxe.vbn";
constexpr const char* kCommandFile = "vxbin\\vxc.vbn";
constexpr const char* kHeaderFile = "vxbin\\vxt.vbn";
constexpr const char* kListFile = "vxbin\\vxt_list.vbn";
constexpr const char* kVariableFile = "vxbin\\vxv.vbn";
constexpr const char* kLabelFile = "vxbin\\vxl.vbn";
constexpr std::string_view kStartLabel = "SYSTEM_START";
constexpr int64_t kMainPriority = 100;
// A resolved GOTO stores its label index plus this mark in the record's length field; the mask
// bounds the indices that can be stored, so label 5 becomes kResolvedGotoMark + 5.
constexpr uint32_t kResolvedGotoMark = 0x10000000u;
constexpr uint32_t kResolvedGotoMask = 0x0FFFFFFFu;

// Every reader failure becomes a fatal report carrying the file name and the reader's detail, and
// the step returns Damaged.
Status ReportFault(Engine& engine, const CompiledFileFault& fault, std::string_view file) {
    ReportErrorPlain(engine, fault.code, Severity::Fatal, {std::string(file)}, fault.detail);
    return Status::Damaged;
}

// Loads a start-up file; a missing or unreadable one is reported by the file loader.
Status LoadStartupFile(Engine& engine, const char* name, LoadedFile& file) {
    return LoadFile(engine, name, file, LoaderReport::Report);
}

Status LoadErrorTexts(Engine& engine) {
    LoadedFile file;
    if (Status status = LoadStartupFile(engine, kErrorTextFile, file); status != Status::Ok) {
        return status;
    }
    std::vector<ErrorTextEntry> entries;
    CompiledFileFault fault;
    if (!ReadErrorTexts(file.bytes, entries, fault)) {
        return ReportFault(engine, fault, kErrorTextFile);
    }
    // Entries are moved, not copied, into the number and text pairs that SetErrorTexts takes.
    std::vector<std::pair<uint32_t, std::string>> texts;
    texts.reserve(entries.size());
    for (ErrorTextEntry& entry : entries) {
        texts.emplace_back(entry.number, std::move(entry.text));
    }
    SetErrorTexts(engine.errors, std::move(texts));
    return Status::Ok;
}

Status LoadCommands(Engine& engine) {
    LoadedFile file;
    if (Status status = LoadStartupFile(engine, kCommandFile, file); status != Status::Ok) {
        return status;
    }
    CompiledFileFault fault;
    if (!ReadCommandDefinitions(file.bytes, engine.scripts.definitions, fault)) {
        return ReportFault(engine, fault, kCommandFile);
    }
    // The command table is installed only after the definitions were read without fault.
    InstallCommandTable(engine.scripts.command_table);
    return Status::Ok;
}

Status LoadHeader(Engine& engine) {
    LoadedFile file;
    if (Status status = LoadStartupFile(engine, kHeaderFile, file); status != Status::Ok) {
        return status;
    }
    CompiledFileFault fault;
    if (!ReadScriptHeader(file.bytes, engine.scripts.header, fault)) {
        return ReportFault(engine, fault, kHeaderFile);
    }
    // Variable slots are created up to the header's highest variable here, before LoadVariables
    // declares any of them.
    CreateVariables(engine.variables, engine.scripts.header.highest_variable);
    return Status::Ok;
}

Status LoadList(Engine& engine) {
    LoadedFile file;
    if (Status status = LoadStartupFile(engine, kListFile, file); status != Status::Ok) {
        return status;
    }
    ScriptSystem& scripts = engine.scripts;
    CompiledFileFault fault;
    if (!ReadScriptList(file.bytes, scripts.list, fault)) {
        return ReportFault(engine, fault, kListFile);
    }
    // names is indexed by script number and has one entry per list entry, so every number must be
    // below the list size; scripts gets one empty slot per script for EnsureScriptLoaded to fill.
    scripts.names.assign(scripts.list.size(), std::string());
    for (const ScriptListEntry& entry : scripts.list) {
        scripts.names[entry.script_number] = entry.name; // numbers are checked by the reader
    }
    scripts.scripts.clear();
    scripts.scripts.resize(scripts.list.size());
    scripts.list_loaded = true;
    // From here on, error reports can ask CurrentScriptLocation where the running thread is.
    engine.errors.location_source = CurrentScriptLocation;
    return Status::Ok;
}

// Declares one variable from its record; text initial values are compiled expressions.
Status ApplyDeclaration(Engine& engine, const VariableDeclaration& declaration) {
    InitialValue initial = InitialValue::OfInteger(declaration.integer_value);
    initial.real = declaration.float_value;
    // The text buffer lives on this frame and initial.text points into it, so the view stays valid
    // until DeclareVariable returns.
    char text[kTextBufferBytes];
    // The text expression is evaluated before the type is checked; if evaluation fails, the
    // declaration fails with NotFound.
    if (declaration.type == static_cast<uint8_t>(VariableKind::Text)) {
        uint32_t length = 0;
        if (!EvaluateTextPlain(engine, declaration.text_expression, text, length)) {
            return Status::NotFound;
        }
        initial.text = std::string_view(text, length);
    }
    const auto type = static_cast<VariableKind>(declaration.type);
    if (type != VariableKind::Integer && type != VariableKind::Float &&
        type != VariableKind::Text) {
        return Status::Ok; // a record of unknown type declares nothing
    }
    return DeclareVariable(engine, declaration.variable_number, type, declaration.dimensions,
                           initial);
}

Status ApplyDeclarations(Engine& engine, VariableScope scope, uint32_t script_number) {
    // Records of another scope are skipped, and script-scope records also need a matching script
    // number; the first failing declaration stops the loop and its status is returned.
    for (const VariableDeclaration& declaration : engine.scripts.declarations) {
        if (declaration.scope != static_cast<uint8_t>(scope) ||
            (scope == VariableScope::Script && declaration.script_number != script_number)) {
            continue;
        }
        if (Status status = ApplyDeclaration(engine, declaration); status != Status::Ok) {
            return status;
        }
    }
    return Status::Ok;
}

Status LoadVariables(Engine& engine) {
    LoadedFile file;
    if (Status status = LoadStartupFile(engine, kVariableFile, file); status != Status::Ok) {
        return status;
    }
    CompiledFileFault fault;
    if (!ReadVariableDeclarations(file.bytes, engine.scripts.header.highest_variable,
                                  engine.scripts.declarations, fault)) {
        return ReportFault(engine, fault, kVariableFile);
    }
    // Only global declarations are applied now; script-scope ones wait for BindScriptBody of their
    // script.
    return ApplyDeclarations(engine, VariableScope::Global, 0);
}

Status LoadLabels(Engine& engine) {
    LoadedFile file;
    const Status status = LoadFile(engine, kLabelFile, file, LoaderReport::Silent);
    if (status == Status::NotFound) {
        // The loader stays quiet for this file; start-up must not fail without a word.
        ReportErrorPlain(engine, ErrorCode::FileMissing, Severity::Fatal, {kLabelFile},
                         "the label table vxbin/vxl.vbn is missing");
        return status;
    }
    // Any failing status other than NotFound is returned unchanged.
    if (status != Status::Ok) {
        return status;
    }
    CompiledFileFault fault;
    if (!ReadLabelTable(file.bytes, engine.scripts.labels, fault)) {
        return ReportFault(engine, fault, kLabelFile);
    }
    return Status::Ok;
}

// Sets a context to a label: instruction, depths and, when needed, the label's script.
Status StartMainContext(Engine& engine) {
    ScriptSystem& scripts = engine.scripts;
    // Fails before the tree is built when SYSTEM_START is not a label.
    const int32_t index = FindLabel(engine, kStartLabel);
    if (index < 0) {
        ReportErrorPlain(engine, ErrorCode::LabelNotFound, Severity::Fatal,
                         {std::string(kStartLabel)}, "no label SYSTEM_START");
        return Status::NotFound;
    }
    const LabelEntry& label = scripts.labels.labels[static_cast<std::size_t>(index)];
    // The tree is built only if no main node exists yet, so an existing SYSTEM thread is reused.
    if (scripts.main_node == nullptr) {
        BuildScriptTree(engine);
    }
    ScriptContext& context = ContextOf(*scripts.main_node);
    CompiledScript* script = EnsureScriptLoaded(engine, label.script_number);
    if (script == nullptr) {
        return Status::NotFound;
    }
    BindContextToScript(context, script, label.script_number);
    context.instruction_pointer = label.instruction_index;
    // The IF and LOOP depths come from the label, so the nesting recorded for its position holds
    // from the first instruction.
    context.if_depth = static_cast<int8_t>(label.if_depth);
    context.loop_depth = static_cast<int8_t>(label.loop_depth);
    return Status::Ok;
}

// Constant label names of GOTO and GOSUB are looked up once here; a name built from a
// variable is looked up each time the instruction runs.
void PreResolveLabels(Engine& engine, ScriptBody& body) {
    ExpressionState& state = engine.expression;
    char name[kTextBufferBytes];
    for (std::size_t i = 0; i < body.instructions.size(); ++i) {
        const uint8_t code = body.instructions[i].code;
        if (code != static_cast<uint8_t>(CommandCode::Goto) &&
            code != static_cast<uint8_t>(CommandCode::Gosub)) {
            continue;
        }
        // first_argument[i] is the index of instruction i's first record in body.arguments.
        const uint32_t first = body.first_argument[i];
        for (uint32_t a = 0; a < body.instructions[i].argument_count; ++a) {
            ArgumentRecord& record = body.arguments[first + a];
            const bool is_goto = code == static_cast<uint8_t>(CommandCode::Goto);
            if (is_goto && a > 0) {
                break; // GOTO names its label in the first record
            }
            // For GOSUB only the record with id 0 names the label; its evaluation_kind and
            // assign_operator are cleared before evaluation, even when the label then cannot be
            // resolved.
            if (!is_goto) {
                if (record.id != 0) {
                    continue;
                }
                record.evaluation_kind = 0;
                record.assign_operator = 0;
            }
            uint32_t length = 0;
            // Label mode is on only around this evaluation; variable_used then tells whether the
            // name depended on a variable, and such names are left for run time.
            SetLabelMode(state, true);
            const bool ok =
                EvaluateTextPlain(engine, ExpressionOf(body.expressions, record), name, length);
            const bool used_variable = state.variable_used;
            SetLabelMode(state, false);
            if (!ok || used_variable) {
                continue;
            }
            const int32_t label = FindLabel(engine, std::string_view(name, length));
            // Unknown names are left unresolved here without a report.
            if (label < 0) {
                continue;
            }
            if (is_goto) {
                // A GOTO label index above the mask is left unresolved.
                if (static_cast<uint32_t>(label) <= kResolvedGotoMask) {
                    record.length = static_cast<uint32_t>(label) + kResolvedGotoMark;
                }
            } else if (label <= 0xFFFF) {
                record.evaluation_kind = static_cast<uint8_t>(label);
                record.assign_operator = static_cast<uint8_t>(label >> 8);
            }
        }
    }
}

} // namespace

void BuildScriptTree(Engine& engine) {
    ScriptSystem& scripts = engine.scripts;
    // The root also carries a context, since every node has one; the empty-named node is added
    // with the flag true, then SYSTEM with false, both at kMainPriority.
    scripts.tree_root.payload = std::make_unique<ScriptContext>();
    NamedNode& base = AddChildNode(scripts.tree_root, "", true, kMainPriority);
    base.payload = std::make_unique<ScriptContext>();
    NamedNode& main = AddChildNode(scripts.tree_root, "SYSTEM", false, kMainPriority);
    auto context = std::make_unique<ScriptContext>();
    context->is_main = true;
    main.payload = std::move(context);
    // main_node points into the tree, which owns the node.
    scripts.main_node = &main;
}

Status LoadScriptSystem(Engine& engine) {
    using Step = Status (*)(Engine&);
    // The order is needed: the header sizes the variable slots before declarations are applied,
    // and the list and labels must exist before the main context starts; loaded is set only if
    // every step returns Ok.
    constexpr Step kSteps[] = {LoadErrorTexts, LoadCommands, LoadHeader,      LoadList,
                               LoadVariables,  LoadLabels,   StartMainContext};
    for (const Step step : kSteps) {
        if (Status status = step(engine); status != Status::Ok) {
            return status;
        }
    }
    engine.scripts.loaded = true;
    return Status::Ok;
}

CompiledScript* EnsureScriptLoaded(Engine& engine, uint32_t script_number) {
    ScriptSystem& scripts = engine.scripts;
    // An out-of-range number is reported on every call, since no slot exists to remember it.
    if (script_number >= scripts.scripts.size()) {
        ReportError(engine, ErrorCode::ScriptNumberOutOfRange, Severity::Fatal, {},
                    "script " + std::to_string(script_number) + " is not in the script list");
        return nullptr;
    }
    std::unique_ptr<CompiledScript>& slot = scripts.scripts[script_number];
    // A slot already made answers at once: the script if usable, otherwise null without a new
    // report.
    if (slot) {
        return slot->usable ? slot.get() : nullptr;
    }
    // The slot is made before loading, so a body that fails stays in the table with usable false
    // and later calls return null silently.
    slot = std::make_unique<CompiledScript>();
    CompiledScript& script = *slot;
    const std::string name = "vxbin\\" + ScriptBodyFileName(script_number);
    LoadedFile file;
    const Status status = LoadFile(engine, name, file, LoaderReport::Silent);
    if (status == Status::NotFound) {
        // The loader does not report a missing body; a jump into it must not run anything.
        ReportError(engine, ErrorCode::FileMissing, Severity::Fatal, {name},
                    "script body " + name + " is missing");
        return nullptr;
    }
    // Other failing statuses return null without a report here.
    if (status != Status::Ok) {
        return nullptr;
    }
    if (BindScriptBody(engine, script_number, file.bytes, script) != Status::Ok) {
        return nullptr;
    }
    return &script;
}

namespace {

// The commands that run most often have faster handlers for their common forms, chosen once
// here. Only the table's own handlers are replaced.
CommandHandler SpecialisedHandler(const Engine& engine, const BoundInstruction& bound) {
    if (bound.handler == CmdLet) {
        return LetHandlerFor(bound);
    }
    if (bound.handler == CmdIf) {
        return ConditionHandlerFor(CommandCode::If, bound);
    }
    if (bound.handler == CmdElse) {
        return ConditionHandlerFor(CommandCode::Else, bound);
    }
    if (bound.handler == CmdGosub) {
        return CallHandlerFor(engine, CommandCode::Gosub, bound);
    }
    if (bound.handler == CmdReturn) {
        return CallHandlerFor(engine, CommandCode::Return, bound);
    }
    return bound.handler;
}

} // namespace

Status BindScriptBody(Engine& engine, uint32_t script_number, std::span<const uint8_t> file,
                      CompiledScript& script) {
    const std::string name = "vxbin\\" + ScriptBodyFileName(script_number);
    CompiledFileFault fault;
    if (!ReadScriptBody(file, script.body, fault) || !CheckScriptBody(script.body, fault)) {
        return ReportFault(engine, fault, name);
    }
    const ScriptSystem& scripts = engine.scripts;
    // Labels are pre-resolved before expressions are decoded, so the decoded program is built from
    // the rewritten records.
    PreResolveLabels(engine, script.body);
    DecodeScriptExpressions(script.body, script.decoded);
    const ScriptBody& body = script.body;
    script.bound.resize(body.instructions.size());
    for (std::size_t i = 0; i < body.instructions.size(); ++i) {
        const Instruction& instruction = body.instructions[i];
        BoundInstruction& bound = script.bound[i];
        // Codes at or past kCommandTableSize get UnboundHandler instead of reading past the table.
        bound.handler = instruction.code < kCommandTableSize
                            ? scripts.command_table[instruction.code]
                            : UnboundHandler();
        // records and decoded point into body.arguments and decoded.records; those vectors must
        // not grow or move after binding.
        bound.records = body.arguments.data() + body.first_argument[i];
        bound.decoded = script.decoded.records.data() + body.first_argument[i];
        bound.argument_count = instruction.argument_count;
        bound.handler = SpecialisedHandler(engine, bound);
    }
    // A failing local declaration leaves usable false, so later EnsureScriptLoaded calls for this
    // script return null.
    if (ApplyDeclarations(engine, VariableScope::Script, script_number) != Status::Ok) {
        return Status::NotFound;
    }
    script.usable = true;
    return Status::Ok;
}

int32_t FindLabel(const Engine& engine, std::string_view name) {
    return FindLabel(engine.scripts.labels, name);
}

void BindContextToScript(ScriptContext& context, CompiledScript* script, uint16_t number) {
    context.script = script;
    context.script_number = number;
}

bool CurrentScriptLocation(const Engine& engine, SjisText& script, int32_t& line) {
    const ScriptSystem& scripts = engine.scripts;
    const ScriptContext* context = scripts.run.context;
    // No location exists before the list is loaded or while no thread runs.
    if (!scripts.list_loaded || context == nullptr) {
        return false;
    }
    // An out-of-range script number gives an empty name; the line falls back to 1 when the context
    // has no script or executing lies past its line table.
    script = SjisText(context->script_number < scripts.names.size()
                          ? scripts.names[context->script_number]
                          : std::string());
    line = 1;
    if (context->script != nullptr && scripts.run.executing < context->script->body.lines.size()) {
        line = static_cast<int32_t>(context->script->body.lines[scripts.run.executing]);
    }
    return true;
}

} // namespace vx
