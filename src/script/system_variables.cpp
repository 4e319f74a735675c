// System variables: the values the engine supplies to scripts.
#include "script/system_variables.h"

#include <ctime>

#include "core/engine.h"
#include "layers/message_text.h"
#include "sound/sound_commands.h"

namespace vx {

namespace {

// Answers reads and writes of system variables, the numbered values the engine supplies to
// scripts. SystemVariableKind and IsSystemVariableWritable classify a number; ReadSystemInteger,
// ReadSystemFloat and ReadSystemText each switch on the number and fetch from engine state, the
// running thread's context and call frame, the platform, or engine.system_values. Key numbers from
// 122 to 525 go through the key table and the input key records. Writes check writability and kind
// first, and an accepted number without its own field is kept in engine.system_values by number
// and element.
constexpr double kPi = 3.141592653589793;

// Puts the number in the high 32 bits and the element's low 32 bits below it, so elements that
// differ only above bit 31 share a key.
uint64_t StoreKey(uint32_t number, int64_t element) {
    return (static_cast<uint64_t>(number) << 32) | static_cast<uint32_t>(element);
}

// Parameter slot e (1..10) as an index 0..9, or -1.
int32_t CallSlot(int64_t element) {
    return element >= 1 && element <= kCallValueCount ? static_cast<int32_t>(element - 1) : -1;
}

ScriptContext* Current(Engine& engine) {
    return engine.scripts.run.context;
}

CallFrame* CurrentFrame(Engine& engine) {
    ScriptContext* context = Current(engine);
    if (context == nullptr) {
        return nullptr;
    }
    // Frame creates the frame for the current call depth if it does not exist yet, so reading a
    // parameter never finds a null frame.
    return &context->Frame(context->call_depth);
}

// Elements 0 to 7 are year, month 1 to 12, day, weekday, hour, minute, second and millisecond; any
// other gives 0.
int64_t DateElement(const std::tm& when, int32_t milliseconds, int64_t element) {
    switch (element) {
    case 0:
        return when.tm_year + 1900;
    case 1:
        return when.tm_mon + 1;
    case 2:
        return when.tm_mday;
    case 3:
        return when.tm_wday;
    case 4:
        return when.tm_hour;
    case 5:
        return when.tm_min;
    case 6:
        return when.tm_sec;
    case 7:
        return milliseconds;
    default:
        return 0;
    }
}

int64_t ReadDate(Engine& engine, int64_t element) {
    using Clock = std::chrono::system_clock;
    // Elements 8 to 15 ask the same fields of the engine's start time, so element 9 is the start
    // month; lower elements use the current time.
    const Clock::time_point moment = element >= 8 ? engine.state.start_time : Clock::now();
    const std::time_t seconds = Clock::to_time_t(moment);
    // Milliseconds are the remainder of the moment's milliseconds since the epoch.
    const auto milliseconds = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() %
        1000);
    std::tm local{};
    // localtime_r converts to local time into the caller's tm.
    localtime_r(&seconds, &local);
    return DateElement(local, milliseconds, element >= 8 ? element - 8 : element);
}

int64_t ScriptTimerMs(Engine& engine, int64_t timer) {
    return TimerElapsed(engine.timing, static_cast<int32_t>(timer), engine.platform.clock.NowMs());
}

// The key index a key-counter variable (122 to 392) refers to, or -1. Joystick j's keys are
// 384 + 36 j: the four directions, then 32 buttons.
int32_t KeyIndexOf(Engine& engine, uint32_t number, int64_t element) {
    const auto& table = engine.scripts.definitions.key_table;
    // joystick yields -1 for a joystick number outside 0 to kMaxJoysticks - 1, otherwise its key
    // at offset; offsets 0 to 3 are the directions.
    auto joystick = [](int64_t j, int32_t offset) {
        return j >= 0 && j < kMaxJoysticks
                   ? kJoystickKeyBase + kJoystickKeySpan * static_cast<int32_t>(j) + offset
                   : -1;
    };
    // button splits the element into joystick e / 32 and button e % 32 after the four directions,
    // so element 33 is joystick 1 at offset 5.
    auto button = [&](int64_t e) {
        return e >= 0 ? joystick(e / 32, 4 + static_cast<int32_t>(e % 32)) : -1;
    };
    // Variable 122 takes the key index straight from the element, 1 to kKeyCount - 1.
    if (number == 122) {
        return element >= 1 && element < kKeyCount ? static_cast<int32_t>(element) : -1;
    }
    // 125 to 253 and 259 to 386 map through the key table by their distance from the range start;
    // 254 to 257 and 388 to 391 are joystick directions, 258 and 392 buttons.
    if (number >= 125 && number <= 253) {
        return table[number - 125];
    }
    if (number >= 254 && number <= 257) {
        return joystick(element, static_cast<int32_t>(number - 254));
    }
    if (number == 258) {
        return button(element);
    }
    if (number >= 259 && number <= 386) {
        return table[number - 259];
    }
    if (number >= 388 && number <= 391) {
        return joystick(element, static_cast<int32_t>(number - 388));
    }
    if (number == 392) {
        return button(element);
    }
    return -1;
}

// What the key-index variables 393 to 525 answer: the key-table entry, or for the joystick
// numbers the index arithmetic itself, whatever the element (divisions truncate toward 0).
int64_t KeyIndexNumber(Engine& engine, uint32_t number, int64_t element) {
    // 393 to 520 answer the key-table entry; 521 to 524 answer number + 36 element - 137, so 521
    // with element 0 gives 384; 525 answers 36 (element / 32) + element % 32 + 388, so element 33
    // gives 425.
    if (number <= 520) {
        return engine.scripts.definitions.key_table[number - 393];
    }
    if (number <= 524) {
        return int64_t{number} + 36 * element - 137;
    }
    return 36 * (element / 32) + element % 32 + 388;
}

// These numbers read and write a key's presses; the other key numbers use its counter.
bool IsPressCount(uint32_t number) {
    return (number >= 259 && number <= 386) || (number >= 388 && number <= 392);
}

bool IsKeyIndexQuery(uint32_t number) {
    return number >= 393 && number <= 525;
}

int64_t WindowMouse(Engine& engine, int32_t window, bool y) {
    const GameWindow& game_window = engine.windows[static_cast<std::size_t>(window)];
    return y ? game_window.mouse_y : game_window.mouse_x;
}

int64_t ArgumentCount(const Engine& engine) {
    int64_t count = 0;
    // Slot 0 is skipped and only non-empty slots from 1 on are counted.
    for (std::size_t slot = 1; slot < engine.state.arguments.size(); ++slot) {
        count += engine.state.arguments[slot].empty() ? 0 : 1;
    }
    return count;
}

std::string HostText(Engine& engine, const std::string& utf8) {
    return engine.platform.desktop.Cp932FromUtf8(utf8);
}

} // namespace

