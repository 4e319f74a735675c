// THREAD, THREAD_END and THREAD_INFO.
#include "script/thread_commands.h"

#include <cctype>
#include <optional>

#include "core/engine.h"
#include "script/arguments.h"
#include "script/interpreter.h"
#include "script/script_loader.h"
#include "script/thread_state.h"

namespace vx {

namespace {

// These codes are passed to FetchArguments to pick the argument list of each command, and
// CommandName turns them into the command name given to error reports.
constexpr uint8_t kThreadCode = 78;
constexpr uint8_t kThreadEndCode = 79;
constexpr uint8_t kThreadInfoCode = 80;

// THREAD argument ids.
constexpr int32_t kName = 0;
// The two run switches are stored masked to one byte; kPriority carries an assign operator that
// StepPriority applies. Parameter slot i reads argument kFirstInteger + i for its integer and
// kFirstReal + i for its real, for every i below kCallValueCount.
constexpr int32_t kRunA = 1;
constexpr int32_t kRunB = 2;
constexpr int32_t kPriority = 3;
constexpr int32_t kFirstInteger = 4;
constexpr int32_t kFirstReal = 14;
constexpr int32_t kLabel = 34;
constexpr int32_t kStateText = 35;
constexpr int32_t kRunNow = 37;
// Used as the base of the priority step when THREAD names a thread that does not exist yet, and as
// the priority of a new thread when no usable priority was given.
constexpr int64_t kDefaultPriority = 1;

// THREAD_INFO argument ids, in the order in which the first given one decides.
constexpr int32_t kInfoTarget = 1;
// Selector 2 answers 1 for any thread found; it is the only number stored even into a text target.
// Selector 19 answers the thread state text that THREAD's state text argument reads back.
constexpr int32_t kInfoExists = 2;
constexpr int32_t kInfoState = 19;
// The first id given, in this order, is the selector, so order matters: with both 7 and 9 given, 9
// decides. Ids 14 and 15 are not listed and never select an answer.
constexpr int32_t kInfoOrder[] = {2, 3, 4, 5, 6, 9, 8, 11, 12, 13, 16, 17, 18, 7, 10, 19};

// A code past the end of the command table gives an empty name instead of indexing out of range.
std::string CommandName(const Engine& engine, uint8_t code) {
    const auto& commands = engine.scripts.definitions.commands;
    return code < commands.size() ? commands[code].name : std::string();
}

// A thread named by a command: found, missing, or the command failed (reported).
struct ThreadTarget {
    // When failed is set, the error has already been reported or was left to ResolveNodePath, and
    // the caller only returns Failed. The path is kept even when node is null, so THREAD can
    // create a thread there.
    bool failed = false;
    std::string path;          // absolute path below the ScriptTree root
    NamedNode* node = nullptr; // null when no thread has that path
};

// Resolves a thread name against the thread base path. A name that resolves to nothing or
// to a group ("a/") is not a thread name: error 101293.
ThreadTarget FindThread(Engine& engine, uint8_t code, std::string_view name) {
    // Relative names are resolved against the thread base path, system variable 108. No error is
    // reported here for an Invalid result.
    ThreadTarget target;
    const PathKind kind = ResolveNodePath(engine, name, engine.system_values.thread_base_path,
                                          SpacesInNames::Refused, target.path);
    if (kind == PathKind::Invalid) {
        target.failed = true;
        return target;
    }
    // An empty resolved path is refused like a group, since it names no leaf below the root.
    if (kind == PathKind::Group || target.path.empty()) {
        ReportError(engine, ErrorCode::ThreadNameInvalid, Severity::Fatal,
                    {CommandName(engine, code), std::string(name)},
                    "thread name \"" + std::string(name) + "\" names no thread");
        target.failed = true;
        return target;
    }
    // Only a leaf counts as a thread; node stays null when the path names nothing, which callers
    // treat as "missing" rather than as an error.
    target.node = LookUpNodePath(engine.scripts.tree_root, target.path, NodeKind::Leaf).node;
    return target;
}

// Reports ThreadNotFound with the command and thread names and returns Failed, so a handler can
// return its result directly.
HandlerResult ThreadMissing(Engine& engine, uint8_t code, std::string_view name) {
    ReportError(engine, ErrorCode::ThreadNotFound, Severity::Fatal,
                {CommandName(engine, code), std::string(name)},
                "no thread named " + std::string(name));
    return HandlerResult::Failed;
}

// The priority step: the argument's operator applied to `current`. Subtracting,
// multiplying and dividing never go below 1; dividing by 0 keeps the value.
int64_t StepPriority(int64_t current, const ArgumentSlot& argument) {
    // Adding and plain assignment are not clamped: current 5 plus -10 gives -5, and assigning 0
    // gives 0. Subtracting 5 from 3 gives -2, raised to 1; 7 divided by 2 gives 3; 7 divided by 0
    // stays 7.
    const int64_t value = argument.integer;
    int64_t result = current;
    switch (argument.assign_operator) {
    case 1:
        return current + value;
    case 2:
        result = current - value;
        break;
    case 3:
        result = current * value;
        break;
    case 4:
        result = value == 0 ? current : current / value;
        break;
    default:
        return value;
    }
    return result < 1 ? 1 : result;
}

// Returns null for a number past the names table; callers turn null into the empty text.
const std::string* ScriptName(const Engine& engine, uint32_t number) {
    const auto& names = engine.scripts.names;
    return number < names.size() ? &names[number] : nullptr;
}

// Linear search comparing lengths first, then each character through tolower; the unsigned char
// casts keep tolower's argument in range for bytes above 127. The first match wins, so among names
// differing only in case the lowest index is returned.
std::optional<uint16_t> FindScriptIgnoringCase(const Engine& engine, std::string_view name) {
    const auto& names = engine.scripts.names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& candidate = names[i];
        if (candidate.size() != name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) {
            same = std::tolower(static_cast<unsigned char>(candidate[k])) ==
                   std::tolower(static_cast<unsigned char>(name[k]));
        }
        if (same) {
            return static_cast<uint16_t>(i);
        }
    }
    return std::nullopt;
}

// THREAD's state text: checked completely before anything of the thread changes.
HandlerResult RestoreState(Engine& engine, ScriptContext& context, std::string_view text) {
    // The text is parsed into a local state, and the context is touched only after the parse
    // succeeded and the named script is known and loaded.
    ThreadControlState state;
    switch (ReadThreadState(text, state)) {
    case StateTextResult::BadStart:
        ReportError(engine, ErrorCode::Internal, Severity::Fatal, {},
                    "thread state text does not start with its mark");
        return HandlerResult::Failed;
    case StateTextResult::Damaged:
        ReportError(engine, ErrorCode::Internal, Severity::Fatal, {},
                    "thread state text is cut short or damaged");
        return HandlerResult::Failed;
    case StateTextResult::Ok:
        break;
    }
    const std::optional<uint16_t> script = FindScriptIgnoringCase(engine, state.script_name);
    if (!script) {
        ReportError(engine, ErrorCode::ThreadStateScriptUnknown, Severity::Fatal,
                    {CommandName(engine, kThreadCode), state.script_name},
                    "thread state names the unknown script " + state.script_name);
        return HandlerResult::Failed;
    }
    // A context with no script, or bound to another script, is first bound to the script the state
    // names, so the state's positions refer to that script's instructions.
    if (context.script == nullptr || *script != context.script_number) {
        CompiledScript* loaded = EnsureScriptLoaded(engine, *script);
        if (loaded == nullptr) {
            return HandlerResult::Failed;
        }
        BindContextToScript(context, loaded, *script);
    }
    ApplyThreadState(state, context);
    return HandlerResult::Continue;
}

// Starts a context at a label: position and script only; its stacks stay as they are.
HandlerResult StartAtLabel(Engine& engine, ScriptContext& context, int32_t label_index) {
    // Precondition: label_index is a valid index, as FindLabel returns for a found label; no
    // bounds check is made here.
    const LabelEntry& label = engine.scripts.labels.labels[static_cast<std::size_t>(label_index)];
    if (context.script == nullptr || label.script_number != context.script_number) {
        CompiledScript* script = EnsureScriptLoaded(engine, label.script_number);
        if (script == nullptr) {
            return HandlerResult::Failed;
        }
        BindContextToScript(context, script, label.script_number);
    }
    // The instruction pointer is set only after any rebinding, so it indexes the label's script.
    context.instruction_pointer = label.instruction_index;
    const CommandArgs& args = engine.args;
    // Every slot is cleared first, so slots not given this time lose their old values; one slot
    // may get both an integer and a real. The real is the argument's integer converted to double.
    for (int32_t slot = 0; slot < kCallValueCount; ++slot) {
        context.thread_parameters.Clear(slot);
        const auto at = static_cast<std::size_t>(slot);
        if (args.Given(kFirstInteger + slot)) {
            context.thread_parameters.integers[at] = args.Of(kFirstInteger + slot).integer;
        }
        if (args.Given(kFirstReal + slot)) {
            context.thread_parameters.reals[at] =
                static_cast<double>(args.Of(kFirstReal + slot).integer);
        }
    }
    return HandlerResult::Continue;
}

// Line of an instruction of the context's script; 0 when it has none.
int64_t LineOf(const ScriptContext& context, uint32_t instruction) {
    if (context.script == nullptr || instruction >= context.script->body.lines.size()) {
        return 0;
    }
    return context.script->body.lines[instruction];
}

// What THREAD_INFO answers: a number, or a text.
struct InfoAnswer {
    bool is_text = false;
    int64_t number = 0;
    std::string text;
};

// Example for another thread: instruction pointer 5 gives last 4, pointer 0 gives 0. For the
// thread that is running this command, run.executing is used because its pointer has already moved
// on.
InfoAnswer AskThread(Engine& engine, NamedNode& node, int32_t selector) {
    ScriptContext& context = ContextOf(node);
    const InterpreterState& run = engine.scripts.run;
    // The last executed instruction: the running one for the current thread, else the one
    // before the next.
    const uint32_t last = run.node == &node                 ? run.executing
                          : context.instruction_pointer > 0 ? context.instruction_pointer - 1
                                                            : 0;
    // Inside a call, the outermost frame call_frames[0] supplies the caller's script and line;
    // outside a call the thread's own script and last line stand in.
    const bool in_call = context.call_depth > 0;
    const CallFrame* outer = in_call ? context.call_frames[0].get() : nullptr;
    const uint32_t caller_script = outer != nullptr ? outer->return_script : context.script_number;
    InfoAnswer answer;
    auto text = [&](const std::string* value) {
        answer.is_text = true;
        answer.text = value != nullptr ? *value : std::string();
    };
    // Selectors 6, 9 and 19 answer text, all others numbers; a selector with no case answers the
    // number 0.
    switch (selector) {
    case 2:
        answer.number = 1;
        break;
    case 3:
        answer.number = context.run_switch_a;
        break;
    case 4:
        answer.number = context.run_switch_b;
        break;
    case 5:
        answer.number = node.order_key;
        break;
    case 6:
        text(ScriptName(engine, context.script_number));
        break;
    case 7:
        answer.number = context.script_number;
        break;
    case 8:
        answer.number = LineOf(context, last);
        break;
    case 9:
        text(ScriptName(engine, caller_script));
        break;
    case 10:
        answer.number = caller_script;
        break;
    case 11:
        answer.number = outer != nullptr ? outer->caller_line : LineOf(context, last);
        break;
    case 12:
        answer.number = context.text_position_a;
        break;
    case 13:
        answer.number = context.text_position_b;
        break;
    case 16:
        answer.number = context.if_depth;
        break;
    case 17:
        answer.number = context.call_depth;
        break;
    case 18:
        answer.number = context.loop_depth;
        break;
    // The state is captured with the current script's name, or an empty name when the number is
    // past the names table.
    case kInfoState: {
        const std::string* name = ScriptName(engine, context.script_number);
        answer.is_text = true;
        answer.text =
            WriteThreadState(CaptureThreadState(context, name != nullptr ? *name : std::string()));
        break;
    }
    default:
        break;
    }
    return answer;
}

// Numbers below kFirstScriptVariable are system variables with fixed kinds; others are looked up,
// and an unknown number is Undeclared.
VariableKind KindOf(Engine& engine, uint32_t number) {
    if (number < kFirstScriptVariable) {
        return SystemVariableKind(number);
    }
    const VariableRecord* record = FindVariable(engine.variables, number);
    return record != nullptr ? record->type : VariableKind::Undeclared;
}

} // namespace

