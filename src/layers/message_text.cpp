// Message text: appending, the end marks, drawing at the characters' pace with the line
// rules, and the player's advance and skip inputs.
#include "layers/message_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "core/engine.h"
#include "layers/text_errors.h"
#include "layers/text_render.h"
#include "layers/text_system.h"
#include "script/arguments.h"
#include "script/expression.h"

namespace vx {

namespace {

// Command code handed to FetchArguments by CmdMessageSetup; the three below serve CmdMessageGet,
// CmdMessageText and CmdMessageValue the same way.
constexpr uint8_t kMessageSetupCode = 81;
constexpr uint8_t kMessageGetCode = 82;
constexpr uint8_t kMessageTextCode = 91;
constexpr uint8_t kMessageValueCode = 95;
// The text buffer holds 8192 bytes with room for a terminating zero: appending must leave
// the length below 8191; a formatted value may bring it to 8189 at most.
constexpr std::size_t kTextLimit = 8191;
// CmdMessageValue checks against this limit before AppendMessageText checks its own,
// stricter-by-one rule, so a value that passes here also passes there.
constexpr std::size_t kValueTextLimit = 8189;
// Upper bound on a formatted value in bytes, checked before the text limit so an oversized value
// gets its own error.
constexpr std::size_t kMaxValueBytes = 1024;

// Two-byte characters of the line rules, in code page 932.
constexpr std::string_view kExclamation = "\x81\x49";                                 // ！
constexpr std::string_view kQuestion = "\x81\x48";                                    // ？
constexpr std::string_view kOpeningBrackets[] = {"\x81\x75", "\x81\x77", "\x81\x69"}; // 「『（
// Small kana and closing punctuation that may hang past the margin.
constexpr std::string_view kHanging[] = {
    "\x82\x9f", "\x82\xa1", "\x82\xa3", "\x82\xa5", "\x82\xa7", "\x82\xe1", // ぁぃぅぇぉゃ
    "\x82\xe3", "\x82\xe5", "\x82\xc1", "\x83\x40", "\x83\x42", "\x83\x44", // ゅょっァィゥ
    "\x83\x46", "\x83\x48", "\x83\x83", "\x83\x85", "\x83\x87", "\x83\x62", // ェォャュョッ
    "\x81\x42", "\x81\x41", "\x81\x76", "\x81\x78", "\x81\x6a",             // 。、」』）
};

// Compares whole characters, so a one-byte character can never match a two-byte entry of the set.
template <std::size_t N>
bool OneOf(std::string_view character, const std::string_view (&set)[N]) {
    return std::find(std::begin(set), std::end(set), character) != std::end(set);
}

// Every handler reaches the single message record through this, so all state below is shared by
// the drawing, input and command paths.
MessageRecord& MessageOf(Engine& engine) {
    return engine.text->message;
}

// Clamps rather than wraps: a size of -5 becomes 0 and 70000 becomes 65535.
uint16_t Narrow16(int64_t value) {
    return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 65535));
}

// Copies the style as it stands at append time, so changing the style later does not alter
// characters already queued.
MessageOperation OperationOf(const MessageRecord& message, char code, uint16_t delay) {
    const TextStyle& style = message.style;
    return {code,
            Narrow16(style.size),
            Narrow16(style.height),
            delay,
            style.colour1,
            style.colour2,
            static_cast<uint8_t>(style.pattern),
            static_cast<uint8_t>(style.direction),
            static_cast<uint8_t>(style.bold)};
}

// Returns NotFound so callers can pass the failure straight on after the fatal report.
Status ReportBufferFull(Engine& engine, const std::string& detail) {
    ReportError(engine, kMessageBufferFull, Severity::Fatal, {}, detail);
    return Status::NotFound;
}

