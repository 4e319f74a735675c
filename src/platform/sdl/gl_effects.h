// The GPU renderer's shaders: one quad, and the two scaling effects.
#pragma once

#include <string>

#include "platform/gpu_renderer.h"

namespace vx::platform::sdl {

// Attribute locations of the quad's vertex shader.
inline constexpr unsigned kPositionAttribute = 0; // normalised device coordinates
inline constexpr unsigned kTexcoordAttribute = 1; // picture texture coordinates

// The vertex shader's source for desktop OpenGL 3.3 core (`gles` false) or OpenGL ES 3.0.
std::string QuadVertexShader(bool gles);

// The fragment shader of an effect. Uniforms: VX_Texture (unit 0), VX_TexSize (TW, TH),
// VX_PictureSize (W, H: taps beyond the picture repeat its last column and row), and SharpN
// for the sharpened bilinear effect.
std::string EffectFragmentShader(GpuEffect effect, bool gles);

} // namespace vx::platform::sdl
