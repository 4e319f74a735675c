// The command table: one handler per command code.
//
// Codes 24..27, 45, 68 and 96..103 have no command and share CmdUnbound, which reports
// 900050 when such an instruction runs (never when its script is loaded). Commands whose
// subsystem is not part of the engine yet use CmdNotBuilt, which reports the same error
// naming the command; each subsystem puts its handlers into its rows as it arrives.
#include "script/command_table.h"

#include "core/setting_commands.h"
#include "desktop/cursor.h"
#include "desktop/dialog_commands.h"
#include "desktop/flash_commands.h"
#include "desktop/menus.h"
#include "desktop/tray_icon.h"
#include "display/window_handlers.h"
#include "layers/csv_read.h"
#include "layers/image_edit_command.h"
#include "layers/layer_commands.h"
#include "layers/message_text.h"
#include "layers/sequence_commands.h"
#include "layers/text_commands.h"
#include "script/control_commands.h"
#include "script/math_commands.h"
#include "script/plain_commands.h"
#include "script/thread_commands.h"
#include "script/variable_commands.h"
#include "sound/movie_commands.h"
#include "sound/sound_commands.h"
#include "storage/file_commands.h"
#include "storage/registry_store.h"
#include "storage/save_commands.h"

namespace vx {

namespace {

// clang-format off
constexpr std::array<CommandEntry, kCommandTableSize> kCommandTable = {{
    {0, "NO_OP_0", CmdNoOp},
    {1, "LAYER", CmdLayer},
    {2, "IMAGE_EDIT", CmdImageEdit},
    {3, "LAYER_DELETE", CmdLayerDelete},
    {4, "LAYER_GET", CmdLayerGet},
    {5, "CLIPBOARD_SET", CmdClipboardSet},
    {6, "CLIPBOARD_GET", CmdClipboardGet},
    {7, "NO_OP_7", CmdNoOp},
    {8, "CSV_READ", CmdCsvRead},
    {9, "IGNORED_9", CmdIgnored},
    {10, "MESSAGE_BOX", CmdMessageBox},
    {11, "ELSE", CmdElse},
    {12, "QUIT", CmdQuit},
    {13, "COMMAND_OPTIONS", CmdCommandOptions},
    {14, "NO_OP_14", CmdNoOp},
    {15, "FILE", CmdFile},
    {16, "FILE_QUERY", CmdFileQuery},
    {17, "FLASH", CmdFlash},
    {18, "FLASH_CLOSE", CmdFlashClose},
    {19, "FLASH_GET", CmdFlashGet},
    {20, "DECLARE_FLOAT", CmdDeclareFloat},
    {21, "TEXT_STYLE", CmdTextStyle},
    {22, "TEXT_STYLE_GET", CmdTextStyleGet},
    {23, "FRAME_RATE", CmdFrameRate},
    {24, "UNBOUND_24", CmdUnbound},
    {25, "UNBOUND_25", CmdUnbound},
    {26, "UNBOUND_26", CmdUnbound},
    {27, "UNBOUND_27", CmdUnbound},
    {28, "GOTO", CmdGoto},
    {29, "GOSUB", CmdGosub},
    {30, "IF", CmdIf},
    {31, "BRANCH_END", CmdBranchEnd},
    {32, "IF_BREAK", CmdIfBreak},
    {33, "IF_REPEAT", CmdIfRepeat},
    {34, "IF_END", CmdIfEnd},
    {35, "INPUT_SETTINGS", CmdInputSettings},
    {36, "DECLARE_INT", CmdDeclareInt},
    {37, "IGNORED_37", CmdIgnored},
    {38, "LABEL_EXISTS", CmdLabelExists},
    {39, "LET", CmdLet},
    {40, "LOAD_DATA", CmdLoadData},
    {41, "LOOP", CmdLoop},
    {42, "LOOP_BREAK", CmdLoopBreak},
    {43, "LOOP_NEXT", CmdLoopNext},
    {44, "LOOP_END", CmdLoopEnd},
    {45, "UNBOUND_45", CmdUnbound},
    {46, "MATH", CmdMath},
    {47, "PLACEMENT_CALC", CmdPlacementCalc},
    {48, "MENU_ITEM", CmdMenuItem},
    {49, "MENU_POPUP", CmdMenuPopup},
    {50, "MENU_DELETE", CmdMenuDelete},
    {51, "MENU_GET", CmdMenuGet},
    {52, "NO_OP_52", CmdNoOp},
    {53, "NO_OP_53", CmdNoOp},
    {54, "NO_OP_54", CmdNoOp},
    {55, "CURSOR", CmdCursor},
    {56, "MOVIE", CmdMovie},
    {57, "MOVIE_CLOSE", CmdMovieClose},
    {58, "MOVIE_QUERY", CmdMovieQuery},
    {59, "RESERVED_59", CmdNoOp},
    {60, "IGNORED_60", CmdIgnored},
    {61, "REGISTRY_READ", CmdRegistryRead},
    {62, "RETURN", CmdReturn},
    {63, "IGNORED_63", CmdIgnored},
    {64, "TEXT_WAIT", CmdTextWait},
    {65, "IGNORED_65", CmdIgnored},
    {66, "IGNORED_66", CmdIgnored},
    {67, "IGNORED_67", CmdIgnored},
    {68, "UNBOUND_68", CmdUnbound},
    {69, "SAVE_DATA", CmdSaveData},
    {70, "SAVE_SLOTS_CLEAR", CmdSaveSlotsClear},
    {71, "RESERVED_71", CmdNoOp},
    {72, "SOUND", CmdSound},
    {73, "SOUND_RELEASE", CmdSoundRelease},
    {74, "SOUND_QUERY", CmdSoundQuery},
    {75, "DECLARE_TEXT", CmdDeclareText},
    {76, "ENGINE_SETTINGS", CmdEngineSettings},
    {77, "SCRIPT_INFO", CmdScriptInfo},
    {78, "THREAD", CmdThread},
    {79, "THREAD_END", CmdThreadEnd},
    {80, "THREAD_INFO", CmdThreadInfo},
    {81, "MESSAGE_SETUP", CmdMessageSetup},
    {82, "MESSAGE_GET", CmdMessageGet},
    {83, "TRAY_ICON", CmdTrayIcon},
    {84, "NO_OP_84", CmdNoOp},
    {85, "VAR_EDIT", CmdVarEdit},
    {86, "VAR_INFO", CmdVarInfo},
    {87, "WAIT", CmdWait},
    {88, "WINDOW", CmdWindow},
    {89, "WINDOW_HIDE", CmdWindowHide},
    {90, "WINDOW_GET", CmdWindowGet},
    {91, "MESSAGE_TEXT", CmdMessageText},
    {92, "SEQUENCE_FRAME", CmdSequenceFrame},
    {93, "SEQUENCE_CLOSE", CmdSequenceClose},
    {94, "SEQUENCE_QUERY", CmdSequenceQuery},
    {95, "MESSAGE_VALUE", CmdMessageValue},
    {96, "UNBOUND_96", CmdUnbound},
    {97, "UNBOUND_97", CmdUnbound},
    {98, "UNBOUND_98", CmdUnbound},
    {99, "UNBOUND_99", CmdUnbound},
    {100, "UNBOUND_100", CmdUnbound},
    {101, "UNBOUND_101", CmdUnbound},
    {102, "UNBOUND_102", CmdUnbound},
    {103, "UNBOUND_103", CmdUnbound},
}};
// clang-format on

constexpr bool RowsMatchCodes() {
    // Runs at compile time, through the static_assert below. InstallCommandTable copies handlers
    // by position, so row i must hold code i for each code to reach its own handler. For example,
    // an extra row inserted before UNBOUND_24 would move that row to index 25, and the build stops
    // here instead of quietly binding code 25 to the wrong handler.
    for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
        if (kCommandTable[i].code != i) {
            return false;
        }
    }
    return true;
}
// The rows are written out by hand with explicit codes, so this check compares each written code
// with its position in the array.
static_assert(RowsMatchCodes(), "row i of the command table must hold code i");

} // namespace

// The span points at the namespace-scope constexpr array, which lives for the whole program, so
// callers may keep it. Several rows share a handler. CmdNoOp serves the NO_OP and RESERVED rows,
// CmdIgnored serves the IGNORED rows, and CmdUnbound serves the fourteen UNBOUND rows. Row names
// and handlers therefore do not map one to one.
std::span<const CommandEntry> CommandTable() {
    return kCommandTable;
}

// Both the table and the slots have kCommandTableSize entries, so this loop overwrites every slot
// and leaves no slot holding an earlier handler. Calling it again on the same slots puts back the
// same handlers.
void InstallCommandTable(std::array<CommandHandler, kCommandTableSize>& slots) {
    for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
        slots[i] = kCommandTable[i].handler;
    }
}

// Returns the same function the UNBOUND rows of the table hold. A caller that meets a code outside
// the table can therefore get the unbound behaviour without indexing past the end of the table.
CommandHandler UnboundHandler() {
    return CmdUnbound;
}

// fill writes 1 into every element of command_options, whatever its length, so after a reset no
// switch keeps a value set by an earlier script.
void ResetCommandOptions(ScriptSystem& scripts) {
    scripts.command_options.fill(1);
}

} // namespace vx
