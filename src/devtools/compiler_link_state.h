// The compiler link's state: memory files handed over by the compiler.
#pragma once

namespace vx {

// Filled in as the compiler link arrives.
struct CompilerLinkState {};

} // namespace vx
