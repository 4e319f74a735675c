// Fuzzes the vxcfg.vbn reader: any bytes give a configuration or a numbered fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "script/engine_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vx::EngineConfig config;
    vx::ConfigFault fault;
    if (vx::ParseEngineConfig({data, size}, config, fault)) {
        // What was accepted must survive a write and a second read unchanged.
        vx::EngineConfig again;
        if (!vx::ParseEngineConfig(vx::SerializeEngineConfig(config), again, fault) ||
            again.title != config.title || again.game_width != config.game_width) {
            std::abort();
        }
    }
    return 0;
}
