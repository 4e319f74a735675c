// Message text: the story text a script appends, shown in the message layer with a typewriter
// effect, broken into lines by width with the Japanese line rules, paced by the character
// delay and advanced by the player's clicks and keys.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"
#include "script/script_system.h"

namespace vx {

struct MessageRecord;
struct NamedNode;
struct ScriptContext;

HandlerResult CmdMessageSetup(Engine& engine); // 81
HandlerResult CmdMessageGet(Engine& engine);   // 82
HandlerResult CmdMessageText(Engine& engine);  // 91
HandlerResult CmdMessageValue(Engine& engine); // 95

// Appends the characters of `text` with the message style and the character delay.
// Status::NotFound after reporting 102000 when the text or operation buffer would overflow.
Status AppendMessageText(Engine& engine, std::string_view text);

// The end of a message (TEXT_WAIT): in mode 1 the click wait, line break and page break the
// message asks for, in mode 0 a reset request; then the end mark. Status::NotFound after
// reporting 102000 when the operation buffer is full.
Status AppendMessageEnd(Engine& engine);

// Called every frame for a thread waiting on its message: draws what is due, follows the
// advance and skip inputs, and clears the thread's wait once the whole message was shown.
void AdvanceMessage(Engine& engine, ScriptContext& context);

// Clears the buffers when a reset was requested.
void ResetMessage(MessageRecord& message);

// True in the frame one of the message's advance inputs went down (a playing movie that the
// script lets the player skip ends on it).
bool MessageAdvancePressed(const Engine& engine);

// The message layer is being deleted: the message record forgets it.
void ForgetMessageLayer(Engine& engine, const NamedNode& node);

// The message's operation codes (one letter each) and text, as system values 100 and 101.
std::string MessageOperationLetters(const Engine& engine);
std::string_view MessageTextBytes(const Engine& engine);
// Scripts may replace them; both are cut to the buffers' limits.
void SetMessageOperationLetters(Engine& engine, std::string_view letters);
void SetMessageTextBytes(Engine& engine, std::string_view text);

// Opens the --message-log file for appending. False when it cannot be opened.
[[nodiscard]] bool OpenMessageLog(Engine& engine, const std::string& host_path);

} // namespace vx
