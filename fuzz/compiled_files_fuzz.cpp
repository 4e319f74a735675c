// Feeds arbitrary bytes to every compiled-file reader and to the listing of each file kind.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "devtools/compiled_dump.h"
#include "script/command_catalog.h"
#include "script/compiled_files.h"
#include "script/expression_code.h"

// Runs one input through each compiled-file reader: the bytes are dumped under each of eight file
// names, read as a label table (searched for SYSTEM_START only when that read succeeds), then
// disassembled as an expression. Every result is discarded, so only a crash or sanitizer report
// counts. The command definitions are built once per process and kept in a static.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::span<const uint8_t> bytes(data, size);
    static const vx::CommandDefinitions commands = vx::DefaultCommandDefinitions();
    for (const char* name : {"vxe.vbn", "vxc.vbn", "vxt.vbn", "vxt_list.vbn", "vxv.vbn", "vxl.vbn",
                             "vxcfg.vbn", "vxt00000.vbn"}) {
        std::string listing;
        (void)vx::DumpCompiledFile(name, bytes, commands, listing);
    }
    vx::LabelTable labels;
    vx::CompiledFileFault fault;
    if (vx::ReadLabelTable(bytes, labels, fault)) {
        (void)vx::FindLabel(labels, "SYSTEM_START");
    }
    (void)vx::DisassembleExpression(bytes);
    return 0;
}
