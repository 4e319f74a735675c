// Small game folders for tests.
#include "support/game_folder.h"

namespace vx::test {

EngineConfig SmallGameConfig(const std::string& title) {
    EngineConfig config;
    config.game_width = 320;
    config.game_height = 240;
    config.show_on_first_frame = true;
    // The title is passed through SjisText before it is stored in the configuration.
    config.title = SjisText(title);
    return config;
}

void WriteEngineConfig(const TempFolder& folder, const EngineConfig& config) {
    // The serialized configuration is written at the fixed relative path vxbin/vxcfg.vbn inside
    // the folder.
    folder.Write("vxbin/vxcfg.vbn", SerializeEngineConfig(config));
}

} // namespace vx::test
