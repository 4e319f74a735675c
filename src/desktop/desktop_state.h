// Desktop integration state: cursor, clipboard, dialogs, file preloads, registry.
#pragma once

namespace vx {

// Filled in as those commands arrive.
struct DesktopState {};

} // namespace vx