// Appends one operation without a character; 102000 when the operation buffer is full.
Status AppendOperation(Engine& engine, char code) {
    // Unlike AppendMessageText, this checks with >=, refusing once the buffer already holds
    // kMessageBufferBytes operations.
    MessageRecord& message = MessageOf(engine);
    if (message.operations.size() >= kMessageBufferBytes) {
        return ReportBufferFull(engine, "the message holds 8192 operations already");
    }
    message.operations.push_back(OperationOf(message, code, 0));
    return Status::Ok;
}

// Counts characters, not bytes, using CharacterLength; AppendMessageText uses it to check the
// operation budget before adding anything.
std::size_t CountCharacters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += CharacterLength(text, at)) {
        ++count;
    }
    return count;
}

// ---- drawing --------------------------------------------------------------------------------

bool IsCharacter(char code) {
    return code == kOpOneByte || code == kOpTwoByte;
}

// The height the line rules look ahead with: that of the following operation when it
// carries one (a character or a line break), else the character's own.
int32_t HeightAfter(const MessageRecord& message, std::size_t index) {
    // Looking one operation ahead lets a taller following character or break decide whether the
    // current line still fits.
    const std::size_t next = index + 1;
    if (next < message.operations.size()) {
        const char code = message.operations[next].code;
        if (IsCharacter(code) || code == kOpLine || code == kOpLineSmall) {
            return message.operations[next].height;
        }
    }
    return message.operations[index].height;
}

// Null when there is no message layer, the node has no record, or the record has no pixels;
// drawing then discards the page.
PixelBuffer* MessagePicture(MessageRecord& message) {
    LayerRecord* record = message.layer != nullptr ? RecordOf(*message.layer) : nullptr;
    return record != nullptr && record->HasPixels() ? &record->picture : nullptr;
}

// Empty once the text is used up; substr clips at the end, so a two-byte request near the end may
// yield a single byte.
std::string_view CharacterAt(const MessageRecord& message, std::size_t bytes) {
    if (message.text_position >= message.text.size()) {
        return {};
    }
    return std::string_view(message.text).substr(message.text_position, bytes);
}

// The glyph is drawn at the pen, then the pen moves right by the width the glyph routine returns
// and the text position by the character's byte count.
void DrawMessageCharacter(Engine& engine, MessageRecord& message, const MessageOperation& op,
                          std::string_view character, PixelBuffer& picture) {
    GlyphDraw draw{character,
                   op.colour1,
                   op.colour2,
                   op.pattern,
                   op.direction,
                   op.size,
                   op.height,
                   op.bold != 0,
                   message.style.antialias != 0,
                   0,
                   message.pen_x,
                   message.pen_y,
                   message.style.blend};
    // A positive edge (CmdMessageSetup clamps it to 0..10) chooses the outlined glyph routine with
    // the outline colour.
    if (message.outline_edge > 0) {
        draw.edge = message.outline_edge;
        message.pen_x += DrawOutlinedGlyph(engine, draw, message.outline_colour, picture);
    } else {
        message.pen_x += DrawGlyph(engine, draw, picture);
    }
    message.text_position += character.size();
}

enum class LineAction {
    Draw,
    BreakFirst,
    DrawPair, // "！？" stays together
};

// Chooses by room left on the line, with g = pen_x + 2 and w = the character size. With width 200
// and w 20: pen_x 180 gives g + w = 202, so break first; pen_x 150 gives 172, 192 and 232, so a
// two-byte character draws unless it opens a bracket, and "！" followed by "？" draws as a pair;
// pen_x 170 gives g + 2w = 212, so only a hanging two-byte character still draws.
LineAction LineActionFor(const MessageRecord& message, std::size_t index,
                         std::string_view character, int32_t width) {
    const MessageOperation& op = message.operations[index];
    const int64_t g = int64_t{message.pen_x} + 2;
    const int64_t w = op.size;
    if (g + w >= width) {
        return LineAction::BreakFirst;
    }
    const bool two_byte = op.code == kOpTwoByte && character.size() == 2;
    if (g + 2 * w < width) {
        if (g + 4 * w < width || !two_byte) {
            return LineAction::Draw;
        }
        // Byte offset of the character after this two-byte one, checked against the text length
        // before reading the possible "？".
        const std::size_t next = message.text_position + 2;
        if (character == kExclamation && index + 1 < message.operations.size() &&
            message.operations[index + 1].code == kOpTwoByte && next <= message.text.size() &&
            std::string_view(message.text).substr(next, 2) == kQuestion) {
            return LineAction::DrawPair;
        }
        return OneOf(character, kOpeningBrackets) ? LineAction::BreakFirst : LineAction::Draw;
    }
    return two_byte && OneOf(character, kHanging) ? LineAction::Draw : LineAction::BreakFirst;
}

