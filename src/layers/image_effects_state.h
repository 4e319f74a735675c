// State kept between image effect calls: the swirl's distance table and the second random
// generator, which only the scatter noise draws from.
#pragma once

#include <cstdint>
#include <vector>

namespace vx {

// The second pseudo-random generator: a linear congruential generator in 32-bit arithmetic,
// seeded once at start-up.
struct EffectRandom {
    uint32_t state = 0;

    // Advances the state and gives 0..32767.
    int32_t Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 32767u);
    }
};

// The swirl's distance of every pixel of a width x height region from its centre, truncated;
// kept between calls and rebuilt only when the region's size changes.
struct SwirlDistances {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int32_t> distance; // row by row, width * height entries
};

struct ImageEffectState {
    EffectRandom random;
    SwirlDistances swirl;
};

} // namespace vx
