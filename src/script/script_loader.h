// Loading the script system: compiled files into tables, script bodies bound on first use.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/sjis_text.h"
#include "core/status.h"

namespace vx {

struct Engine;
struct CompiledScript;
struct ScriptContext;

// Creates the ScriptTree: under the nameless root an empty-named group, then the main
// thread "SYSTEM", both with priority 100.
void BuildScriptTree(Engine& engine);

// Loads, in order: error texts (vxe.vbn), command definitions and the command table
// (vxc.vbn), the header (vxt.vbn) with the variable slots, the script list (vxt_list.vbn),
// the variable declarations (vxv.vbn) with the global variables, the labels (vxl.vbn); then
// starts "SYSTEM" at the label "SYSTEM_START". The first failure ends it; every failure has
// been reported.
Status LoadScriptSystem(Engine& engine);

// Loads and binds a script body the first time it is needed. Returns the script, or null
// when it cannot be used (reported once, fatally: a missing body is error 104060). Loading a
// script that is loaded already changes nothing.
CompiledScript* EnsureScriptLoaded(Engine& engine, uint32_t script_number);

// Index of a label by its exact name, or -1.
// Reads, checks and binds a script body from its file bytes (the second half of
// EnsureScriptLoaded): handlers from the command table, constant labels of GOTO and GOSUB
// resolved, the script's local variables declared. Reports what is wrong with the file.
Status BindScriptBody(Engine& engine, uint32_t script_number, std::span<const uint8_t> file,
                      CompiledScript& script);

int32_t FindLabel(const Engine& engine, std::string_view name);

void BindContextToScript(ScriptContext& context, CompiledScript* script, uint16_t number);

// Where the running thread is, for error reports: its script's name and the source line of
// the instruction being executed.
bool CurrentScriptLocation(const Engine& engine, SjisText& script, int32_t& line);

} // namespace vx