// Places and draws the character of operation `index`; returns how many operations it took.
std::size_t ShowCharacter(Engine& engine, MessageRecord& message, std::size_t index) {
    const MessageOperation& op = message.operations[index];
    // Operation codes and text bytes are kept in step: a two-byte operation reads 2 bytes at
    // text_position, any other character reads 1.
    const std::string_view character = CharacterAt(message, op.code == kOpTwoByte ? 2 : 1);
    PixelBuffer* picture = MessagePicture(message);
    const int32_t width = picture != nullptr ? picture->width : 0;
    const int32_t height = picture != nullptr ? picture->height : 0;
    const int64_t look_ahead = HeightAfter(message, index);
    // The page counts as full when the next line would not fit: with height 100, pen_y 70 and
    // look-ahead 30, 70 + 30 + 2 = 102 >= 100.
    auto page_full = [&] { return int64_t{message.pen_y} + look_ahead + 2 >= height; };
    if (character.empty() || picture == nullptr || page_full()) {
        // Moving the text position to the end makes every later character operation find an empty
        // character and be consumed one at a time without drawing.
        message.text_position = message.text.size(); // the rest of the page is not shown
        return 1;
    }
    const LineAction action = LineActionFor(message, index, character, width);
    if (action == LineAction::BreakFirst) {
        message.pen_x = 0;
        // The break advances by this character's height and the page test is repeated, so a break
        // onto a line that no longer fits ends the page.
        message.pen_y += op.height;
        if (page_full()) {
            message.text_position = message.text.size();
            return 1;
        }
    }
    DrawMessageCharacter(engine, message, op, character, *picture);
    if (action != LineAction::DrawPair) {
        return 1;
    }
    // The second character of the pair uses its own operation's style; text_position has already
    // moved past the first, so CharacterAt now reads the "？".
    DrawMessageCharacter(engine, message, message.operations[index + 1], CharacterAt(message, 2),
                         *picture);
    return 2;
}

