// Movie decoding on the host's media libraries.
#pragma once

namespace vx {

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none.
class MovieHost {
public:
    virtual ~MovieHost() = default;
};

} // namespace vx
