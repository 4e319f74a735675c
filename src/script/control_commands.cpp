// Control commands.
#include "script/control_commands.h"

#include "core/engine.h"
#include "layers/message_text.h"
#include "script/arguments.h"
#include "script/command_catalog.h"
#include "script/interpreter.h"
#include "script/numeric_form.h"
#include "script/script_loader.h"

namespace vx {

namespace {

// A GOTO argument record whose length field has any of these top four bits set already holds a
// label index in its low 28 bits, so CmdGoto jumps without evaluating a name. For example, a
// length of 0xF0000005 jumps to label 5.
constexpr uint32_t kResolvedGotoBits = 0xF0000000u;
constexpr uint32_t kResolvedGotoMask = 0x0FFFFFFFu;

// Every handler here goes through this, so each assumes the interpreter has a current context set
// before it runs.
ScriptContext& Context(Engine& engine) {
    return *engine.scripts.run.context;
}

// Gives an empty name for a code beyond the loaded command definitions, so building an error
// message never indexes past the table.
std::string CommandName(const Engine& engine, CommandCode code) {
    const auto& commands = engine.scripts.definitions.commands;
    const auto index = static_cast<std::size_t>(code);
    return index < commands.size() ? commands[index].name : std::string();
}

// Reports the fatal error with both command names as parameters and returns Failed, so a handler
// can return its result directly.
HandlerResult BlockError(Engine& engine, CommandCode command, CommandCode opening) {
    ReportError(engine, ErrorCode::BlockWithoutOpening, Severity::Fatal,
                {CommandName(engine, command), CommandName(engine, opening)},
                CommandName(engine, command) + " without its " + CommandName(engine, opening));
    return HandlerResult::Failed;
}

// The nesting checks call this before anything is pushed, so a refused IF, LOOP or GOSUB leaves
// the stacks as they were.
HandlerResult NestingError(Engine& engine, CommandCode command) {
    ReportError(engine, ErrorCode::NestingTooDeep, Severity::Fatal,
                {CommandName(engine, command), int64_t{kMaxNesting}},
                CommandName(engine, command) + " would nest 64 levels deep");
    return HandlerResult::Failed;
}

// The condition of IF and ELSE: their first argument record.
bool Condition(Engine& engine, int64_t& value) {
    // The record is read as an integer, and callers treat only 0 as false.
    return EvaluateArgumentInteger(engine, 0, value);
}

HandlerResult LabelMissing(Engine& engine, std::string_view name) {
    ReportError(engine, ErrorCode::LabelNotFound, Severity::Fatal, {std::string(name)},
                "label " + std::string(name) + " does not exist");
    return HandlerResult::Failed;
}

// Any status from JumpToLabel other than Ok becomes Failed.
HandlerResult Jump(Engine& engine, int32_t label) {
    return JumpToLabel(engine, Context(engine), label) == Status::Ok ? HandlerResult::Continue
                                                                     : HandlerResult::Failed;
}

// Stores the values a GOSUB or RETURN gave: ten integers, ten reals (raw expressions) and
// ten texts, from the argument ids starting at the three bases. Every number takes each kind
// that was given for it (the compiler numbers each kind on its own, so `gosub @x 1, 2.5, "s"`
// gives integer 1, real 1 and text 1) and is marked given when any kind was; kinds not
// given are cleared.
Status StoreCallValues(Engine& engine, CallValues& values, int32_t integer_base, int32_t real_base,
                       int32_t text_base) {
    // Everything is cleared first, so a slot keeps only what this call gives and nothing left by
    // an earlier call.
    values.integers.fill(0);
    values.reals.fill(0.0);
    values.given.fill(0);
    for (std::string& text : values.texts) {
        text.clear();
    }
    // Only the arguments given are visited (a call usually gives two or three of the thirty).
    const CommandArgs& args = engine.args;
    // Positions are counted from 1 up to and including args.count.
    for (int32_t position = 1; position <= args.count; ++position) {
        const ArgumentSlot& argument = args.positions[static_cast<std::size_t>(position)];
        const int32_t id = argument.id;
        // For example, if id 3 appears at positions 1 and 4, position_of_id[3] is 4, so position 1
        // is skipped and the value at 4 is stored.
        if (!args.Given(id) || args.position_of_id[static_cast<std::size_t>(id)] != position) {
            continue; // an id given twice counts once, at its last position
        }
        // With GOSUB's bases 1, 11 and 21, id 13 lands in reals[2] and id 21 in texts[0]. Ids
        // outside all three ranges are ignored, such as GOSUB's label id 0.
        if (id >= integer_base && id < integer_base + kCallValueCount) {
            const auto at = static_cast<std::size_t>(id - integer_base);
            values.integers[at] = argument.integer;
            values.given[at] = 1;
        } else if (id >= real_base && id < real_base + kCallValueCount) {
            const auto at = static_cast<std::size_t>(id - real_base);
            // Reals come as raw expression bytes and are evaluated only here. On failure the slots
            // stored so far stay written and the rest stay cleared.
            if (!EvaluateFloat(engine, argument.kind, argument.raw, values.reals[at])) {
                return Status::NotFound;
            }
            values.given[at] = 1;
        } else if (id >= text_base && id < text_base + kCallValueCount) {
            const auto at = static_cast<std::size_t>(id - text_base);
            values.texts[at].assign(argument.Text());
            values.given[at] = 1;
        }
    }
    return Status::Ok;
}

// IF_BREAK and IF_REPEAT: the IF level n levels out, or 0 when the command does nothing.
// Returns -1 after the error.
int32_t IfLevelsOut(Engine& engine, CommandCode command) {
    if (FetchArguments(engine, static_cast<uint8_t>(command)) != Status::Ok) {
        return -1;
    }
    // The level count defaults to 1, the innermost IF.
    const int64_t levels = engine.args.IntegerOr(0, 1);
    if (levels <= 0) {
        return 0;
    }
    // The target is a 1-based IF level. With if_depth 3, one level out gives 3 and three levels
    // out give 1. Four levels out gives 0, which has no opening IF and is reported.
    const int64_t target = Context(engine).if_depth - levels + 1;
    if (target <= 0) {
        BlockError(engine, command, CommandCode::If);
        return -1;
    }
    return static_cast<int32_t>(target);
}

int32_t LoopLevelsOut(Engine& engine, CommandCode command) {
    if (FetchArguments(engine, static_cast<uint8_t>(command)) != Status::Ok) {
        return -1;
    }
    const int64_t levels = engine.args.IntegerOr(0, 1);
    if (levels <= 0) {
        return 0;
    }
    // Works like IfLevelsOut but on the loop stack. With loop_depth 2 and a count of 2 the target
    // is 1, and a count of 3 gives 0 and an error.
    const int64_t target = Context(engine).loop_depth - levels + 1;
    if (target <= 0) {
        BlockError(engine, command, CommandCode::Loop);
        return -1;
    }
    return static_cast<int32_t>(target);
}

} // namespace

HandlerResult CmdElse(Engine& engine) {
    ScriptContext& context = Context(engine);
    // ELSE needs an open IF, because a false branch falls back on the innermost IF's end_target.
    if (context.if_depth <= 0) {
        return BlockError(engine, CommandCode::Else, CommandCode::If);
    }
    // A plain ELSE has no condition record and simply carries on into its branch.
    if (engine.scripts.run.instruction->argument_count == 0) {
        return HandlerResult::Continue;
    }
    int64_t condition = 0;
    if (!Condition(engine, condition)) {
        return HandlerResult::Failed;
    }
    if (condition == 0) {
        // Record 1 is a jump record holding the next branch's instruction index. A value of 0
        // means there is no further branch, so control goes to the IF's end.
        const uint32_t next = CurrentRecord(engine, 1).length;
        context.instruction_pointer =
            next != 0 ? next
                      : context.if_stack[static_cast<std::size_t>(context.if_depth - 1)].end_target;
    }
    return HandlerResult::Continue;
}

HandlerResult CmdQuit(Engine& engine) {
    if (FetchArguments(engine, static_cast<uint8_t>(CommandCode::Quit)) != Status::Ok) {
        return HandlerResult::Failed;
    }
    if (engine.args.Given(0)) {
        // Only the low byte counts, so 256 leaves restart off and 257 turns it on.
        engine.state.restart_on_exit = (engine.args.Of(0).integer & 0xFF) != 0;
    }
    // The handler still returns Continue; the halt flag is the only thing this sets to stop the
    // engine.
    engine.state.halt = true;
    return HandlerResult::Continue;
}

HandlerResult CmdGoto(Engine& engine) {
    const ArgumentRecord record = CurrentRecord(engine, 0);
    if ((record.length & kResolvedGotoBits) != 0) {
        return Jump(engine, static_cast<int32_t>(record.length & kResolvedGotoMask));
    }
    // The label name is evaluated into a fixed buffer of kTextBufferBytes, and `length` gives its
    // used part, since the name is not zero-terminated here.
    char name[kTextBufferBytes];
    uint32_t length = 0;
    if (!EvaluateArgumentText(engine, 0, name, length)) {
        return HandlerResult::Failed;
    }
    const int32_t label = FindLabel(engine, std::string_view(name, length));
    if (label < 0) {
        return LabelMissing(engine, std::string_view(name, length));
    }
    return Jump(engine, label);
}

namespace {

// Records where the call returns to and jumps to the label: the common end of both GOSUBs.
HandlerResult EnterCall(Engine& engine, ScriptContext& context, int32_t label) {
    const InterpreterState& run = engine.scripts.run;
    CallFrame& caller = context.Frame(context.call_depth);
    // The return point is the instruction after the GOSUB, and the return script lets RETURN come
    // back across scripts.
    caller.return_point = run.executing + 1;
    caller.return_script = context.script_number;
    caller.caller_line = run.executing < context.script->body.lines.size()
                             ? context.script->body.lines[run.executing]
                             : 0;
    // Depths are saved as bytes; nesting stays below kMaxNesting.
    caller.if_depth_at_call = static_cast<uint8_t>(context.if_depth);
    caller.loop_depth_at_call = static_cast<uint8_t>(context.loop_depth);
    // The depth is raised before the jump and lowered again if the jump fails, so a failed GOSUB
    // leaves call_depth unchanged. The frame's return fields stay written.
    ++context.call_depth;
    if (Jump(engine, label) != HandlerResult::Continue) {
        --context.call_depth;
        return HandlerResult::Failed;
    }
    return HandlerResult::Continue;
}

} // namespace

HandlerResult CmdGosub(Engine& engine) {
    ScriptContext& context = Context(engine);
    // The check comes before fetching, so a too-deep GOSUB evaluates none of its values.
    if (context.call_depth + 1 >= kMaxNesting) {
        return NestingError(engine, CommandCode::Gosub);
    }
    if (FetchArgumentsPlainText(engine, static_cast<uint8_t>(CommandCode::Gosub)) != Status::Ok) {
        return HandlerResult::Failed;
    }
    // Parameters go into the frame at the new depth, which EnterCall is about to enter. GOSUB's
    // value ids start at 1, because id 0 is the label.
    CallFrame& callee = context.Frame(context.call_depth + 1);
    if (StoreCallValues(engine, callee.parameters, 1, 11, 21) != Status::Ok) {
        return HandlerResult::Failed;
    }
    int32_t label = -1;
    if (engine.args.Given(0)) {
        const ArgumentSlot& name = engine.args.Of(0);
        // A label resolved at bind time is packed into two bytes, kind as the low byte and
        // assign_operator as the high byte. For example, 5 and 1 give label 261. A packed 0 means
        // it was not resolved, so the name is looked up; label 0 itself is therefore always found
        // by name.
        const int32_t resolved = name.kind | (name.assign_operator << 8);
        label = resolved != 0 ? resolved : FindLabel(engine, name.Text());
        if (label < 0) {
            return LabelMissing(engine, name.Text());
        }
    } else {
        return LabelMissing(engine, "");
    }
    return EnterCall(engine, context, label);
}

HandlerResult CmdIf(Engine& engine) {
    ScriptContext& context = Context(engine);
    if (context.if_depth + 1 >= kMaxNesting) {
        return NestingError(engine, CommandCode::If);
    }
    // Records 1 and 2 are jump records: the next ELSE branch and the block's end.
    const ArgumentRecord next = CurrentRecord(engine, 1);
    const ArgumentRecord end = CurrentRecord(engine, 2);
    // The level is pushed before the condition is evaluated. Its if_index serves IF_REPEAT,
    // end_target serves ELSE, the branch end and IF_BREAK, and loop_depth lets IF_BREAK and
    // IF_REPEAT drop loops opened inside the block.
    IfLevel& level = context.if_stack[static_cast<std::size_t>(context.if_depth)];
    level.if_index = engine.scripts.run.executing;
    level.end_target = end.length;
    level.loop_depth = static_cast<uint8_t>(context.loop_depth);
    ++context.if_depth;
    int64_t condition = 0;
    if (!Condition(engine, condition)) {
        return HandlerResult::Failed;
    }
    if (condition == 0) {
        // When there is no ELSE branch (next is 0), a false condition goes straight to the end
        // target.
        context.instruction_pointer = next.length != 0 ? next.length : end.length;
    }
    return HandlerResult::Continue;
}

namespace {

// The numeric condition of a bound IF or ELSE; false when the numeric form cannot run now.
[[gnu::always_inline]] inline bool
NumericCondition(Engine& engine, const BoundInstruction& instruction, int64_t& value) {
    // Evaluates the condition through the decoded numeric form of record 0 without fetching. This
    // can refuse at run time, so callers keep the general handler as a fallback.
    return numeric_form::TryInteger(engine, engine.scripts.run.script->decoded,
                                    instruction.decoded[0], instruction.records[0].evaluation_kind,
                                    value);
}

// IF with a numeric condition and its two jump records.
HandlerResult IfNumber(Engine& engine) {
    ScriptContext& context = Context(engine);
    const BoundInstruction& instruction = *engine.scripts.run.instruction;
    // The depth is checked before the numeric attempt, and the level is pushed only after it
    // succeeds, so falling back to CmdIf never pushes the same IF twice.
    if (context.if_depth + 1 >= kMaxNesting) {
        return NestingError(engine, CommandCode::If);
    }
    int64_t condition = 0;
    if (!NumericCondition(engine, instruction, condition)) {
        return CmdIf(engine);
    }
    const uint32_t next = instruction.records[1].length;
    const uint32_t end = instruction.records[2].length;
    IfLevel& level = context.if_stack[static_cast<std::size_t>(context.if_depth)];
    level.if_index = engine.scripts.run.executing;
    level.end_target = end;
    level.loop_depth = static_cast<uint8_t>(context.loop_depth);
    ++context.if_depth;
    if (condition == 0) {
        context.instruction_pointer = next != 0 ? next : end;
    }
    return HandlerResult::Continue;
}

// ELSE IF with a numeric condition and its jump record.
HandlerResult ElseNumber(Engine& engine) {
    ScriptContext& context = Context(engine);
    const BoundInstruction& instruction = *engine.scripts.run.instruction;
    int64_t condition = 0;
    // With no open IF, CmdElse reports the error. When the numeric form refuses, CmdElse evaluates
    // the condition the general way.
    if (context.if_depth <= 0 || !NumericCondition(engine, instruction, condition)) {
        return CmdElse(engine);
    }
    if (condition == 0) {
        const uint32_t next = instruction.records[1].length;
        context.instruction_pointer =
            next != 0 ? next
                      : context.if_stack[static_cast<std::size_t>(context.if_depth - 1)].end_target;
    }
    return HandlerResult::Continue;
}

} // namespace

namespace {

// The numbers a GOSUB or RETURN gives, evaluated before anything changes.
struct CallNumbers {
    // Each array is indexed by slot 0..9. Slots that were not given stay zero, as StoreCallValues
    // leaves them.
    std::array<int64_t, kCallValueCount> integers{};
    std::array<double, kCallValueCount> reals{};
    std::array<uint8_t, kCallValueCount> given{};
};

// Where the value of argument id `id` goes: slot 0..9 of the integers or the reals from
// `base`, or -1.
int32_t CallSlotOf(int32_t id, int32_t base) {
    // For example, id 13 with base 11 gives slot 2, while id 21 with base 11 gives -1 because the
    // range ends before base + kCallValueCount.
    return id >= base && id < base + kCallValueCount ? id - base : -1;
}

// The call values of a bound GOSUB or RETURN whose values are all numbers with a numeric form
// (CallHandlerFor made sure of that), evaluated in the order and with the results of fetching
// them: the integers (and GOSUB's label, a literal) in position order, then the reals. False
// when a numeric form cannot run now; the general handler then runs, and evaluates them all
// again in the same order.
bool EvaluateCallNumbers(Engine& engine, const BoundInstruction& instruction, int32_t integer_base,
                         int32_t real_base, CallNumbers& out) {
    ExpressionState& state = engine.expression;
    // Fetching behaves differently while an assignment target or label mode is active, so the
    // general handler takes over.
    if (state.assignment_target || state.label_mode) {
        return false;
    }
    const DecodedProgram& program = engine.scripts.run.script->decoded;
    // The first pass handles integer slots in position order; reals wait for the second pass to
    // keep fetching's order.
    for (uint8_t position = 0; position < instruction.argument_count; ++position) {
        const ArgumentRecord& record = instruction.records[position];
        const int32_t slot = CallSlotOf(record.id, integer_base);
        if (slot >= 0) {
            if (!numeric_form::TryInteger(engine, program, instruction.decoded[position],
                                          record.evaluation_kind,
                                          out.integers[static_cast<std::size_t>(slot)])) {
                return false;
            }
            out.given[static_cast<std::size_t>(slot)] = 1;
        } else if (CallSlotOf(record.id, real_base) < 0) {
            // The record that is neither an integer nor a real is GOSUB's label, and fetching that
            // lone literal leaves whole_variable false.
            state.reference.whole_variable = false; // the label, a lone literal
        }
    }
    for (uint8_t position = 0; position < instruction.argument_count; ++position) {
        const ArgumentRecord& record = instruction.records[position];
        const int32_t slot = CallSlotOf(record.id, real_base);
        if (slot < 0) {
            continue;
        }
        if (!numeric_form::TryFloat(engine, program, instruction.decoded[position],
                                    record.evaluation_kind,
                                    out.reals[static_cast<std::size_t>(slot)])) {
            return false;
        }
        out.given[static_cast<std::size_t>(slot)] = 1;
    }
    return true;
}

// What StoreCallValues leaves for the same numbers: texts cleared, nothing else kept.
void StoreCallNumbers(const CallNumbers& numbers, CallValues& values) {
    // The whole arrays are copied, so slots not given get the zeros of CallNumbers'
    // value-initialised arrays.
    values.integers = numbers.integers;
    values.reals = numbers.reals;
    values.given = numbers.given;
    for (std::string& text : values.texts) {
        text.clear();
    }
}

// GOSUB to a label resolved when the script was bound, with numbers only.
HandlerResult GosubNumbers(Engine& engine) {
    ScriptContext& context = Context(engine);
    const InterpreterState& run = engine.scripts.run;
    const BoundInstruction& instruction = *run.instruction;
    int32_t label = 0;
    // The label is read from the record with id 0 in the same two-byte packing as CmdGosub. If no
    // such record exists, label stays 0 and the general handler runs.
    for (uint8_t position = 0; position < instruction.argument_count; ++position) {
        const ArgumentRecord& record = instruction.records[position];
        if (record.id == 0) {
            label = record.evaluation_kind | (record.assign_operator << 8);
        }
    }
    CallNumbers numbers;
    // Short-circuiting means the numbers are evaluated only when the label is resolved and the
    // depth allows the call.
    if (label == 0 || context.call_depth + 1 >= kMaxNesting ||
        !EvaluateCallNumbers(engine, instruction, 1, 11, numbers)) {
        return CmdGosub(engine); // also reports the nesting error
    }
    StoreCallNumbers(numbers, context.Frame(context.call_depth + 1).parameters);
    return EnterCall(engine, context, label);
}

// RETURN with numbers only.
HandlerResult ReturnNumbers(Engine& engine) {
    ScriptContext& context = Context(engine);
    CallNumbers numbers;
    // At depth 0, CmdReturn decides between the main-script error and ending the thread. RETURN's
    // value ids start at 0, reals at 10.
    if (context.call_depth <= 0 ||
        !EvaluateCallNumbers(engine, *engine.scripts.run.instruction, 0, 10, numbers)) {
        return CmdReturn(engine);
    }
    // The caller's frame, one below the current depth, holds the return point and script that
    // EnterCall saved.
    CallFrame& caller = context.Frame(context.call_depth - 1);
    StoreCallNumbers(numbers, caller.return_values);
    --context.call_depth;
    // Returning into another script loads that script and rebinds the context before the pointer
    // is set, because the return point indexes that script's instructions.
    if (caller.return_script != context.script_number) {
        CompiledScript* script = EnsureScriptLoaded(engine, caller.return_script);
        if (script == nullptr) {
            return HandlerResult::Failed;
        }
        BindContextToScript(context, script, caller.return_script);
    }
    context.instruction_pointer = caller.return_point;
    return HandlerResult::Continue;
}

// Whether every value of a bound GOSUB or RETURN is a number the fast handlers can give as
// fetching does: each argument id once, integers fetched as integers without a range check
// and with a numeric form, reals raw with a numeric form, no texts; GOSUB's label a lone
// literal.
bool NumbersOnly(const Engine& engine, CommandCode code, const BoundInstruction& instruction,
                 int32_t integer_base, int32_t real_base) {
    const auto& commands = engine.scripts.definitions.commands;
    const auto index = static_cast<std::size_t>(code);
    // Without a decoded form or a definition for the command, the argument kinds cannot be
    // checked, so the general handler is used.
    if (instruction.decoded == nullptr || index >= commands.size()) {
        return false;
    }
    const CommandDef& command = commands[index];
    // A repeated id is refused: StoreCallValues stores only its last position, while the fast path
    // would store each one.
    std::array<bool, kArgumentIds> seen{};
    for (uint8_t position = 0; position < instruction.argument_count; ++position) {
        const uint8_t id = instruction.records[position].id;
        if (id >= kArgumentIds || id >= command.arguments.size() || seen[id]) {
            return false;
        }
        seen[id] = true;
        const ArgumentDef& definition = command.arguments[id];
        const DecodedExpression& decoded = instruction.decoded[position];
        if (CallSlotOf(id, integer_base) >= 0) {
            // Integer ids need fetch mode 0 (Integer), check kind 0, so no range check is skipped,
            // and a numeric form.
            if (definition.fetch_mode != 0 || definition.check_kind != 0 ||
                decoded.numeric_count == 0) {
                return false;
            }
        } else if (CallSlotOf(id, real_base) >= 0) {
            // Real ids need fetch mode 2 (RawExpression), the raw form that StoreCallValues
            // evaluates as a float.
            if (definition.fetch_mode != 2 || decoded.numeric_count == 0) {
                return false;
            }
        } else if (code != CommandCode::Gosub || id != 0 ||
                   decoded.form != DecodedExpression::Form::Decoded || decoded.op_count != 1) {
            return false;
        }
    }
    return true;
}

} // namespace

CommandHandler CallHandlerFor(const Engine& engine, CommandCode code,
                              const BoundInstruction& instruction) {
    // The handler is chosen once per bound instruction. Every code other than Gosub is given
    // RETURN's handlers and bases.
    if (code == CommandCode::Gosub) {
        return NumbersOnly(engine, code, instruction, 1, 11) ? GosubNumbers : CmdGosub;
    }
    return NumbersOnly(engine, code, instruction, 0, 10) ? ReturnNumbers : CmdReturn;
}

CommandHandler ConditionHandlerFor(CommandCode code, const BoundInstruction& instruction) {
    // A numeric fast path needs a decoded numeric form for record 0.
    const bool numeric = instruction.decoded != nullptr && instruction.argument_count > 0 &&
                         instruction.decoded[0].numeric_count > 0;
    if (code == CommandCode::If) {
        // IF also needs records 1 and 2 and ELSE IF needs record 1, because the fast handlers read
        // their jump targets directly. A plain ELSE with no records keeps CmdElse.
        return numeric && instruction.argument_count >= 3 ? IfNumber : CmdIf;
    }
    return numeric && instruction.argument_count >= 2 ? ElseNumber : CmdElse;
}

HandlerResult CmdBranchEnd(Engine& engine) {
    ScriptContext& context = Context(engine);
    if (context.if_depth <= 0) {
        return BlockError(engine, CommandCode::Else, CommandCode::If);
    }
    // Jumps to the innermost IF's end without popping the level; IF_END pops it.
    context.instruction_pointer =
        context.if_stack[static_cast<std::size_t>(context.if_depth - 1)].end_target;
    return HandlerResult::Continue;
}

HandlerResult CmdIfBreak(Engine& engine) {
    const int32_t target = IfLevelsOut(engine, CommandCode::IfBreak);
    if (target <= 0) {
        return target < 0 ? HandlerResult::Failed : HandlerResult::Continue;
    }
    ScriptContext& context = Context(engine);
    // if_stack is indexed 0-based, so the 1-based target level lives at target - 1.
    const IfLevel& level = context.if_stack[static_cast<std::size_t>(target - 1)];
    // The depth is left at target rather than target - 1, so the target level stays open and is
    // popped at its end. Levels above it are dropped, along with loops opened inside it through
    // loop_depth.
    context.if_depth = static_cast<int8_t>(target);
    context.instruction_pointer = level.end_target;
    context.loop_depth = static_cast<int8_t>(level.loop_depth);
    return HandlerResult::Continue;
}

HandlerResult CmdIfRepeat(Engine& engine) {
    const int32_t target = IfLevelsOut(engine, CommandCode::IfRepeat);
    if (target <= 0) {
        return target < 0 ? HandlerResult::Failed : HandlerResult::Continue;
    }
    ScriptContext& context = Context(engine);
    const IfLevel& level = context.if_stack[static_cast<std::size_t>(target - 1)];
    // Control returns to the IF instruction itself with the depth one below the target. The IF
    // then pushes its level again at the same stack slot and re-evaluates its condition.
    context.instruction_pointer = level.if_index;
    context.loop_depth = static_cast<int8_t>(level.loop_depth);
    context.if_depth = static_cast<int8_t>(target - 1);
    return HandlerResult::Continue;
}

HandlerResult CmdIfEnd(Engine& engine) {
    ScriptContext& context = Context(engine);
    if (context.if_depth <= 0) {
        return BlockError(engine, CommandCode::IfEnd, CommandCode::If);
    }
    --context.if_depth;
    // Clears end_target so the popped slot holds no stale jump when it is reused.
    context.if_stack[static_cast<std::size_t>(context.if_depth)].end_target = 0;
    return HandlerResult::Continue;
}

HandlerResult CmdLabelExists(Engine& engine) {
    if (FetchArguments(engine, static_cast<uint8_t>(CommandCode::LabelExists)) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    // Nothing is done unless arguments 1 and 2 are both given; argument 2 is only tested for
    // presence.
    if (!args.Given(2) || !args.Given(1)) {
        return HandlerResult::Continue;
    }
    // The result is 0 when no name is given or the label is not found, and 1 otherwise.
    const int64_t exists = args.Given(0) && FindLabel(engine, args.Of(0).Text()) >= 0 ? 1 : 0;
    const ArgumentSlot& target = args.Of(1);
    const VariableRecord* record = FindVariable(engine.variables, target.variable);
    // The result is stored only into an integer or float variable. Other targets and a failed
    // store are silently ignored.
    if (record != nullptr &&
        (record->type == VariableKind::Integer || record->type == VariableKind::Float)) {
        (void)StoreInteger(engine, target.variable, target.element, exists);
    }
    return HandlerResult::Continue;
}

HandlerResult CmdLoop(Engine& engine) {
    ScriptContext& context = Context(engine);
    if (context.loop_depth + 1 >= kMaxNesting) {
        return NestingError(engine, CommandCode::Loop);
    }
    if (FetchArguments(engine, static_cast<uint8_t>(CommandCode::Loop)) != Status::Ok) {
        return HandlerResult::Failed;
    }
    // A LOOP without a count repeats until it is left.
    const int64_t count = engine.args.IntegerOr(0, -1);
    LoopLevel& level = context.loop_stack[static_cast<std::size_t>(context.loop_depth)];
    level.body_start = engine.scripts.run.executing + 1;
    level.if_depth = static_cast<uint8_t>(context.if_depth);
    // Record 1 is a jump record holding the loop's exit index.
    level.exit_target = CurrentRecord(engine, 1).length;
    level.counter = 1;
    level.count = count;
    ++context.loop_depth;
    // A zero count skips the body, but the level stays pushed with counter 0 and count 0, so the
    // next LOOP_END of this level finds counter >= count and pops it.
    if (count == 0) {
        level.counter = 0;
        context.instruction_pointer = level.exit_target;
    }
    return HandlerResult::Continue;
}

HandlerResult CmdLoopBreak(Engine& engine) {
    const int32_t target = LoopLevelsOut(engine, CommandCode::LoopBreak);
    if (target <= 0) {
        return target < 0 ? HandlerResult::Failed : HandlerResult::Continue;
    }
    ScriptContext& context = Context(engine);
    LoopLevel& level = context.loop_stack[static_cast<std::size_t>(target - 1)];
    // The target level stays open and is reset to counter 0 and count 0, so its LOOP_END pops it.
    // This holds even for an endless loop, whose count was -1.
    context.loop_depth = static_cast<int8_t>(target);
    context.instruction_pointer = level.exit_target;
    context.if_depth = static_cast<int8_t>(level.if_depth);
    level.counter = 0;
    level.count = 0;
    return HandlerResult::Continue;
}

HandlerResult CmdLoopNext(Engine& engine) {
    const int32_t target = LoopLevelsOut(engine, CommandCode::LoopNext);
    if (target <= 0) {
        return target < 0 ? HandlerResult::Failed : HandlerResult::Continue;
    }
    ScriptContext& context = Context(engine);
    const LoopLevel& level = context.loop_stack[static_cast<std::size_t>(target - 1)];
    context.loop_depth = static_cast<int8_t>(target);
    // Jumps to the exit with the counter untouched, so LOOP_END applies its usual test and either
    // starts the next pass or ends the loop.
    context.instruction_pointer = level.exit_target;
    context.if_depth = static_cast<int8_t>(level.if_depth);
    return HandlerResult::Continue;
}

HandlerResult CmdLoopEnd(Engine& engine) {
    ScriptContext& context = Context(engine);
    if (context.loop_depth <= 0) {
        ReportError(engine, ErrorCode::LoopEndWithoutLoop, Severity::Fatal, {},
                    "LOOP_END without LOOP");
        return HandlerResult::Failed;
    }
    LoopLevel& level = context.loop_stack[static_cast<std::size_t>(context.loop_depth - 1)];
    // A count of -1 marks a loop without a count: it goes back to the body start without counting.
    if (level.count == -1) {
        context.instruction_pointer = level.body_start;
        // Restores the IF depth recorded at LOOP, dropping any IF blocks the body left open.
        context.if_depth = static_cast<int8_t>(level.if_depth);
        return HandlerResult::Continue;
    }
    if (level.counter >= level.count) {
        // The slot is reset before the depth is lowered, so a later LOOP reusing it starts clean.
        level = LoopLevel{};
        --context.loop_depth;
        return HandlerResult::Continue;
    }
    ++level.counter;
    context.instruction_pointer = level.body_start;
    context.if_depth = static_cast<int8_t>(level.if_depth);
    return HandlerResult::Continue;
}

HandlerResult CmdReturn(Engine& engine) {
    ScriptContext& context = Context(engine);
    if (context.call_depth <= 0) {
        // A RETURN with no GOSUB is an error only in the main script. Any other context ends its
        // thread and yields.
        if (context.is_main) {
            return BlockError(engine, CommandCode::Return, CommandCode::Gosub);
        }
        EndThread(engine, *engine.scripts.run.node);
        return HandlerResult::Yield;
    }
    if (FetchArguments(engine, static_cast<uint8_t>(CommandCode::Return)) != Status::Ok) {
        return HandlerResult::Failed;
    }
    CallFrame& caller = context.Frame(context.call_depth - 1);
    // Values go into the caller's frame with RETURN's bases 0, 10 and 20. This happens before the
    // depth drops, so a failed evaluation leaves the call in place.
    if (StoreCallValues(engine, caller.return_values, 0, 10, 20) != Status::Ok) {
        return HandlerResult::Failed;
    }
    --context.call_depth;
    if (caller.return_script != context.script_number) {
        CompiledScript* script = EnsureScriptLoaded(engine, caller.return_script);
        if (script == nullptr) {
            return HandlerResult::Failed;
        }
        BindContextToScript(context, script, caller.return_script);
    }
    context.instruction_pointer = caller.return_point;
    return HandlerResult::Continue;
}

HandlerResult CmdTextWait(Engine& engine) {
    ScriptContext& context = Context(engine);
    const ArgumentRecord record = CurrentRecord(engine, 0);
    // The four bytes of record 0 are put back together as its first 32-bit word, with id as the
    // lowest byte. For example, id 0x10 and reserved 0x02 give 0x0210.
    context.text_position_a = static_cast<uint32_t>(record.id) |
                              (static_cast<uint32_t>(record.reserved) << 8) |
                              (static_cast<uint32_t>(record.evaluation_kind) << 16) |
                              (static_cast<uint32_t>(record.assign_operator) << 24);
    context.text_position_b = record.length;
    if (AppendMessageEnd(engine) != Status::Ok) {
        return HandlerResult::Failed;
    }
    // The context waits for an advance and yields, so the script resumes after this instruction
    // only once that wait is cleared.
    context.waiting_for_advance = 1;
    return HandlerResult::Yield;
}

HandlerResult CmdWait(Engine& engine) {
    if (FetchArguments(engine, static_cast<uint8_t>(CommandCode::Wait)) != Status::Ok) {
        return HandlerResult::Failed;
    }
    ScriptContext& context = Context(engine);
    const int64_t frames = engine.args.IntegerOr(0, 0);
    const int64_t milliseconds = engine.args.IntegerOr(1, 0);
    // A frame count takes precedence: when both are given, the millisecond argument is ignored.
    if (frames != 0) {
        context.frame_wait = static_cast<uint32_t>(frames);
        return HandlerResult::Yield;
    }
    if (milliseconds != 0) {
        // The deadline wraps modulo 2^32. For example, a now of 0xFFFFFF00 plus 0x100 gives 0,
        // which is stored as 1.
        const uint32_t until = engine.platform.clock.NowMs() + static_cast<uint32_t>(milliseconds);
        context.time_wait = until != 0 ? until : 1; // 0 means no wait
        return HandlerResult::Yield;
    }
    return HandlerResult::Continue;
}

} // namespace vx
