// Row conversions shared by the image readers: byte orders into blue, green, red, alpha.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// Red, green, blue samples become blue, green, red, 255.
void RgbToBgra(const uint8_t* rgb, uint8_t* bgra, std::size_t pixels);

// Red, green, blue, alpha pixels become blue, green, red, alpha, in place.
void SwapRedBlue(uint8_t* pixels, std::size_t count);

} // namespace vx