VariableKind SystemVariableKind(uint32_t number) {
    // Numbers not listed are integers, including every key number.
    switch (number) {
    case 10:
    case 51:
    case 55:
    case 59:
        return VariableKind::Float;
    case 12:
    case 14:
    case 52:
    case 56:
    case 60:
    case 81:
    case 82:
    case 83:
    case 84:
    case 85:
    case 100:
    case 101:
    case 103:
    case 105:
    case 106:
    case 107:
    case 108:
    case 109:
        return VariableKind::Text;
    default:
        return VariableKind::Integer;
    }
}

bool IsSystemVariableWritable(uint32_t number) {
    return number == 15 || (number >= 95 && number <= 98) || number == 100 || number == 101 ||
           number == 106 || number == 109 || number == 110 || (number >= 122 && number <= 386) ||
           (number >= 388 && number <= 392);
}

int64_t ReadSystemInteger(Engine& engine, uint32_t number, int64_t element) {
    // Key numbers are handled first; 123 and 124 lie in the range but are plain fields read in the
    // switch.
    if (number >= 122 && number <= 525 && number != 123 && number != 124) {
        if (IsKeyIndexQuery(number)) {
            return KeyIndexNumber(engine, number, element);
        }
        const int32_t key = KeyIndexOf(engine, number, element);
        // A key index of -1 or beyond kKeyCount reads 0, as does 387, which KeyIndexOf maps to -1.
        if (key < 0 || key >= kKeyCount) {
            return 0;
        }
        const KeyRecord& record = engine.input.keys[static_cast<std::size_t>(key)];
        return IsPressCount(number) ? record.presses : record.counter;
    }
    // slot is computed once for the cases that read call values; it is -1 unless the element is 1
    // to 10.
    const int32_t slot = CallSlot(element);
    switch (number) {
    case 15:
        return static_cast<int64_t>(engine.input_events.dropped_files.size());
    case 95:
        return engine.input_events.maximize_press;
    case 96:
        return engine.input_events.minimize_press;
    case 97:
        return engine.input_events.close_press;
    case 98: {
        const auto found = engine.system_values.integers.find(StoreKey(number, element));
        return found == engine.system_values.integers.end() ? 0 : found->second;
    }
    case 110:
        return engine.input_events.last_command;
    case 111:
    // 111 and 112 both read window 0's x; 113 to 115 read windows 1 to 3, so 114 is window 2; 116
    // to 120 do the same for y.
    case 112:
        return WindowMouse(engine, 0, false);
    case 113:
    case 114:
    case 115:
        return WindowMouse(engine, static_cast<int32_t>(number - 112), false);
    case 116:
    case 117:
        return WindowMouse(engine, 0, true);
    case 118:
    case 119:
    case 120:
        return WindowMouse(engine, static_cast<int32_t>(number - 117), true);
    case 123:
        return engine.input_events.last_key;
    case 124:
        return engine.input_events.last_button;
    case 0:
        // The date reads only elements 0 to 15; others give 0 without asking the clock.
        return element >= 0 && element < 16 ? ReadDate(engine, element) : 0;
    case 1:
        // Element 0 is the clock's current milliseconds; 1 to 4 are the elapsed times of those
        // script timers.
        if (element == 0) {
            return engine.platform.clock.NowMs();
        }
        return element >= 1 && element <= 4 ? ScriptTimerMs(engine, element) : 0;
    case 2:
        return engine.state.os_generation;
    case 4:
        return SoundAvailable(engine);
    case 5:
        return static_cast<int64_t>(engine.platform.desktop.QueryMemory().total_bytes);
    case 6:
        return engine.platform.desktop.QueryMemory().load_percent;
    case 7:
        return static_cast<int64_t>(engine.platform.desktop.QueryMemory().available_bytes);
    case 9:
        return engine.state.folder_not_writable ? 1 : 0;
    case 10:
        return 3;
    case 11:
        return engine.config.debug ? 1 : 0;
    case 13:
        return ArgumentCount(engine);
    case 48: {
        const ScriptContext* context = Current(engine);
        // 48 is the counter of the innermost loop, 1 in its first iteration, and 0 outside any
        // loop.
        if (context == nullptr || context->loop_depth <= 0) {
            return 0;
        }
        return context->loop_stack[static_cast<std::size_t>(context->loop_depth - 1)].counter;
    }
    case 49:
        return 999;
    case 50:
    case 53:
    case 54:
    case 57: {
        const CallFrame* frame = CurrentFrame(engine);
        if (frame == nullptr || slot < 0) {
            return 0;
        }
        // 50 and 53 read the parameters passed into this call level, 54 and 57 the values returned
        // to it; 50 and 54 give the integer, 53 and 57 the given flag.
        const CallValues& values = number < 54 ? frame->parameters : frame->return_values;
        return number == 50 || number == 54 ? values.integers[static_cast<std::size_t>(slot)]
                                            : values.given[static_cast<std::size_t>(slot)];
    }
    case 58: {
        const ScriptContext* context = Current(engine);
        // 58 reads the integers passed when THREAD started this thread at a label.
        return context == nullptr || slot < 0
                   ? 0
                   : context->thread_parameters.integers[static_cast<std::size_t>(slot)];
    }
    case 86:
        return kScriptFormatVersion;
    case 87:
        return static_cast<int64_t>(engine.state.frame_counter.load());
    case 88:
        return static_cast<int64_t>(engine.state.pass_counter);
    case 89:
        return ScriptTimerMs(engine, 1);
    case 90:
        return static_cast<int64_t>(engine.settings.save_folder_mode);
    case 92:
        return engine.display.desktop_bits;
    case 93:
        // When no monitor size is known (0 or less), the desktop size is answered.
        return engine.display.monitor_width > 0 ? engine.display.monitor_width
                                                : engine.display.desktop_width;
    case 94:
        return engine.display.monitor_height > 0 ? engine.display.monitor_height
                                                 : engine.display.desktop_height;
    case 99:
        return engine.settings.script_value;
    case 102:
        return engine.scripts.header.script_value_count;
    case 104:
        return engine.scripts.tree_root.child_count;
    default:
        return 0;
    }
}

