// The GPU renderer's shaders.
//
// Both effects place texel n of the picture at texture coordinate n / TW and take the
// fractional position f between texels n and n + 1 from frac(u x TW). Pixel centres sit on the
// quad's whole coordinates (the renderer shifts the quad by half a pixel), so at 1:1 every
// pixel lands just before its texel and shows it exactly.
#include "platform/sdl/gl_effects.h"

namespace vx::platform::sdl {

namespace {

std::string Preamble(bool gles) {
    return gles ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                : "#version 330 core\n";
}

// Shared by both effects: the taps are texels, clamped to the picture.
constexpr const char* kFragmentCommon = R"(
uniform sampler2D VX_Texture;
uniform vec2 VX_TexSize;
uniform ivec2 VX_PictureSize;
in vec2 t0;
out vec4 color;

vec4 Tap(ivec2 texel) {
    return texelFetch(VX_Texture, clamp(texel, ivec2(0), VX_PictureSize - 1), 0);
}
)";

// Four taps; the weights are pushed away from the middle by SharpN and saturated.
constexpr const char* kSharpBilinear = R"(
uniform vec2 SharpN;

void main() {
    vec2 x = t0 * VX_TexSize;
    vec2 f = fract(x);
    ivec2 n = ivec2(floor(x));
    vec2 w = clamp((f - 0.5) * SharpN + 0.5, 0.0, 1.0);
    vec4 top = mix(Tap(n), Tap(n + ivec2(1, 0)), w.x);
    vec4 bottom = mix(Tap(n + ivec2(0, 1)), Tap(n + ivec2(1, 1)), w.x);
    color = clamp(mix(top, bottom, w.y), 0.0, 1.0);
}
)";

// Sixteen taps at offsets -1 .. +2 on each axis, cubic convolution weights with a = -1; the
// sum is not clamped here (the framebuffer clamps).
constexpr const char* kBicubic = R"(
vec4 Weights(float f) {
    float f2 = f * f;
    float f3 = f2 * f;
    return vec4(-f3 + 2.0 * f2 - f, f3 - 2.0 * f2 + 1.0, -f3 + f2 + f, f3 - f2);
}

void main() {
    vec2 x = t0 * VX_TexSize;
    vec2 f = fract(x);
    ivec2 n = ivec2(floor(x));
    vec4 wx = Weights(f.x);
    vec4 wy = Weights(f.y);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j) {
        ivec2 row = n + ivec2(0, j - 1);
        sum += wy[j] * (wx.x * Tap(row + ivec2(-1, 0)) + wx.y * Tap(row) +
                        wx.z * Tap(row + ivec2(1, 0)) + wx.w * Tap(row + ivec2(2, 0)));
    }
    color = sum;
}
)";

} // namespace

std::string QuadVertexShader(bool gles) {
    return Preamble(gles) + R"(
in vec2 position;
in vec2 texcoord;
out vec2 t0;

void main() {
    t0 = texcoord;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";
}

std::string EffectFragmentShader(GpuEffect effect, bool gles) {
    return Preamble(gles) + kFragmentCommon +
           (effect == GpuEffect::Bicubic ? kBicubic : kSharpBilinear);
}

} // namespace vx::platform::sdl
