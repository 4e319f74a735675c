// The window command handlers: arguments in, the window commands' plain functions out.
#include "display/window_handlers.h"

#include <optional>
#include <string>

#include "core/engine.h"
#include "display/window_commands.h"
#include "display/window_layers.h"
#include "script/arguments.h"
#include "script/command_catalog.h"
#include "script/system_variables.h"
#include "script/variables.h"

namespace vx {

namespace {

// These command codes are passed to FetchArguments, which fills engine.args with that command's
// arguments.
constexpr uint8_t kWindowCode = 88;
constexpr uint8_t kWindowHideCode = 89;
constexpr uint8_t kWindowGetCode = 90;

// WINDOW_GET argument ids: 0 window, 1 target, 2..17 the selectors.
constexpr int32_t kGetTarget = 1;
// given[] below has kLastSelector + 1 entries, so ids 2..17 index it directly; entries 0 and 1
// stay false.
constexpr int32_t kLastSelector = 17;

std::optional<int32_t> IntegerArg(const CommandArgs& args, int32_t id) {
    // An omitted argument becomes nullopt, so the window command can tell "leave unchanged" from
    // an explicit zero.
    if (!args.Given(id)) {
        return std::nullopt;
    }
    // The argument's integer is narrowed to 32 bits with a plain cast.
    return static_cast<int32_t>(args.Of(id).integer);
}

std::optional<SjisText> TextArg(const CommandArgs& args, int32_t id) {
    if (!args.Given(id)) {
        return std::nullopt;
    }
    return SjisText(std::string(args.Of(id).Text()));
}

WindowCommandParams ParamsOf(const CommandArgs& args) {
    WindowCommandParams p;
    // The window number is 0 when the argument is omitted.
    p.window = static_cast<int32_t>(args.IntegerOr(0, 0));
    // Positions 1..25 map one to one onto the parameter fields. Reordering these lines changes
    // which script argument sets which property.
    p.title = TextArg(args, 1);
    p.alpha = IntegerArg(args, 2);
    p.shown = IntegerArg(args, 3);
    p.x = IntegerArg(args, 4);
    p.y = IntegerArg(args, 5);
    p.z_order = IntegerArg(args, 6);
    p.width = IntegerArg(args, 7);
    p.height = IntegerArg(args, 8);
    p.display_width = IntegerArg(args, 9);
    p.display_height = IntegerArg(args, 10);
    p.foreground = IntegerArg(args, 11);
    p.maximize_box = IntegerArg(args, 12);
    p.full_screen = IntegerArg(args, 13);
    p.minimized = IntegerArg(args, 14);
    p.maximize_toggle = IntegerArg(args, 15);
    p.maximize_allowed = IntegerArg(args, 16);
    p.minimize_allowed = IntegerArg(args, 17);
    p.close_mode = IntegerArg(args, 18);
    p.flash_count = IntegerArg(args, 19);
    p.flash_interval = IntegerArg(args, 20);
    p.root_layer = TextArg(args, 21);
    p.menu = TextArg(args, 22);
    p.region_layer = TextArg(args, 23);
    p.hit_layer = TextArg(args, 24);
    p.resizable = IntegerArg(args, 25);
    return p;
}

// A fatal report during the command ends the thread's turn; the non-fatal ones (a refused
// display mode) let the script go on.
HandlerResult ResultAfter(const Engine& engine, bool fatal_before, int32_t result) {
    // Only a fatal report that appeared during this command fails the handler. One already set
    // before it is not counted against it.
    if (engine.errors.fatal_reported && !fatal_before) {
        return HandlerResult::Failed;
    }
    // A result of 0 lets the script continue; any other value yields the thread's turn.
    return result == 0 ? HandlerResult::Continue : HandlerResult::Yield;
}

VariableKind KindOf(Engine& engine, uint32_t number) {
    // Numbers below kFirstScriptVariable take their kind from SystemVariableKind. Higher numbers
    // are looked up among the declared variables, and an unknown number gives Undeclared.
    if (number < kFirstScriptVariable) {
        return SystemVariableKind(number);
    }
    const VariableRecord* record = FindVariable(engine.variables, number);
    return record == nullptr ? VariableKind::Undeclared : record->type;
}

// Stores what WINDOW_GET found into the target element.
Status StoreWindowValue(Engine& engine, const ArgumentSlot& target, const WindowGetValue& value) {
    using Kind = WindowGetValue::Kind;
    const uint32_t number = target.variable;
    const int64_t element = target.element;
    const VariableKind type = KindOf(engine, number);
    // The value's kind and the target's type together choose which store runs.
    switch (value.kind) {
    case Kind::Nothing:
        return Status::Ok;
    case Kind::Number:
        // A number stored into a text target becomes its decimal text, e.g. 640 becomes "640".
        if (type == VariableKind::Text) {
            return StoreText(engine, number, element, std::to_string(value.number));
        }
        return StoreInteger(engine, number, element, value.number);
    case Kind::Flag:
        // A text target is error 101140, as for any number stored into text.
        return StoreInteger(engine, number, element, value.number);
    case Kind::Text:
        // Text aimed at a non-text target is not stored, and the call still reports Ok.
        if (type != VariableKind::Text) {
            return Status::Ok;
        }
        return StoreText(engine, number, element, value.text.bytes);
    case Kind::Cleared:
        // Cleared sets the target to the empty value of its own type: empty text, 0.0 for a float,
        // otherwise 0.
        if (type == VariableKind::Text) {
            return StoreText(engine, number, element, {});
        }
        if (type == VariableKind::Float) {
            return StoreFloat(engine, number, element, 0.0);
        }
        return StoreInteger(engine, number, element, 0);
    }
    return Status::Ok;
}

} // namespace

HandlerResult CmdWindow(Engine& engine) {
    // If the arguments cannot be fetched, the handler fails before any window is touched.
    if (FetchArguments(engine, kWindowCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    // The fatal flag is captured before the command runs, so ResultAfter reacts only to reports
    // the command itself makes.
    const bool fatal_before = engine.errors.fatal_reported;
    // The adapter holds a reference to the engine and lives only for this call. The window command
    // uses it to resolve the layer names among the arguments.
    TreeWindowLayers layers(engine);
    const int32_t result = ApplyWindowCommand(engine, layers, ParamsOf(engine.args));
    return ResultAfter(engine, fatal_before, result);
}

HandlerResult CmdWindowHide(Engine& engine) {
    if (FetchArguments(engine, kWindowHideCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const bool fatal_before = engine.errors.fatal_reported;
    const int32_t result = HideSubWindow(engine, static_cast<int32_t>(engine.args.IntegerOr(0, 0)));
    return ResultAfter(engine, fatal_before, result);
}

HandlerResult CmdWindowGet(Engine& engine) {
    if (FetchArguments(engine, kWindowGetCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    // Without a target there is nowhere to store a value, so the command does nothing and the
    // script continues.
    if (!args.Given(kGetTarget)) {
        return HandlerResult::Continue;
    }
    bool given[kLastSelector + 1] = {};
    // Only selector ids 2..17 are recorded; FirstWindowGetSelector picks the first one that was
    // given.
    for (int32_t id = 2; id <= kLastSelector; ++id) {
        given[id] = args.Given(id);
    }
    const int32_t selector = FirstWindowGetSelector(given);
    const WindowGetValue value =
        QueryWindow(engine, static_cast<int32_t>(args.IntegerOr(0, 0)), selector);
    // Only the store can fail the handler here; the query's result is stored whatever it is.
    return StoreWindowValue(engine, args.Of(kGetTarget), value) == Status::Ok
               ? HandlerResult::Continue
               : HandlerResult::Failed;
}

} // namespace vx