double ReadSystemFloat(Engine& engine, uint32_t number, int64_t element) {
    const int32_t slot = CallSlot(element);
    switch (number) {
    case 10:
        return kPi;
    case 51:
    case 55: {
        const CallFrame* frame = CurrentFrame(engine);
        if (frame == nullptr || slot < 0) {
            return 0.0;
        }
        const CallValues& values = number == 51 ? frame->parameters : frame->return_values;
        return values.reals[static_cast<std::size_t>(slot)];
    }
    case 59: {
        const ScriptContext* context = Current(engine);
        return context == nullptr || slot < 0
                   ? 0.0
                   : context->thread_parameters.reals[static_cast<std::size_t>(slot)];
    }
    default:
        // Every other number, integer variables included, is read through ReadSystemInteger and
        // converted.
        return static_cast<double>(ReadSystemInteger(engine, number, element));
    }
}

Status ReadSystemText(Engine& engine, uint32_t number, int64_t element, std::string& out) {
    const SystemVariableStore& store = engine.system_values;
    const int32_t slot = CallSlot(element);
    // out is cleared first, so a case that finds nothing returns Ok with empty text.
    out.clear();
    switch (number) {
    case 12:
        // Element 0 is the executable path; 1 to kArgumentSlots - 1 are the command-line
        // arguments, and any other element leaves the text empty.
        if (element == 0) {
            out = HostText(engine, engine.paths.executable);
        } else if (element >= 1 && element < static_cast<int64_t>(kArgumentSlots)) {
            out = engine.state.arguments[static_cast<std::size_t>(element)].bytes;
        }
        return Status::Ok;
    case 14: {
        const auto& dropped = engine.input_events.dropped_files;
        // A dropped-file index outside the list is a fatal error, while the other text reads here
        // return Ok.
        if (element < 0 || static_cast<uint64_t>(element) >= dropped.size()) {
            ReportError(engine, ErrorCode::ArrayIndexOutOfRange, Severity::Fatal, {},
                        "dropped file " + std::to_string(element) + " of " +
                            std::to_string(dropped.size()));
            return Status::NotFound;
        }
        out = dropped[static_cast<std::size_t>(element)].bytes;
        return Status::Ok;
    }
    case 52:
    case 56: {
        const CallFrame* frame = CurrentFrame(engine);
        if (frame != nullptr && slot >= 0) {
            const CallValues& values = number == 52 ? frame->parameters : frame->return_values;
            out = values.texts[static_cast<std::size_t>(slot)];
        }
        return Status::Ok;
    }
    case 60: {
        const ScriptContext* context = Current(engine);
        if (context != nullptr && slot >= 0) {
            out = context->thread_parameters.texts[static_cast<std::size_t>(slot)];
        }
        return Status::Ok;
    }
    case 81:
        out = HostText(engine, engine.paths.game_folder);
        return Status::Ok;
    case 82:
        out = HostText(engine, engine.paths.data_folder);
        return Status::Ok;
    case 83:
        out = HostText(engine, engine.settings.save_folder);
        return Status::Ok;
    case 84:
        out = HostText(engine, engine.paths.app_data_folder);
        return Status::Ok;
    case 85:
        out = HostText(engine, engine.paths.documents_folder);
        return Status::Ok;
    case 100:
        out = MessageOperationLetters(engine);
        return Status::Ok;
    case 101:
        out = MessageTextBytes(engine);
        return Status::Ok;
    case 103:
        if (engine.scripts.run.node != nullptr) {
            out = engine.scripts.run.node->name;
        }
        return Status::Ok;
    case 105:
        // 105 gives a one-byte text from the element's low byte; a low byte of 0, as for element
        // 256, gives empty text.
        if ((element & 0xFF) != 0) {
            out.assign(1, static_cast<char>(element & 0xFF));
        }
        return Status::Ok;
    case 106:
        out = engine.layers.tree.current_folder;
        return Status::Ok;
    case 107:
        out = store.sound_base_path;
        return Status::Ok;
    case 108:
        out = store.thread_base_path;
        return Status::Ok;
    case 109:
        out = store.menu_base_path;
        return Status::Ok;
    default:
        return Status::Ok;
    }
}