// Draws the operations that are due, from the current one on.
void DrawPending(Engine& engine, MessageRecord& message) {
    // One clock reading serves the whole loop, so every character due at this moment is drawn in
    // the same call.
    const uint32_t now = engine.platform.clock.NowMs();
    while (message.current_operation < message.operations.size()) {
        // A pending restart (set by ResetMessage and PassClickWait) starts timing afresh from now,
        // so time spent waiting does not release a burst of characters.
        if (message.timer_restart != 0) {
            message.timer_restart = 0;
            message.clock_ms = now;
        }
        const std::size_t index = message.current_operation;
        const MessageOperation& op = message.operations[index];
        std::size_t taken = 1;
        bool drew = false;
        switch (op.code) {
        case kOpOneByte:
        case kOpTwoByte:
            // The very first character of the text, and every character in instant mode, is drawn
            // without waiting for its delay.
            if (!message.instant && message.text_position != 0) {
                // Characters that are late come out together: the clock moves by the delay.
                if (static_cast<int32_t>(now - message.clock_ms) < op.delay) {
                    return;
                }
                // Worked case with delay 30, clock 1000 and now 1075: characters are drawn at 1030
                // and 1060, then 1075 - 1060 = 15 < 30 stops the loop until a later call.
                message.clock_ms += op.delay;
            }
            taken = ShowCharacter(engine, message, index);
            drew = true;
            break;
        case kOpClick:
            // The click operation stays current; PassClickWait moves past it, and instant mode
            // ends so the player sees the wait.
            message.waiting_for_click = 1;
            message.instant = false;
            return;
        case kOpEnd:
            break;
        case kOpPage:
        case kOpPageSmall:
            if (PixelBuffer* picture = MessagePicture(message)) {
                // The page is cleared before the pen returns to the top, whatever the next
                // character is.
                std::fill(picture->bytes.begin(), picture->bytes.end(), uint8_t{0});
                picture->alpha_mark = true; // the cleared page is transparent, not black
                drew = true;
            }
            message.pen_x = 0;
            message.pen_y = 0;
            break;
        case kOpLine:
        case kOpLineSmall:
            message.pen_x = 0;
            message.pen_y += op.height;
            break;
        default:
            // An unknown code stops drawing with the current operation unchanged, after a fatal
            // report.
            ReportError(engine, ErrorCode::LayerOperationFailed, Severity::Fatal, {},
                        std::string("message operation ") + std::to_string(op.code) +
                            " is unknown");
            return;
        }
        message.current_operation += taken;
        // Only drawn characters and cleared pages invalidate the layer; pen moves alone change no
        // pixels.
        if (drew && message.layer != nullptr) {
            InvalidateLayer(*message.layer);
        }
    }
    // Reached only when every operation has been processed, so instant mode never outlives the
    // message it sped up.
    message.instant = false;
}

// Accepts codes 0 to kKeyCount - 1 except kInputUnset, which marks an unused slot of the input
// arrays.
bool InputValid(int32_t code) {
    return code >= 0 && code < kKeyCount && code != kInputUnset;
}

// An advance input counts only when its key counter is exactly 1, whereas SkipHeld looks at the
// held flag, so skipping continues while a key is held.
bool AdvancePressed(const Engine& engine, const MessageRecord& message) {
    return std::any_of(message.advance_inputs.begin(), message.advance_inputs.end(),
                       [&](int32_t code) {
                           return InputValid(code) &&
                                  engine.input.keys[static_cast<std::size_t>(code)].counter == 1;
                       });
}

bool SkipHeld(const Engine& engine, const MessageRecord& message) {
    return std::any_of(message.skip_inputs.begin(), message.skip_inputs.end(), [&](int32_t code) {
        return InputValid(code) && engine.input.keys[static_cast<std::size_t>(code)].held;
    });
}

// Clears the wait, restarts the character clock and steps past the click operation, guarding
// against an index already at the end.
void PassClickWait(MessageRecord& message) {
    message.waiting_for_click = 0;
    message.timer_restart = 1;
    if (message.current_operation < message.operations.size()) {
        ++message.current_operation;
    }
}

