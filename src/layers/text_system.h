// Text rendering and message text state: fonts, style slots, glyph caches, messages.
#pragma once

namespace vx {

// Filled in as text and messages arrive.
struct TextSystem {};

} // namespace vx