Status WriteSystemInteger(Engine& engine, uint32_t number, int64_t element, int64_t value) {
    // The number must be both writable and of integer kind, so a text variable such as 100 is
    // refused here although it is writable.
    if (!IsSystemVariableWritable(number) || SystemVariableKind(number) != VariableKind::Integer) {
        ReportError(engine, ErrorCode::SystemVariableReadOnly, Severity::Fatal, {},
                    "system variable " + std::to_string(number) + " takes no number");
        return Status::NotFound;
    }
    // Key numbers write the presses or counter of their key; an element that maps to no key is
    // ignored and still returns Ok.
    if (number >= 122 && number <= 392 && number != 123 && number != 124) {
        const int32_t key = KeyIndexOf(engine, number, element);
        if (key >= 0 && key < kKeyCount) {
            KeyRecord& record = engine.input.keys[static_cast<std::size_t>(key)];
            (IsPressCount(number) ? record.presses : record.counter) = value;
        }
        return Status::Ok;
    }
    // The fields below are 32-bit, so the value is truncated to int32_t before storing.
    const auto narrow = static_cast<int32_t>(value);
    switch (number) {
    case 15:
        // Only clearing makes sense for a list the window fills; other counts keep the names.
        if (value == 0) {
            engine.input_events.dropped_files.clear();
        }
        return Status::Ok;
    case 95:
        engine.input_events.maximize_press = narrow;
        return Status::Ok;
    case 96:
        engine.input_events.minimize_press = narrow;
        return Status::Ok;
    case 97:
        engine.input_events.close_press = narrow;
        return Status::Ok;
    case 110:
        engine.input_events.last_command = narrow;
        return Status::Ok;
    case 123:
        engine.input_events.last_key = narrow;
        return Status::Ok;
    case 124:
        engine.input_events.last_button = narrow;
        return Status::Ok;
    // Only 98 passes the checks without a case of its own; its value is kept in the map that
    // ReadSystemInteger reads for 98, one entry per element.
    default:
        engine.system_values.integers[StoreKey(number, element)] = value;
        return Status::Ok;
    }
}

// The element is ignored; only 100, 101, 106 and 109 can be written, and any other number, even a
// text one such as 107, is a fatal error.
Status WriteSystemText(Engine& engine, uint32_t number, int64_t, std::string_view text) {
    SystemVariableStore& store = engine.system_values;
    switch (number) {
    case 100:
        SetMessageOperationLetters(engine, text);
        return Status::Ok;
    case 101:
        SetMessageTextBytes(engine, text);
        return Status::Ok;
    case 106: // the folder relative layer names resolve against, kept by the layer tree
        engine.layers.tree.current_folder.assign(text);
        return Status::Ok;
    case 109:
        store.menu_base_path.assign(text);
        return Status::Ok;
    default:
        ReportError(engine, ErrorCode::SystemVariableReadOnly, Severity::Fatal, {},
                    "system variable " + std::to_string(number) + " takes no text");
        return Status::NotFound;
    }
}

} // namespace vx
