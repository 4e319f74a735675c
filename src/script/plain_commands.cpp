// Commands without effect, command options and the script list query.
#include "script/plain_commands.h"

#include "core/engine.h"
#include "script/arguments.h"
#include "script/command_table.h"

namespace vx {

namespace {

// Handlers for commands that do nothing, that fail outright, that set command options, and that
// query the script list. Each one works on the running instruction: RunningCode reads its command
// code from engine.scripts.run, FetchArguments fills engine.args, and the handler returns
// Continue, or Failed after a fatal report or a failed fetch or store.
constexpr uint8_t kCommandOptionsCode = 13;
constexpr uint8_t kScriptInfoCode = 77;

// Gives 0 instead of indexing out of range when no thread runs, the thread has no script, or
// executing is past the last instruction.
uint8_t RunningCode(const Engine& engine) {
    const ScriptContext* context = engine.scripts.run.context;
    if (context == nullptr || context->script == nullptr ||
        engine.scripts.run.executing >= context->script->body.instructions.size()) {
        return 0;
    }
    return context->script->body.instructions[engine.scripts.run.executing].code;
}

} // namespace

HandlerResult CmdUnbound(Engine& engine) {
    const uint8_t code = RunningCode(engine);
    ReportError(engine, ErrorCode::CommandUnbound, Severity::Fatal, {int64_t{code}},
                "command code " + std::to_string(code) + " has no handler");
    return HandlerResult::Failed;
}

HandlerResult CmdNotBuilt(Engine& engine) {
    const uint8_t code = RunningCode(engine);
    ReportError(engine, ErrorCode::CommandUnbound, Severity::Fatal, {int64_t{code}},
                std::string(CommandTable()[code].name) + " is not part of this engine build yet");
    return HandlerResult::Failed;
}

HandlerResult CmdNoOp(Engine& engine) {
    // The arguments are still fetched, so an error in one of them fails the instruction although
    // nothing else happens.
    return FetchArguments(engine, RunningCode(engine)) == Status::Ok ? HandlerResult::Continue
                                                                     : HandlerResult::Failed;
}

HandlerResult CmdIgnored(Engine&) {
    return HandlerResult::Continue;
}

HandlerResult CmdCommandOptions(Engine& engine) {
    if (FetchArguments(engine, kCommandOptionsCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    // Ids 0 and 1 are skipped; id k sets option k - 1 to its low byte, so id 5 given 258 sets
    // option 4 to 2.
    for (int32_t id = 2; id < kArgumentIds; ++id) {
        if (engine.args.Given(id)) {
            engine.scripts.command_options[static_cast<std::size_t>(id - 1)] =
                static_cast<uint8_t>(engine.args.Of(id).integer & 0xFF);
        }
    }
    return HandlerResult::Continue;
}

HandlerResult CmdScriptInfo(Engine& engine) {
    if (FetchArguments(engine, kScriptInfoCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    if (!args.Given(4)) {
        return HandlerResult::Continue;
    }
    const ArgumentSlot& target = args.Of(4);
    const ScriptSystem& scripts = engine.scripts;
    const bool has_number = args.Given(3);
    // Argument 3 is a 1-based list position read as unsigned 32 bits, so a negative value counts
    // as outside the list; with 3 entries, n = 2 reads entry 1.
    const auto n = static_cast<int64_t>(static_cast<uint32_t>(args.IntegerOr(3, 0)));
    const auto count = static_cast<int64_t>(scripts.list.size());
    const bool in_list = has_number && n >= 1 && n <= count;
    Status status = Status::Ok;
    // Arguments 1, 2 and 0 are tested in that order; the first given decides what is stored, and
    // with none of them 0 is stored.
    if (args.Given(1)) {
        status = StoreInteger(engine, target.variable, target.element, count);
    } else if (args.Given(2)) {
        const int64_t value =
            in_list ? scripts.list[static_cast<std::size_t>(n - 1)].script_value : 0;
        status = StoreInteger(engine, target.variable, target.element, value);
    } else if (args.Given(0)) {
        const std::string_view name =
            in_list ? std::string_view(scripts.names[static_cast<std::size_t>(n - 1)])
                    : std::string_view();
        status = StoreText(engine, target.variable, target.element, name);
    } else {
        status = StoreInteger(engine, target.variable, target.element, 0);
    }
    return status == Status::Ok ? HandlerResult::Continue : HandlerResult::Failed;
}

} // namespace vx
