// Save data commands, in code order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"
#include "script/script_system.h"
#include "storage/save_data.h"

namespace vx {

struct Engine;
struct NamedNode;

// The variable that receives a loaded record: one element, or the whole variable.
struct SaveVariableTarget {
    uint32_t variable = 0;
    int64_t element = 0;
    bool whole_variable = false;
};

// Stores a loaded variable record into the target after checking kind, type, dimension
// count and sizes (108050, 102120, 108080, 108090; a damaged record 900000 or 108070).
// Status::NotFound after the report.
Status LoadRecordIntoVariable(Engine& engine, const SaveCommandNames& names,
                              std::string_view file_name, const LoadedRecord& loaded,
                              const SaveVariableTarget& target);

// Replaces the layer `node` at the absolute `path` by a new node of the same name and kind,
// first among its siblings (order key 1), with a fresh record holding the loaded picture
// (108100, 108110 for records of another kind or layout). Status::NotFound after a report;
// the old layer then stays unless the new node could not be created.
Status LoadRecordIntoLayer(Engine& engine, const SaveCommandNames& names,
                           std::string_view file_name, NamedNode& node, const std::string& path,
                           const LoadedRecord& loaded);

HandlerResult CmdLoadData(Engine& engine);       // 40: one saved record into a variable or layer
HandlerResult CmdSaveData(Engine& engine);       // 69: fill a slot; write the slots into a file
HandlerResult CmdSaveSlotsClear(Engine& engine); // 70: empty every slot

} // namespace vx
