// The audio device the sound mixer feeds.
#pragma once

namespace vx {

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none.
class AudioOut {
public:
    virtual ~AudioOut() = default;
};

} // namespace vx
