// Readable listings of compiled files, for vxc --dump.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "script/compiled_files.h"

namespace vx {

// Lists one file, chosen by its name (vxe.vbn, vxc.vbn, vxt.vbn, vxt_list.vbn, vxv.vbn,
// vxl.vbn, vxcfg.vbn, vxtNNNNN.vbn). Script bodies name commands and arguments from
// `commands`. Returns false with the reader's fault text in `listing` for damaged files.
[[nodiscard]] bool DumpCompiledFile(const std::string& name, std::span<const uint8_t> bytes,
                                    const CommandDefinitions& commands, std::string& listing);

} // namespace vx
