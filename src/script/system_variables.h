// System variables: the numbers below 1000, whose values the engine supplies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/status.h"
#include "script/variables.h"

namespace vx {

struct Engine;

// Values scripts wrote into writable system variables whose owning subsystem keeps no state
// of its own yet (the caption double-click presses), and the writable texts.
struct SystemVariableStore {
    std::unordered_map<uint64_t, int64_t> integers; // key: number << 32 | element
    std::string sound_base_path = "S0";             // 107
    std::string thread_base_path;                   // 108
    std::string menu_base_path = "M0";              // 109
    std::string last_read_text; // what ReadText last returned for a system text variable
};

// The kind of a system variable: Integer for every number not listed as float or text.
VariableKind SystemVariableKind(uint32_t number);

// Reading. Numbers without a value read 0 (or the empty text).
int64_t ReadSystemInteger(Engine& engine, uint32_t number, int64_t element);
double ReadSystemFloat(Engine& engine, uint32_t number, int64_t element);
// Fails (after reporting) only for a dropped-file index out of range (107010).
Status ReadSystemText(Engine& engine, uint32_t number, int64_t element, std::string& out);

// Writing: only the writable numbers accept a value; any other is error 101150.
bool IsSystemVariableWritable(uint32_t number);
Status WriteSystemInteger(Engine& engine, uint32_t number, int64_t element, int64_t value);
Status WriteSystemText(Engine& engine, uint32_t number, int64_t element, std::string_view text);

} // namespace vx
