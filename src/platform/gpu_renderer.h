// The GPU presenter of the main window's picture: one texture, one quad, one scaling effect.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

namespace vx {

struct PixelBuffer;

// The two scaling effects, by the drawing mode that selects them.
enum class GpuEffect : int32_t {
    SharpBilinear = 2, // four taps, weights sharpened by 1.25 and saturated
    Bicubic = 3,       // sixteen taps, cubic convolution with a = -1
};

struct GpuSetup {
    GpuEffect effect = GpuEffect::Bicubic;
    int32_t texture_width = 0; // the picture texture, TW x TH; the picture sits at its top left
    int32_t texture_height = 0;
    bool vertical_sync = false; // wait for the display's refresh when presenting
};

enum class GpuStartResult : uint8_t {
    Ok,
    CannotDraw,   // no usable context, a driver below what the effects need, a texture too big
    ShaderFailed, // the effect did not compile or link
};

// Where the picture texture lands, in client (window) units: the quad's corners. Texture
// coordinates run from -0.00001 at the left and top edge to 0.99999 at the right and bottom,
// across the whole TW x TH texture.
struct GpuQuad {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool draw = true; // false: the client area stays black
    friend bool operator==(const GpuQuad&, const GpuQuad&) = default;
};

struct GpuView {
    GpuQuad quad;
    int32_t client_width = 0; // the window's client size the quad is measured in
    int32_t client_height = 0;
    int32_t picture_width = 0; // W x H, the part of the texture holding the picture
    int32_t picture_height = 0;
};

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none. Called by the thread that runs the frame step. Every call after a failed
// one is allowed and does nothing harmful; the engine stops calling once anything failed.
class GpuRenderer {
public:
    virtual ~GpuRenderer() = default;
    // Takes over the main window: context, texture, effect. On any result but Ok everything
    // is released again and the window keeps its ordinary presentation.
    virtual GpuStartResult Initialise(const GpuSetup& setup) = 0;
    // Copies rows first_row..last_row (inclusive) of `picture` into the texture at the same
    // rows. A texture created since the last upload receives the whole picture instead.
    virtual Status Upload(const PixelBuffer& picture, int32_t first_row, int32_t last_row) = 0;
    // Clears the drawable to opaque black and draws the quad with the effect.
    virtual Status Draw(const GpuView& view) = 0;
    // Clears the drawable to opaque black (a hidden window).
    virtual Status DrawBlack() = 0;
    // Shows what was drawn.
    virtual Status Present() = 0;
    // True when the window system lost what was presented (exposed, resized) since the last
    // present: the picture has to be drawn and presented again even if it did not change.
    virtual bool NeedsRepaint() = 0;
    // Re-creates what depends on the window's drawable (its size, the picture texture, whose
    // next upload is whole); the context and the effect stay.
    virtual Status Rebuild() = 0;
    // Gives the main window back to the ordinary presentation.
    virtual void Release() = 0;
    // For the log: what the renderer draws with, or why it failed last.
    virtual std::string Detail() const = 0;
};

} // namespace vx
