// The command catalog: name, argument names, fetch modes and check kinds of all 104 codes.
#include "script/command_catalog.h"

#include <cstdlib>
#include <string>

namespace vx {
namespace {

// Each command's arguments are written as one line of words, one word per argument id in
// id order:
//
//   name        integer argument, no range check
//   name:K      integer argument with check kind K
//   name$       text argument
//   name~       raw expression: the command evaluates it itself (floating-point operands,
//               values whose type decides what the command does)
//   name!       nothing is fetched: the command reads the argument record itself
//   name#A-B    the same argument repeated for A..B, named nameA..nameB (i#1-10: i1..i10)
//   -           an id the command does not use, named "unusedN" so that ids stay in place
//   -N          N such ids
//
// Arguments that name a variable element to receive an answer ("target") are fetched as
// integers: the fetcher keeps the variable reference of the expression, which is what the
// command uses. Selector arguments, whose presence alone counts, are plain integers.
// Check kinds are given only where the command states a range for the value; relative
// updates clamp their results themselves, so their operands carry no check unless the
// command states the accepted values.
struct CatalogRow {
    uint8_t code;
    const char* name;
    const char* arguments;
};

// Commands that only evaluate their arguments (or not even that) have no arguments of their
// own; they get a small generic set so that scripts can still write them and the range
// check of "count" can be seen to apply (NO_OP_*) or not (IGNORED_*).
constexpr const char* kGenericArguments = "value count:1 text$";

// clang-format off
constexpr CatalogRow kCatalog[] = {
    {0, "NO_OP_0", kGenericArguments},
    {1, "LAYER", "path$ visible opacity:12 x y order width height -4 unused12 flag13 "
                 "param#1-4 real#1-3 upload#1-2 level:12 colour switch path2$ renderer_level:12 "
                 "filter:3 file$ source$ alpha_source$ - mask_level:12 mask$ mask_softness "
                 "blend:11 - user"},
    {2, "IMAGE_EDIT", "source$ dest1$ dest2$ dest3$ - p q text$ x1 y1 x2 y2 width height "
                      "sx1 sy1 sx2 sy2 width100 height100 nearest bilinear bicubic reduce sinc "
                      "rotate - saturation balance sepia paste paste2 crossfade transition "
                      "difference common autocrop canvas brightness threshold flip mirror mosaic "
                      "blur hblur vblur blur2 scatter hwave vwave wave negative fill_colour "
                      "fill_alpha fill_pixel swirl style draw_text copy_all copy swap swap2 "
                      "sprite"},
    {3, "LAYER_DELETE", "path$"},
    {4, "LAYER_GET", "path$ exists visible opacity x y order - mask_level mask_path "
                     "mask_softness blend width height window_colour window_alpha window_pixel "
                     "colour bounds user target px py"},
    {5, "CLIPBOARD_SET", "set text$"},
    {6, "CLIPBOARD_GET", "get target"},
    {7, "NO_OP_7", kGenericArguments},
    {8, "CSV_READ", "path$ count read target"},
    {9, "IGNORED_9", kGenericArguments},
    // The default button (1..3) and the icon (1..4) fall back to none for other values, so
    // they carry no check.
    {10, "MESSAGE_BOX", "caption$ text$ -7 input$ input_target result - ok_cancel yes_no "
                        "yes_no_cancel input_dialog max_length default_button icon"},
    {11, "ELSE", "condition! next!"},
    {12, "QUIT", "restart"},
    // Argument id k (2..99) sets option switch k - 1; switch 1 is the LAYER warning.
    {13, "COMMAND_OPTIONS", "-2 switch#1-98"},
    {14, "NO_OP_14", kGenericArguments},
    {15, "FILE", "path$ destination$ folder$ make_folder copy delete run run_wait "
                 "parameters$ quality layer$ bmp png jpeg preload_image preload_sound"},
    {16, "FILE_QUERY", "folder$ file$ image$ sound$ exists size program target"},
    {17, "FLASH", "file$ play x y width height user"},
    {18, "FLASH_CLOSE", ""},
    {19, "FLASH_GET", "playing velomma x y width height frame user frames target"},
    // The variable and its sizes, and the initial value whose type follows the variable,
    // are evaluated by the command itself.
    {20, "DECLARE_FLOAT", "variable~ value~"},
    {21, "TEXT_STYLE", "slot font face$ antialias colour1:25 colour2:25 gradient:8 "
                       "direction:8 blend:3 size:12 height:12 bold:3"},
    {22, "TEXT_STYLE_GET", "font face_name antialias colour1 colour2 gradient direction blend "
                           "size height bold font_count zero script_flag char_width "
                           "char_height - text$ target"},
    // A rate of 0 or below would stop the frame pacing: refused here.
    {23, "FRAME_RATE", "fps:2 skip"},
    {24, "UNBOUND_24", ""},
    {25, "UNBOUND_25", ""},
    {26, "UNBOUND_26", ""},
    {27, "UNBOUND_27", ""},
    // The label is a text; GOTO reads its record itself (the loader may resolve it).
    {28, "GOTO", "label$"},
    // Floating-point parameters are raw so that they keep their fraction.
    {29, "GOSUB", "label$ i#1-10 f~#1-10 s$#1-10"},
    // Records 1 and 2 hold the next branch head and the IF_END in their length field.
    {30, "IF", "condition! next! end!"},
    {31, "BRANCH_END", ""},
    {32, "IF_BREAK", "levels"},
    {33, "IF_REPEAT", "levels"},
    {34, "IF_END", ""},
    {35, "INPUT_SETTINGS", "keyboard joystick mouse"},
    {36, "DECLARE_INT", "variable~ value~"},
    {37, "IGNORED_37", kGenericArguments},
    {38, "LABEL_EXISTS", "label$ target trigger"},
    // Both records are evaluated by the command: the target in its own kind, the value by
    // the target's type.
    {39, "LET", "target! value!"},
    {40, "LOAD_DATA", "file$ slot variable layer$"},
    // Record 1 holds the LOOP_END in its length field. A count of -1 loops for ever.
    {41, "LOOP", "count end!"},
    {42, "LOOP_BREAK", "levels"},
    {43, "LOOP_NEXT", "levels"},
    {44, "LOOP_END", ""},
    {45, "UNBOUND_45", ""},
    {46, "MATH", "target x~ y~ text$ sin asin sinh cos acos cosh tan atan2 atan tanh sqrt abs "
                 "exp log log10 pow random crc32"},
    {47, "PLACEMENT_CALC", "integers floats"},
    {48, "MENU_ITEM", "path$ text$ order visible enabled checked id"},
    {49, "MENU_POPUP", "group$ show"},
    {50, "MENU_DELETE", "path$"},
    {51, "MENU_GET", "target path$ text exists order visible enabled checked id"},
    {52, "NO_OP_52", kGenericArguments},
    {53, "NO_OP_53", kGenericArguments},
    {54, "NO_OP_54", kGenericArguments},
    // Display modes are 0, 1 and 2.
    {55, "CURSOR", "mode:4 hide_ms on_move on_button on_wheel x y shape hot_x hot_y layer$"},
    {56, "MOVIE", "file$ control x y width height volume:12"},
    {57, "MOVIE_CLOSE", ""},
    {58, "MOVIE_QUERY", "playing x y width height volume mpeg_file$ target"},
    {59, "RESERVED_59", kGenericArguments},
    {60, "IGNORED_60", kGenericArguments},
    {61, "REGISTRY_READ", "key$ value$ target"},
    // Floating-point return values are raw like GOSUB's parameters.
    {62, "RETURN", "i#1-10 f~#1-10 s$#1-10"},
    {63, "IGNORED_63", kGenericArguments},
    // The record's first two words are the message position, not an expression.
    {64, "TEXT_WAIT", "position!"},
    {65, "IGNORED_65", kGenericArguments},
    {66, "IGNORED_66", kGenericArguments},
    {67, "IGNORED_67", kGenericArguments},
    {68, "UNBOUND_68", ""},
    {69, "SAVE_DATA", "file$ slot variable layer$"},
    {70, "SAVE_SLOTS_CLEAR", ""},
    {71, "RESERVED_71", kGenericArguments},
    {72, "SOUND", "name$ audible file$ play pause ramp_ms start_ms loop_ms end_ms passes "
                  "volume:12 pan:14 frequency:14"},
    {73, "SOUND_RELEASE", "name$"},
    {74, "SOUND_QUERY", "name$ loaded audible playing paused volume pan frequency file format "
                        "start_ms loop_ms end_ms passes passes_done position_ms length_ms "
                        "channels bits rate level1 level2 target"},
    {75, "DECLARE_TEXT", "variable~ value~"},
    {76, "ENGINE_SETTINGS", "keep_awake background_run design_width design_height "
                            "timer#1-4 movie_skip"},
    {77, "SCRIPT_INFO", "name count value number target"},
    // Floating-point parameters take the arguments' integer values. Text parameters 24..33 are
    // accepted; a thread start stores the numbers only.
    {78, "THREAD", "name$ run_a run_b priority i#1-10 f#1-10 s$#1-10 label$ state$ - now"},
    {79, "THREAD_END", "name$"},
    {80, "THREAD_INFO", "name$ target exists run_a run_b priority script_name script_number "
                        "line caller_script_name caller_script_number caller_line "
                        "text_position1 text_position2 -2 if_depth call_depth loop_depth "
                        "state"},
    {81, "MESSAGE_SETUP", "layer$ mode advance#1-4 skip#1-4 delay newline page newline_small "
                          "page_small click reset newline_after page_after click_after "
                          // Beyond the original: an outline behind the message characters.
                          "outline outline_colour:25"},
    {82, "MESSAGE_GET", "- mode pen_x pen_y waiting newline_after page_after click_after "
                        "target"},
    {83, "TRAY_ICON", "mode tip$ layer$ menu$"},
    {84, "NO_OP_84", kGenericArguments},
    {85, "VAR_EDIT", "source destination delete extract start count convert upper upper_wide "
                     "lower lower_wide to_wide to_narrow resize insert remove"},
    // The floating-point search value is raw so that it keeps its fraction.
    {86, "VAR_INFO", "variable target type first_char_bytes dimensions size#1-8 length search "
                     "find_integer find_float~ find_text$ from"},
    // Negative waits would wrap to very long ones.
    {87, "WAIT", "frames:1 ms:1"},
    {88, "WINDOW", "window:5 title$ alpha shown x y z_order width height display_width "
                   "display_height foreground maximize_box full_screen minimized maximize "
                   "can_maximize can_minimize close_mode flash_count flash_ms root$ menu$ "
                   "region$ hit$ resizable"},
    {89, "WINDOW_HIDE", "window:5"},
    {90, "WINDOW_GET", "window:5 target open alpha shown active title x y - width height "
                       "client_width client_height monitor full_screen maximized minimized"},
    {91, "MESSAGE_TEXT", "text$"},
    {92, "SEQUENCE_FRAME", "layer$ file$ frame"},
    {93, "SEQUENCE_CLOSE", ""},
    {94, "SEQUENCE_QUERY", "target frames info1 info2 info3"},
    // The value's evaluation kind says how it is formatted: 1 integer, 2 real, 3 or 4 text.
    {95, "MESSAGE_VALUE", "value~"},
    {96, "UNBOUND_96", ""},
    {97, "UNBOUND_97", ""},
    {98, "UNBOUND_98", ""},
    {99, "UNBOUND_99", ""},
    {100, "UNBOUND_100", ""},
    {101, "UNBOUND_101", ""},
    {102, "UNBOUND_102", ""},
    {103, "UNBOUND_103", ""},
};
// clang-format on

static_assert(std::size(kCatalog) == kCommandCount);
constexpr bool RowsInCodeOrder() {
    for (std::size_t i = 0; i < std::size(kCatalog); ++i) {
        if (kCatalog[i].code != i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsInCodeOrder(), "row i of the catalog must describe code i");

void AddArgument(CommandDef& command, std::string name, FetchMode mode, uint8_t check) {
    command.arguments.push_back(ArgumentDef{std::move(name), static_cast<uint8_t>(mode), check});
}

void AddUnused(CommandDef& command, int count) {
    for (int i = 0; i < count; ++i) {
        AddArgument(command, "unused" + std::to_string(command.arguments.size()),
                    FetchMode::Integer, 0);
    }
}

// Expands one word of the argument line (see the notation above).
void AddWord(CommandDef& command, std::string_view word) {
    if (word[0] == '-') {
        AddUnused(command, word.size() == 1 ? 1 : std::atoi(std::string(word.substr(1)).c_str()));
        return;
    }
    int first = 0;
    int last = -1;
    if (std::size_t hash = word.find('#'); hash != std::string_view::npos) {
        std::string range(word.substr(hash + 1));
        first = std::atoi(range.c_str());
        last = std::atoi(range.c_str() + range.find('-') + 1);
        word = word.substr(0, hash);
    }
    uint8_t check = 0;
    if (std::size_t colon = word.find(':'); colon != std::string_view::npos) {
        check = static_cast<uint8_t>(std::atoi(std::string(word.substr(colon + 1)).c_str()));
        word = word.substr(0, colon);
    }
    FetchMode mode = FetchMode::Integer;
    switch (word.back()) {
    case '$':
        mode = FetchMode::Text;
        break;
    case '~':
        mode = FetchMode::RawExpression;
        break;
    case '!':
        mode = FetchMode::None;
        break;
    default:
        break;
    }
    if (mode != FetchMode::Integer) {
        word.remove_suffix(1);
    }
    if (last < first) {
        AddArgument(command, std::string(word), mode, check);
        return;
    }
    for (int n = first; n <= last; ++n) {
        AddArgument(command, std::string(word) + std::to_string(n), mode, check);
    }
}

std::vector<CommandDef> BuildCatalog() {
    std::vector<CommandDef> commands;
    commands.reserve(kCommandCount);
    for (const CatalogRow& row : kCatalog) {
        CommandDef command;
        command.name = row.name;
        std::string_view line = row.arguments;
        while (!line.empty()) {
            std::size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) {
                break;
            }
            line.remove_prefix(start);
            std::size_t end = line.find(' ');
            AddWord(command, line.substr(0, end));
            line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
        }
        commands.push_back(std::move(command));
    }
    return commands;
}

} // namespace

std::span<const CommandDef> CommandCatalog() {
    static const std::vector<CommandDef> catalog = BuildCatalog();
    return catalog;
}

bool IsBoundCommand(uint8_t code) {
    return code < kCommandCount && !CommandCatalog()[code].name.starts_with("UNBOUND_");
}

std::optional<uint8_t> FindCommandCode(std::string_view name) {
    std::span<const CommandDef> catalog = CommandCatalog();
    for (std::size_t code = 0; code < catalog.size(); ++code) {
        if (catalog[code].name == name) {
            return static_cast<uint8_t>(code);
        }
    }
    return std::nullopt;
}

std::optional<uint8_t> FindArgumentId(const CommandDef& command, std::string_view name) {
    for (std::size_t id = 0; id < command.arguments.size(); ++id) {
        if (command.arguments[id].name == name) {
            return static_cast<uint8_t>(id);
        }
    }
    return std::nullopt;
}

std::optional<CheckRange> CheckRangeOf(uint8_t check_kind, int32_t game_width,
                                       int32_t game_height) {
    struct Row {
        int64_t minimum;
        int64_t maximum;
    };
    // Kinds 3..25 by their bounds.
    static constexpr Row kRanges[] = {
        {0, 1},    {0, 2},     {0, 3},      {1, 3},         {0, 4},        {0, 8},
        {1, 8},    {0, 15},    {0, 18},     {0, 256},       {1, 256},      {0, 512},
        {0, 1024}, {1, 1024},  {128, 1024}, {0, 2048},      {1, 2048},     {0, 8192},
        {1, 8192}, {16, 8192}, {128, 8192}, {-1, 16777215}, {0, 16777215},
    };
    CheckRange range;
    switch (check_kind) {
    case 1:
    case 2:
        range.minimum = check_kind - 1;
        range.has_maximum = false;
        range.below = ErrorCode::ArgumentNegative;
        return range;
    case 24:
        range = {-1, 16777215, true, ErrorCode::ColourOutOfRange, ErrorCode::ColourOutOfRange};
        return range;
    case 25:
        range = {0, 16777215, true, ErrorCode::ColourNegative, ErrorCode::ColourNegative};
        return range;
    case 26:
        range.maximum = static_cast<int64_t>(game_width) - 1;
        return range;
    case 27:
        range.maximum = static_cast<int64_t>(game_height) - 1;
        return range;
    case 28:
        range = {0, 3, true, ErrorCode::ArgumentBelowZero, ErrorCode::ArgumentAboveThree};
        return range;
    default:
        if (check_kind >= 3 && check_kind <= 23) {
            range.minimum = kRanges[check_kind - 3].minimum;
            range.maximum = kRanges[check_kind - 3].maximum;
            return range;
        }
        return std::nullopt;
    }
}

std::span<const std::string_view> DefaultFileErrorTexts() {
    // The messages of the POSIX error numbers 0..36 as this system numbers them.
    static constexpr std::string_view kTexts[kFileErrorTextCount] = {
        "No error",
        "Operation not permitted",
        "No such file or directory",
        "No such process",
        "Interrupted system call",
        "Input/output error",
        "No such device or address",
        "Argument list too long",
        "Exec format error",
        "Bad file descriptor",
        "No child processes",
        "Resource temporarily unavailable",
        "Cannot allocate memory",
        "Permission denied",
        "Bad address",
        "Block device required",
        "Device or resource busy",
        "File exists",
        "Invalid cross-device link",
        "No such device",
        "Not a directory",
        "Is a directory",
        "Invalid argument",
        "Too many open files in system",
        "Too many open files",
        "Inappropriate ioctl for device",
        "Text file busy",
        "File too large",
        "No space left on device",
        "Illegal seek",
        "Read-only file system",
        "Too many links",
        "Broken pipe",
        "Numerical argument out of domain",
        "Numerical result out of range",
        "Resource deadlock avoided",
        "File name too long",
    };
    return kTexts;
}

std::array<uint8_t, kKeyTableBytes> DefaultKeyTable() {
    // Entry k is the key (Windows virtual-key code) that system variables 125 + k (held
    // frames), 259 + k (presses) and 393 + k (the code itself) refer to:
    //    0..2   left, right, middle mouse button     3..10  Backspace Tab Enter Shift Ctrl Alt
    //                                                        Esc Space
    //   11..20  PageUp PageDown End Home Left Up Right Down Insert Delete
    //   21..30  digits 0..9     31..56  letters A..Z     57..66  keypad 0..9
    //   67..78  F1..F12         79..255 unassigned (0)
    std::array<uint8_t, kKeyTableBytes> table{};
    constexpr uint8_t kFirst[] = {0x01, 0x02, 0x04, 0x08, 0x09, 0x0D, 0x10, 0x11, 0x12, 0x1B, 0x20,
                                  0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2D, 0x2E};
    std::size_t k = 0;
    for (uint8_t code : kFirst) {
        table[k++] = code;
    }
    auto add_run = [&](uint8_t from, int count) {
        for (int i = 0; i < count; ++i) {
            table[k++] = static_cast<uint8_t>(from + i);
        }
    };
    add_run(0x30, 10); // digits
    add_run(0x41, 26); // letters
    add_run(0x60, 10); // keypad digits
    add_run(0x70, 12); // F1..F12
    return table;
}

CommandDefinitions DefaultCommandDefinitions() {
    CommandDefinitions definitions;
    std::span<const CommandDef> catalog = CommandCatalog();
    definitions.commands.assign(catalog.begin(), catalog.end());
    std::span<const std::string_view> texts = DefaultFileErrorTexts();
    for (std::size_t i = 0; i < kFileErrorTextCount; ++i) {
        definitions.file_error_texts[i] = std::string(texts[i]);
    }
    definitions.key_table = DefaultKeyTable();
    return definitions;
}

} // namespace vx
