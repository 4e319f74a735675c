// The interpreter: ScriptPass over the ScriptTree and instruction dispatch.
#include "script/interpreter.h"

#include "core/engine.h"
#include "layers/message_text.h"
#include "script/script_loader.h"

namespace vx {

namespace {

// Runs one script pass: the tree is walked from the last child to the first, and group nodes are
// entered recursively. Each thread whose two run switches are on and whose waits have ended
// executes instructions until a handler stops it, the engine halts or the engine pauses. The
// current context, node, instruction and script are kept in engine.scripts.run for the handlers.
// Threads ended during a pass are held in ended_nodes until the pass is over. In debug
// configuration the cursor corners are checked once every kCornerCheckInterval instructions.
constexpr uint64_t kCornerCheckInterval = 1024;

// The debug corner exit: a script stuck in an endless loop is ended by moving the cursor
// through the four corners of the screen and answering Yes.
void CheckCornerExit(Engine& engine) {
    int32_t x = 0;
    int32_t y = 0;
    // Returns quietly when the cursor position cannot be read or when not all four corners have
    // been visited yet.
    if (!engine.platform.input.ScreenCursorPosition(x, y) ||
        !MarkCursorCorner(engine.scripts.run.corner_bits, x, y, engine.display.desktop_width,
                          engine.display.desktop_height)) {
        return;
    }
    Desktop& desktop = engine.platform.desktop;
    const MessageBoxAnswer answer = desktop.ShowMessageBox(
        SjisText(desktop.Cp932FromUtf8("マウスによる画面四隅への移動を検出しました。\n\n"
                                       "強制的に終了します。よろしいですか？")),
        SjisText(desktop.Cp932FromUtf8("[デバッグ機能]")), MessageBoxButtons::YesNo);
    if (answer == MessageBoxAnswer::Yes) {
        // The flag stops ExecuteThread before its next instruction and ends the pass loops.
        engine.state.halt = true;
    }
}

// Whether the thread may run in this pass; counts down its waits.
bool ReadyToRun(Engine& engine, ScriptContext& context) {
    // A context already stamped with the current pass counter does not run again in that pass.
    if (context.pass_stamp == engine.state.pass_counter) {
        return false;
    }
    context.pass_stamp = engine.state.pass_counter;
    // A thread waiting for a message advance stays blocked, and its other waits do not count down,
    // until AdvanceMessage clears the wait.
    if (context.waiting_for_advance != 0) {
        AdvanceMessage(engine, context);
        if (context.waiting_for_advance != 0) {
            return false;
        }
    }
    if (context.frame_wait != 0) {
        // Decremented before the test below, so a frame wait of 1 lets the thread run in this same
        // pass.
        --context.frame_wait;
    }
    if (context.time_wait != 0 &&
        static_cast<int32_t>(engine.platform.clock.NowMs() - context.time_wait) >= 0) {
        context.time_wait = 0;
    }
    return context.frame_wait == 0 && context.time_wait == 0;
}

void ExecuteThread(Engine& engine, ScriptContext& context) {
    InterpreterState& run = engine.scripts.run;
    const std::atomic<bool>& halt = engine.state.halt;
    const bool count_instructions = engine.config.debug;
    while (!halt) {
        const CompiledScript* script = context.script;
        const uint32_t ip = context.instruction_pointer;
        // Running off the end of the bound instructions is fatal; run.executing records the
        // position for the report.
        if (script == nullptr || ip >= script->bound.size()) {
            run.executing = ip;
            ReportError(engine, ErrorCode::Internal, Severity::Fatal, {},
                        "script " + std::to_string(context.script_number) +
                            " ran past its last instruction (" + std::to_string(ip) + ")");
            return;
        }
        if (run.dispatch == DispatchMode::PauseAware && engine.timing.paused) {
            // The paused engine takes this instruction again once it runs again. The frame
            // step goes on meanwhile, so the window is served and can end the pause.
            return;
        }
        const BoundInstruction& instruction = script->bound[ip];
        // The pointer is advanced before the handler runs, so a handler that moves it, as
        // JumpToLabel does, keeps its new value.
        context.instruction_pointer = ip + 1;
        run.executing = ip;
        run.instruction = &instruction;
        run.script = script;
        const HandlerResult result = instruction.handler(engine);
        ++run.executed_instructions;
        if (count_instructions && run.executed_instructions % kCornerCheckInterval == 0) {
            CheckCornerExit(engine);
        }
        // Any result other than Continue ends the thread's turn for this pass.
        if (result != HandlerResult::Continue) {
            return;
        }
    }
}

} // namespace

void RunScriptPassOver(Engine& engine, NamedNode& node) {
    InterpreterState& run = engine.scripts.run;
    // Counting down from the last child takes the highest priority first; the halt flag is checked
    // between children.
    for (int32_t position = node.child_count - 1; position >= 0 && !engine.state.halt; --position) {
        NamedNode* child = ChildAt(node, position);
        if (child == nullptr || !child->payload) {
            continue;
        }
        ScriptContext& context = ContextOf(*child);
        if (context.run_switch_a == 0 || context.run_switch_b == 0) {
            continue;
        }
        // A group takes part only when its own switches are on; its children then run within this
        // same pass.
        if (child->group) {
            RunScriptPassOver(engine, *child);
            continue;
        }
        run.context = &context;
        run.node = child;
        if (!ReadyToRun(engine, context)) {
            continue;
        }
        ExecuteThread(engine, context);
        // Cleared after the thread's turn, so between threads nothing refers to the last
        // instruction or script.
        run.instruction = &kNoInstruction;
        run.script = nullptr;
    }
}

bool RunScriptPass(Engine& engine) {
    ScriptSystem& scripts = engine.scripts;
    if (scripts.loaded) {
        RunScriptPassOver(engine, scripts.tree_root);
    }
    // Nodes ended by EndThread during the pass are released only here, after no handler can still
    // be running on them.
    scripts.ended_nodes.clear();
    return engine.state.halt;
}

Status JumpToLabel(Engine& engine, ScriptContext& context, int32_t label_index) {
    const LabelTable& labels = engine.scripts.labels;
    if (label_index < 0 || static_cast<std::size_t>(label_index) >= labels.labels.size()) {
        return Status::NotFound;
    }
    const LabelEntry& label = labels.labels[static_cast<std::size_t>(label_index)];
    // Label depths are relative to the label's script; inside a call the caller's depths at the
    // call are added, so 2 plus 3 gives an IF depth of 5.
    int32_t if_depth = label.if_depth;
    int32_t loop_depth = label.loop_depth;
    if (context.call_depth > 0) {
        const CallFrame& caller = context.Frame(context.call_depth - 1);
        if_depth += caller.if_depth_at_call;
        loop_depth += caller.loop_depth_at_call;
    }
    // Checked before anything changes, so on failure the context keeps its script, pointer and
    // depths.
    if (if_depth >= kMaxNesting || loop_depth >= kMaxNesting) {
        ReportError(engine, ErrorCode::NestingTooDeep, Severity::Fatal,
                    {if_depth >= kMaxNesting ? "IF" : "LOOP", int64_t{kMaxNesting}},
                    "label " + label.name + " would open 64 or more blocks");
        return Status::NotFound;
    }
    // A script is loaded only when the label lies in another script or when the context has no
    // script.
    if (context.script == nullptr || label.script_number != context.script_number) {
        CompiledScript* script = EnsureScriptLoaded(engine, label.script_number);
        if (script == nullptr) {
            return Status::NotFound;
        }
        BindContextToScript(context, script, label.script_number);
    }
    context.instruction_pointer = label.instruction_index;
    context.if_depth = static_cast<int8_t>(if_depth);
    context.loop_depth = static_cast<int8_t>(loop_depth);
    return Status::Ok;
}

void EndThread(Engine& engine, NamedNode& node) {
    engine.scripts.ended_nodes.push_back(UnlinkNode(node));
}

void UpdatePauseState(Engine& engine, bool window_active) {
    TimingState& timing = engine.timing;
    // In Direct dispatch the paused flag is just cleared; the timers are not touched.
    if (engine.scripts.run.dispatch == DispatchMode::Direct) {
        timing.paused = false;
        return;
    }
    const uint32_t now = engine.platform.clock.NowMs();
    // Timers change only when the activity flips, so repeated calls with the same activity do
    // nothing.
    if (!window_active && !timing.paused) {
        PauseTimers(timing, now);
    } else if (window_active && timing.paused) {
        ResumeTimers(timing, now);
    }
}

bool MarkCursorCorner(uint8_t& corner_bits, int32_t x, int32_t y, int32_t desktop_width,
                      int32_t desktop_height) {
    // Each corner zone reaches 9 pixels in from both edges: with a width of 1920 the right zone
    // starts at x = 1911.
    const bool left = x <= 8;
    const bool right = x >= desktop_width - 9;
    const bool top = y <= 8;
    const bool bottom = y >= desktop_height - 9;
    // Bits accumulate across calls, so the four corners may be visited in any order over any
    // number of checks.
    if (left && top) {
        corner_bits |= 1;
    }
    if (left && bottom) {
        corner_bits |= 2;
    }
    if (right && top) {
        corner_bits |= 4;
    }
    if (right && bottom) {
        corner_bits |= 8;
    }
    if (corner_bits == 15) {
        corner_bits = 0;
        return true;
    }
    return false;
}

} // namespace vx
