// The engine's random generator: the 32-bit Mersenne Twister MT19937.
#pragma once

#include <cstdint>
#include <random>

namespace vx {

struct RandomGenerator {
    // std::mt19937 is MT19937 with its standard initialisation from one 32-bit seed.
    std::mt19937 twister{5489u};
};

inline void SeedRandom(RandomGenerator& random, uint32_t seed) {
    random.twister.seed(seed);
}

// A random integer between a and b: a + (next output mod (b - a + 1)), the remainder taken
// as an unsigned 64-bit operation (so b < a wraps as it always has; b - a + 1 = 0 gives a).
inline int64_t RandomBetween(RandomGenerator& random, int64_t a, int64_t b) {
    const uint64_t span = static_cast<uint64_t>(b) - static_cast<uint64_t>(a) + 1;
    const uint64_t output = random.twister();
    const uint64_t offset = span == 0 ? output : output % span;
    return static_cast<int64_t>(static_cast<uint64_t>(a) + offset);
}

} // namespace vx
