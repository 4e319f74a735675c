// State kept between image effect calls (swirl tables, the second random generator).
#pragma once

namespace vx {

// Filled in as the image effects arrive.
struct ImageEffectState {};

} // namespace vx