// The finished message as one line: its characters, a space for each line or page break.
std::string LogLineOf(const MessageRecord& message) {
    // Example: operations A, B, line, line, C give "AB C": breaks add one space, never a leading
    // or repeated one, and click and end marks add none.
    std::string line;
    std::size_t at = 0;
    for (const MessageOperation& op : message.operations) {
        if (IsCharacter(op.code)) {
            const std::size_t length = op.code == kOpTwoByte ? 2 : 1;
            if (at < message.text.size()) {
                line.append(message.text, at, length);
            }
            at += length;
        } else if (op.code != kOpClick && op.code != kOpEnd && !line.empty() &&
                   line.back() != ' ') {
            line += ' ';
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

void FinishMessage(Engine& engine, MessageRecord& message, ScriptContext& context) {
    // The log is written only when it is open and the message mode is nonzero, converted from code
    // page 932 to UTF-8 one line per message.
    std::ofstream& log = engine.text->message_log;
    if (log.is_open() && message.mode != 0) {
        const std::string line = LogLineOf(message);
        if (!line.empty()) {
            log << engine.platform.desktop.Utf8FromCp932(line) << '\n';
            log.flush();
        }
    }
    // The reset is requested only when something was processed, so ResetMessage clears text and
    // operations only in that case.
    if (message.current_operation > 0) {
        message.reset_request = 1;
    }
    ResetMessage(message);
    // Clearing this flag releases the script that was waiting for the message to finish.
    context.waiting_for_advance = 0;
}

// The number printed as MESSAGE_VALUE shows it; false after a reported error.
bool FormatValue(Engine& engine, std::string& out) {
    const CommandArgs& args = engine.args;
    // The argument position comes from the first argument's id entry, one less than the stored
    // value, and selects what the evaluators read.
    const std::size_t position = args.position_of_id[0] - std::size_t{1};
    const uint8_t kind = args.Of(0).kind;
    if (kind == 2) {
        double real = 0;
        if (!EvaluateArgumentFloat(engine, position, real)) {
            return false;
        }
        // The first snprintf measures the length; the buffer gets one extra byte for the
        // terminator, which pop_back removes afterwards.
        const int length = std::snprintf(nullptr, 0, "%f", real);
        out.resize(static_cast<std::size_t>(std::max(length, 0)) + 1);
        std::snprintf(out.data(), out.size(), "%f", real);
        out.pop_back();
    } else if (kind == 3 || kind == 4) {
        char buffer[kTextBufferBytes];
        uint32_t length = 0;
        if (!EvaluateArgumentText(engine, position, buffer, length)) {
            return false;
        }
        out.assign(buffer, length);
    } else {
        int64_t integer = 0;
        if (!EvaluateArgumentInteger(engine, position, integer)) {
            return false;
        }
        out = std::to_string(integer);
    }
    return true;
}

// MESSAGE_SETUP's layer argument: the leaf becomes the message layer. False after a report.
bool ChooseMessageLayer(Engine& engine, std::string_view name) {
    std::string path;
    const int32_t kind = ResolveLayerPath(engine, path, name, engine.layers.tree.current_folder,
                                          SpacesInNames::Refused);
    if (kind < 0) {
        return false;
    }
    const int32_t reports = engine.errors.report_count;
    // A name resolving to a group (kind 1) finds no node here and falls into the not-found report
    // below.
    NamedNode* node =
        kind == 0 ? FindLayer(engine, engine.layers.tree.root, path, NodeKind::Leaf) : nullptr;
    LayerRecord* record = node != nullptr ? RecordOf(*node) : nullptr;
    if (record == nullptr) {
        // Comparing report counts avoids a second report when FindLayer already reported a missing
        // intermediate group.
        if (engine.errors.report_count == reports) {
            ReportError(engine, ErrorCode::LayerNotFound, Severity::Fatal, {SjisText(path)},
                        "message layer " + path + " does not exist");
        }
        return false;
    }
    MessageRecord& message = MessageOf(engine);
    if (message.layer != nullptr) {
        // Only one record carries the message-layer flag at a time: the previous layer's flag is
        // cleared before the new one is set.
        if (LayerRecord* previous = RecordOf(*message.layer)) {
            previous->message_layer_flag = 0;
        }
    }
    record->message_layer_flag = 1;
    message.layer = node;
    return true;
}

int32_t InputCode(int64_t value) {
    // Zero, negative and out-of-range values all become kInputUnset, which InputValid then
    // rejects.
    return value == 0 || value < 0 || value >= kKeyCount ? kInputUnset
                                                         : static_cast<int32_t>(value);
}

} // namespace

// Both limits are checked before anything is appended, so a refused append leaves text and
// operations unchanged. With 8000 bytes held, 191 more bytes fail (8191 reaches the limit) while
// 190 pass.
Status AppendMessageText(Engine& engine, std::string_view text) {
    MessageRecord& message = MessageOf(engine);
    if (message.text.size() + text.size() >= kTextLimit) {
        return ReportBufferFull(engine, "the message text would reach 8191 bytes");
    }
    if (message.operations.size() + CountCharacters(text) > kMessageBufferBytes) {
        return ReportBufferFull(engine, "the message would pass 8192 operations");
    }
    // Two-byte characters get the full delay and one-byte characters half of it: a delay of 30
    // gives 30 and 15.
    const uint16_t delay = Narrow16(message.character_delay);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CharacterLength(text, at);
        message.operations.push_back(
            length == 2 ? OperationOf(message, kOpTwoByte, delay)
                        : OperationOf(message, kOpOneByte, static_cast<uint16_t>(delay / 2)));
        at += length;
    }
    message.text.append(text);
    return Status::Ok;
}

Status AppendMessageEnd(Engine& engine) {
    MessageRecord& message = MessageOf(engine);
    // In a nonzero mode the enabled marks are appended as click, line, then page, each able to
    // fail on a full buffer; in mode 0 a reset is requested instead.
    if (message.mode != 0) {
        const std::pair<uint8_t, char> marks[] = {{message.click_after, kOpClick},
                                                  {message.newline_after, kOpLine},
                                                  {message.page_after, kOpPage}};
        for (const auto& [wanted, code] : marks) {
            if (wanted != 0 && AppendOperation(engine, code) != Status::Ok) {
                return Status::NotFound;
            }
        }
    } else {
        message.reset_request = 1;
    }
    return AppendOperation(engine, kOpEnd);
}

// Does nothing unless a reset was requested, so calling it every advance only clears a message
// that asked for it.
void ResetMessage(MessageRecord& message) {
    if (message.reset_request == 0) {
        return;
    }
    message.reset_request = 0;
    message.text.clear();
    message.operations.clear();
    message.text_position = 0;
    message.current_operation = 0;
    message.timer_restart = 1;
    // A click wait belongs to the operations just cleared.
    message.waiting_for_click = 0;
}

// Skip is handled before drawing so a held skip input passes click waits and draws everything due
// at once in this same call.
void AdvanceMessage(Engine& engine, ScriptContext& context) {
    MessageRecord& message = MessageOf(engine);
    if (message.mode == 0) {
        ResetMessage(message);
        context.waiting_for_advance = 0;
        return;
    }
    const bool skip = SkipHeld(engine, message);
    const bool advance = AdvancePressed(engine, message);
    if (skip) {
        if (message.waiting_for_click != 0) {
            PassClickWait(message);
        } else {
            message.instant = true;
        }
    }
    DrawPending(engine, message);
    // A fatal report during drawing halts the engine; the message is then left as it is.
    if (engine.state.halt) {
        return;
    }
    if (message.operations.empty()) {
        FinishMessage(engine, message, context);
        return;
    }
    // Without input the message finishes only after every operation has been processed.
    if (!advance && !skip) {
        if (message.current_operation >= message.operations.size()) {
            FinishMessage(engine, message, context);
        }
        return;
    }
    // An advance either passes a click wait or makes the rest draw instantly on the next call; it
    // finishes only when nothing is left.
    if (message.waiting_for_click != 0) {
        PassClickWait(message);
    } else if (message.current_operation < message.operations.size()) {
        message.instant = true;
    }
    if (message.current_operation >= message.operations.size()) {
        FinishMessage(engine, message, context);
    }
}

// Called when a node goes away so the message record never keeps a pointer to a deleted layer.
void ForgetMessageLayer(Engine& engine, const NamedNode& node) {
    if (engine.text->message.layer == &node) {
        engine.text->message.layer = nullptr;
    }
}

// One letter per operation, its code, so the sequence can be saved and rebuilt by
// SetMessageOperationLetters.
std::string MessageOperationLetters(const Engine& engine) {
    std::string letters;
    for (const MessageOperation& op : engine.text->message.operations) {
        letters += op.code;
    }
    return letters;
}

std::string_view MessageTextBytes(const Engine& engine) {
    return engine.text->message.text;
}

// Rebuilds operations from letters with the current style and delay, capped at
// kMessageBufferBytes, and clamps the current operation to the new count.
void SetMessageOperationLetters(Engine& engine, std::string_view letters) {
    MessageRecord& message = MessageOf(engine);
    letters = letters.substr(0, kMessageBufferBytes);
    const uint16_t delay = Narrow16(message.character_delay);
    message.operations.clear();
    for (const char code : letters) {
        message.operations.push_back(OperationOf(message, code,
                                                 code == kOpTwoByte ? delay
                                                 : code == kOpOneByte
                                                     ? static_cast<uint16_t>(delay / 2)
                                                     : 0));
    }
    message.current_operation = std::min(message.current_operation, message.operations.size());
}

void SetMessageTextBytes(Engine& engine, std::string_view text) {
    MessageRecord& message = MessageOf(engine);
    std::size_t keep = 0;
    // Keeps whole characters only while the length stays below kTextLimit, so a two-byte character
    // that would reach it is dropped entirely.
    while (keep < text.size()) {
        const std::size_t length = CharacterLength(text, keep);
        if (keep + length >= kTextLimit) {
            break;
        }
        keep += length;
    }
    message.text.assign(text.substr(0, keep));
    // Clamping keeps text_position valid for CharacterAt after a shorter text is restored.
    message.text_position = std::min(message.text_position, message.text.size());
}

bool OpenMessageLog(Engine& engine, const std::string& host_path) {
    std::ofstream& log = engine.text->message_log;
    // Opens in append mode so earlier sessions' lines are kept.
    log.open(host_path, std::ios::out | std::ios::app);
    return log.is_open();
}

HandlerResult CmdMessageSetup(Engine& engine) {
    if (FetchArguments(engine, kMessageSetupCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    MessageRecord& message = MessageOf(engine);
    // A failed layer choice aborts before any other setting of the same call is applied.
    if (args.Given(0) && !ChooseMessageLayer(engine, args.Of(0).Text())) {
        return HandlerResult::Failed;
    }
    if (args.Given(1)) {
        message.mode = static_cast<int32_t>(args.Of(1).integer);
    }
    // Argument ids 2 to 5 set the four advance inputs and ids 6 to 9 the four skip inputs; slots
    // not given keep their codes.
    for (int32_t i = 0; i < 4; ++i) {
        if (args.Given(2 + i)) {
            message.advance_inputs[static_cast<std::size_t>(i)] = InputCode(args.Of(2 + i).integer);
        }
        if (args.Given(6 + i)) {
            message.skip_inputs[static_cast<std::size_t>(i)] = InputCode(args.Of(6 + i).integer);
        }
    }
    if (args.Given(10)) {
        message.character_delay =
            static_cast<int32_t>(std::clamp<int64_t>(args.Of(10).integer, INT32_MIN, INT32_MAX));
    }
    // Only exactly 1 requests an action; any other value, 2 included, is ignored.
    auto asked = [&](int32_t id) { return args.Given(id) && args.Of(id).integer == 1; };
    HandlerResult result = HandlerResult::Continue;
    // The click is appended before the breaks of the same call, and a nonzero mode makes the
    // handler yield so the player can answer it.
    if (asked(15)) {
        if (AppendOperation(engine, kOpClick) != Status::Ok) {
            return HandlerResult::Failed;
        }
        if (message.mode != 0) {
            result = HandlerResult::Yield; // the script gives the player the turn
        }
    }
    const std::pair<int32_t, char> breaks[] = {
        {11, kOpLine}, {12, kOpPage}, {13, kOpLineSmall}, {14, kOpPageSmall}};
    for (const auto& [id, code] : breaks) {
        if (asked(id) && AppendOperation(engine, code) != Status::Ok) {
            return HandlerResult::Failed;
        }
    }
    // The reset comes after this call's appends, so it also clears any click or break just
    // appended.
    if (asked(16)) {
        message.reset_request = 1;
        ResetMessage(message);
    }
    if (args.Given(17)) {
        message.newline_after = static_cast<uint8_t>(args.Of(17).integer != 0);
    }
    if (args.Given(18)) {
        message.page_after = static_cast<uint8_t>(args.Of(18).integer != 0);
    }
    if (args.Given(19)) {
        message.click_after = static_cast<uint8_t>(args.Of(19).integer != 0);
    }
    if (args.Given(20)) {
        message.outline_edge =
            static_cast<int32_t>(std::clamp<int64_t>(args.Of(20).integer, 0, 10));
    }
    if (args.Given(21)) {
        // Only the low 24 bits of the colour are kept.
        message.outline_colour = static_cast<int32_t>(args.Of(21).integer & 0xFFFFFF);
    }
    return result;
}

HandlerResult CmdMessageGet(Engine& engine) {
    if (FetchArguments(engine, kMessageGetCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    const MessageRecord& message = MessageOf(engine);
    // Entry 0 is padding so argument ids 1 to 7 index their values directly.
    const int64_t values[] = {0,
                              message.mode,
                              message.pen_x,
                              message.pen_y,
                              message.waiting_for_click,
                              message.newline_after,
                              message.page_after,
                              message.click_after};
    if (!args.Given(8)) {
        return HandlerResult::Continue;
    }
    // Only the lowest given id is stored: with ids 3 and 5 given, pen_y goes into argument 8.
    for (int32_t id = 1; id <= 7; ++id) {
        if (args.Given(id)) {
            const ArgumentSlot& target = args.Of(8);
            return StoreInteger(engine, target.variable, target.element,
                                values[static_cast<std::size_t>(id)]) == Status::Ok
                       ? HandlerResult::Continue
                       : HandlerResult::Failed;
        }
    }
    return HandlerResult::Continue;
}

HandlerResult CmdMessageText(Engine& engine) {
    if (FetchArguments(engine, kMessageTextCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    // A missing text argument appends nothing and succeeds.
    const std::string_view text = engine.args.Given(0) ? engine.args.Of(0).Text() : "";
    return AppendMessageText(engine, text) == Status::Ok ? HandlerResult::Continue
                                                         : HandlerResult::Failed;
}

HandlerResult CmdMessageValue(Engine& engine) {
    if (FetchArguments(engine, kMessageValueCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    if (!engine.args.Given(0)) {
        return HandlerResult::Continue;
    }
    std::string value;
    if (!FormatValue(engine, value)) {
        return HandlerResult::Failed;
    }
    if (value.size() > kMaxValueBytes) {
        ReportError(engine, kMessageValueTooLong, Severity::Fatal, {},
                    "a message value of " + std::to_string(value.size()) + " bytes");
        return HandlerResult::Failed;
    }
    // The text limit is checked here only after the value length check, so an oversized value
    // reports its own error first.
    if (MessageOf(engine).text.size() + value.size() > kValueTextLimit) {
        ReportBufferFull(engine, "the message text would pass 8189 bytes");
        return HandlerResult::Failed;
    }
    // Control characters and other single bytes outside the printable range show as spaces.
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t length = CharacterLength(value, at);
        const auto byte = static_cast<unsigned char>(value[at]);
        if (length == 1 && (byte < 32 || byte > 126)) {
            value[at] = ' ';
        }
        at += length;
    }
    return AppendMessageText(engine, value) == Status::Ok ? HandlerResult::Continue
                                                          : HandlerResult::Failed;
}

// Lets code outside the message handlers test the advance inputs with the same counter rule.
bool MessageAdvancePressed(const Engine& engine) {
    return AdvancePressed(engine, engine.text->message);
}

} // namespace vx
