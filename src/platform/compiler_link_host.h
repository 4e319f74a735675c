// Shared memory and process services of the compiler link.
#pragma once

namespace vx {

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none.
class CompilerLinkHost {
public:
    virtual ~CompilerLinkHost() = default;
};

} // namespace vx
