// The interpreter: ScriptPass over the ScriptTree, instruction dispatch and label jumps.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace vx {

struct Engine;
struct NamedNode;
struct ScriptContext;

// One pass over the whole ScriptTree. Returns true when the engine must stop (HaltFlag).
bool RunScriptPass(Engine& engine);

// One pass over the children of a node, highest priority (last child) first.
void RunScriptPassOver(Engine& engine, NamedNode& node);

// Moves a context to a label: instruction, IF and LOOP depths (plus those of the caller's
// frame inside a call) and, for a label in another script, that script (loaded if needed).
// Reports 101600 for a depth of 64 or more, or the load failure; the context then stays.
Status JumpToLabel(Engine& engine, ScriptContext& context, int32_t label_index);

// Ends a thread: its node leaves the tree now and is released after the pass.
void EndThread(Engine& engine, NamedNode& node);

// Pauses or resumes the scripts with the main window's activity (background running off).
void UpdatePauseState(Engine& engine, bool window_active);

// The debug corner exit: marks the screen corners the cursor visits (checked every 1024
// instructions); returns true when all four were visited, and clears them.
bool MarkCursorCorner(uint8_t& corner_bits, int32_t x, int32_t y, int32_t desktop_width,
                      int32_t desktop_height);

} // namespace vx
