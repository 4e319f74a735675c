// Control commands: jumps, calls, IF and LOOP blocks, waits, QUIT. In command-code order.
#pragma once

#include "script/command_catalog.h"
#include "script/script_system.h"

namespace vx {

HandlerResult CmdElse(Engine& engine);        // 11
HandlerResult CmdQuit(Engine& engine);        // 12
HandlerResult CmdGoto(Engine& engine);        // 28
HandlerResult CmdGosub(Engine& engine);       // 29
HandlerResult CmdIf(Engine& engine);          // 30
HandlerResult CmdBranchEnd(Engine& engine);   // 31
HandlerResult CmdIfBreak(Engine& engine);     // 32
HandlerResult CmdIfRepeat(Engine& engine);    // 33
HandlerResult CmdIfEnd(Engine& engine);       // 34
HandlerResult CmdLabelExists(Engine& engine); // 38
HandlerResult CmdLoop(Engine& engine);        // 41
HandlerResult CmdLoopBreak(Engine& engine);   // 42
HandlerResult CmdLoopNext(Engine& engine);    // 43
HandlerResult CmdLoopEnd(Engine& engine);     // 44
HandlerResult CmdReturn(Engine& engine);      // 62
HandlerResult CmdTextWait(Engine& engine);    // 64
HandlerResult CmdWait(Engine& engine);        // 87

// The handler a bound IF or ELSE runs: CmdIf / CmdElse, or a faster one when the condition
// has a numeric form (same results; it falls back whenever the form cannot run).
CommandHandler ConditionHandlerFor(CommandCode code, const BoundInstruction& instruction);

// The handler a bound GOSUB or RETURN runs: CmdGosub / CmdReturn, or a faster one when every
// value it gives is a number with a numeric form (and GOSUB's label was resolved when the
// script was bound). Same results; it falls back whenever a form cannot run.
CommandHandler CallHandlerFor(const Engine& engine, CommandCode code,
                              const BoundInstruction& instruction);

} // namespace vx