// Without a name the command acts on the running thread. The order is: resolve the name, step the
// priority, then the label start or creation, the run switches, the state text, and finally "now".
HandlerResult CmdThread(Engine& engine) {
    if (FetchArguments(engine, kThreadCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    ScriptSystem& scripts = engine.scripts;
    NamedNode* node = scripts.run.node;
    std::string path;
    const std::string_view name = args.Given(kName) ? args.Of(kName).Text() : std::string_view();
    if (args.Given(kName)) {
        ThreadTarget target = FindThread(engine, kThreadCode, name);
        if (target.failed) {
            return HandlerResult::Failed;
        }
        node = target.node;
        path = std::move(target.path);
    }
    // -1 marks "no priority given"; a new thread whose stepped priority is negative also falls
    // back to kDefaultPriority, while 0 is kept.
    int64_t priority = -1;
    if (args.Given(kPriority)) {
        priority =
            StepPriority(node != nullptr ? node->order_key : kDefaultPriority, args.Of(kPriority));
        // An existing thread gets its new priority here, before any later check can fail, so that
        // change stays even when the label or state text is refused.
        if (node != nullptr) {
            SetOrderKey(*node, priority);
        }
    }
    // Without a label, a thread can only be changed, never created, so a missing one is an error.
    if (node == nullptr && !args.Given(kLabel)) {
        return ThreadMissing(engine, kThreadCode, name);
    }
    if (args.Given(kLabel)) {
        const std::string_view label_name = args.Of(kLabel).Text();
        const int32_t label = FindLabel(engine, label_name);
        if (label < 0) {
            ReportError(engine, ErrorCode::LabelNotFound, Severity::Fatal,
                        {std::string(label_name)},
                        "THREAD: label " + std::string(label_name) + " does not exist");
            return HandlerResult::Failed;
        }
        if (node == nullptr) {
            node = CreateNode(engine, scripts.tree_root, path, false,
                              priority < 0 ? kDefaultPriority : priority);
            if (node == nullptr) {
                return HandlerResult::Failed;
            }
            // The new context starts at the current pass stamp, so it does not run until the next
            // pass.
            auto context = std::make_unique<ScriptContext>();
            // A thread made during a pass starts with the next one (or the repeated pass
            // that "now" asks for), wherever its priority puts it.
            context->pass_stamp = engine.state.pass_counter;
            node->payload = std::move(context);
        }
        // An existing thread is restarted at the label too; only its position, script and
        // parameters change.
        if (StartAtLabel(engine, ContextOf(*node), label) != HandlerResult::Continue) {
            return HandlerResult::Failed;
        }
    }
    ScriptContext& context = ContextOf(*node);
    // Only the low byte is kept: 0x1FF is stored as 0xFF.
    if (args.Given(kRunA)) {
        context.run_switch_a = static_cast<uint8_t>(args.Of(kRunA).integer & 0xFF);
    }
    if (args.Given(kRunB)) {
        context.run_switch_b = static_cast<uint8_t>(args.Of(kRunB).integer & 0xFF);
    }
    // The state text comes after the label start, so a restored position and script override the
    // label's. On failure the priority, label start and run switches set earlier remain.
    if (args.Given(kStateText) &&
        RestoreState(engine, context, args.Of(kStateText).Text()) != HandlerResult::Continue) {
        return HandlerResult::Failed;
    }
    // With "now" the priority step is applied a second time: order key 3 with "+2" becomes 5
    // above, then 7 here.
    if (args.Given(kRunNow)) {
        engine.state.run_again = true;
        if (args.Given(kPriority)) {
            SetOrderKey(*node, StepPriority(node->order_key, args.Of(kPriority)));
        }
    }
    return HandlerResult::Continue;
}

// Defaults to the running thread; a null node or the main node is refused.
HandlerResult CmdThreadEnd(Engine& engine) {
    if (FetchArguments(engine, kThreadEndCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    ScriptSystem& scripts = engine.scripts;
    NamedNode* node = scripts.run.node;
    if (engine.args.Given(kName)) {
        const std::string_view name = engine.args.Of(kName).Text();
        const ThreadTarget target = FindThread(engine, kThreadEndCode, name);
        if (target.failed) {
            return HandlerResult::Failed;
        }
        if (target.node == nullptr) {
            return ThreadMissing(engine, kThreadEndCode, name);
        }
        node = target.node;
    }
    if (node == nullptr || node == scripts.main_node) {
        ReportError(engine, ErrorCode::ThreadMainEnd, Severity::Fatal, {},
                    "THREAD_END: the main thread SYSTEM cannot be ended");
        return HandlerResult::Failed;
    }
    const bool current = node == scripts.run.node;
    EndThread(engine, *node);
    // Ending the running thread yields, so the interpreter stops executing a context that has just
    // been ended.
    return current ? HandlerResult::Yield : HandlerResult::Continue;
}

// Without a target variable nothing is asked or stored.
HandlerResult CmdThreadInfo(Engine& engine) {
    if (FetchArguments(engine, kThreadInfoCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    if (!args.Given(kInfoTarget)) {
        return HandlerResult::Continue;
    }
    const uint32_t target = args.Of(kInfoTarget).variable;
    const int64_t element = args.Of(kInfoTarget).element;
    const VariableKind kind = KindOf(engine, target);
    NamedNode* node = engine.scripts.run.node;
    if (args.Given(kName)) {
        const ThreadTarget found = FindThread(engine, kThreadInfoCode, args.Of(kName).Text());
        if (found.failed) {
            return HandlerResult::Failed;
        }
        node = found.node;
    }
    int32_t selector = 0;
    for (int32_t id : kInfoOrder) {
        if (args.Given(id)) {
            selector = id;
            break;
        }
    }
    Status stored = Status::Ok;
    // A node with no payload counts as missing. Selector 0 on an existing thread stores nothing.
    if (node == nullptr || !node->payload) {
        // Whatever was asked, a missing thread gives 0, 0.0 or the empty text.
        stored = kind == VariableKind::Text ? StoreText(engine, target, element, "")
                                            : StoreInteger(engine, target, element, 0);
    } else if (selector != 0) {
        // A text answer is dropped for a non-text target, and a number answer for a text target is
        // stored only for selector 2.
        const InfoAnswer answer = AskThread(engine, *node, selector);
        if (answer.is_text) {
            if (kind == VariableKind::Text) {
                stored = StoreText(engine, target, element, answer.text);
            }
        } else if (kind != VariableKind::Text || selector == kInfoExists) {
            stored = StoreInteger(engine, target, element, answer.number);
        }
    }
    // Only a failed store fails the command; a failed store has its own reporting.
    return stored == Status::Ok ? HandlerResult::Continue : HandlerResult::Failed;
}

} // namespace vx
