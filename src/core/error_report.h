// Numbered error reports: text lookup, formatting, the error dialog and HaltFlag.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error_code.h"
#include "core/sjis_text.h"

namespace vx {

struct Engine;

inline constexpr std::size_t kMaxErrorTexts = 256;
inline constexpr std::size_t kMaxMessageBytes = 2047;

// One value for a placeholder of an error text. Texts are in the engine's encoding.
struct MessageArg {
    enum class Kind : uint8_t {
        Number,
        Text,
    };
    Kind kind;
    int64_t number = 0;
    std::string text;

    MessageArg(int64_t value) : kind(Kind::Number), number(value) {}
    MessageArg(int32_t value) : kind(Kind::Number), number(value) {}
    MessageArg(const char* value) : kind(Kind::Text), text(value) {}
    MessageArg(std::string value) : kind(Kind::Text), text(std::move(value)) {}
    MessageArg(const SjisText& value) : kind(Kind::Text), text(value.bytes) {}
};

// The diagnostic log of --log; lines from any thread.
struct DiagnosticLog {
    std::mutex lock; // guards file
    std::FILE* file = nullptr;
};

// Where the running script is: the script name and the source line of the instruction being
// executed. False when no script list is loaded or no script thread is current.
using ScriptLocationSource = bool (*)(const Engine& engine, SjisText& script, int32_t& line);

struct ErrorState {
    std::vector<std::pair<uint32_t, std::string>> texts; // from vxe.vbn, at most 256
    bool dialog_shown = false;                           // only the first dialog of a run shows
    // Set by the script loader once the script list exists; null before.
    ScriptLocationSource location_source = nullptr;
    // The last error's location, for the dialog's Edit button.
    bool last_has_location = false;
    SjisText last_script;
    int32_t last_line = 1;
    uint32_t last_code = 0;
    int32_t report_count = 0;
    bool fatal_reported = false; // a fatal report stopped the run (exit status 2)
};

// Takes the game's error texts (vxe.vbn); only the first 256 entries are kept.
void SetErrorTexts(ErrorState& errors, std::vector<std::pair<uint32_t, std::string>> texts);

// The text for a number: a built-in text wins, then the game's table, then the fallback.
std::string LookUpErrorText(const Engine& engine, ErrorCode code);

// Fills printf-style placeholders from typed arguments. Unlike printf it never reads past
// the arguments or writes through them: a placeholder without an argument prints nothing,
// a number for %s prints as a number, %n prints nothing. Game texts are outside input.
std::string FormatMessage(std::string_view format, std::span<const MessageArg> args);

// The four report routines. Each builds the message, writes `error NNNNNN: TEXT` to stderr,
// sets HaltFlag when fatal and shows the error dialog once per run. With the debug switch on,
// the dialog offers to open the failing script at its line in the author's editor.
// `detail` is an English line for the log naming the object and the fault.
void ReportError(Engine& engine, ErrorCode code, Severity severity,
                 std::initializer_list<MessageArg> args = {}, std::string_view detail = {});
void ReportErrorPlain(Engine& engine, ErrorCode code, Severity severity,
                      std::initializer_list<MessageArg> args = {}, std::string_view detail = {});
void ReportErrorText(Engine& engine, ErrorCode code, Severity severity,
                     std::string_view detail = {});
void ReportErrorTextPlain(Engine& engine, ErrorCode code, Severity severity,
                          std::string_view detail = {});

// Writes one line to the diagnostic log (--log), if one is open. UTF-8.
void LogLine(Engine& engine, std::string_view line);

} // namespace vx
