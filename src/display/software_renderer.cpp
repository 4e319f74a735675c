// The software renderer and present dispatcher.
#include "display/software_renderer.h"

#include "core/engine.h"
#include "desktop/menu_view.h"
#include "display/gpu_presenter.h"
#include "layers/layer_tree.h"
#include "layers/picture_scaling.h"
#include "sound/movie_player.h"

namespace vx {

namespace {

enum class Scaling : uint8_t {
    Nearest,
    Bilinear,
    HostStretch, // the host stretches the picture itself
};

// Scales the whole picture into the scaled-picture buffer and hands that over.
void TransferScaled(Engine& engine, const GameWindow& window, const PixelBuffer& picture,
                    Scaling scaling) {
    // The scaled buffer is reallocated only when its size differs from the display's scaled size
    // or it has no bytes, so a steady window size reuses one buffer from frame to frame.
    DisplayState& display = engine.display;
    PixelBuffer& scaled = display.scaled_picture;
    if (scaled.width != display.scaled_width || scaled.height != display.scaled_height ||
        scaled.bytes.empty()) {
        if (!AllocatePixelBuffer(scaled, display.scaled_width, display.scaled_height)) {
            // When allocation fails, nothing is presented for this window this frame.
            return; // no buffer, no scaled transfer
        }
    }
    PixelWorkers& workers = engine.layers.workers;
    if (scaling == Scaling::Nearest) {
        // Nearest scaling takes the source rectangle as inclusive pixel corners: a 640 x 480
        // picture passes 0, 0, 639 and 479.
        ScaleNearest(workers, scaled, picture, 0, 0, picture.width - 1, picture.height - 1);
    } else {
        // Bilinear scaling takes the same corners in hundredths of a pixel, computed in 64 bits:
        // 640 wide gives (640 - 1) x 100 = 63900. The worker pool is passed only when SIMD drawing
        // is on; otherwise null is passed.
        ScaleBilinear(display.simd_drawing ? &workers : nullptr, scaled, picture, 0, 0,
                      (int64_t{picture.width} - 1) * 100, (int64_t{picture.height} - 1) * 100,
                      engine.layers.routines.bilinear_rows);
    }
    engine.platform.presenter.Present(window.index, scaled);
}

} // namespace

// Every path returns engine.state.halt, whether or not anything was presented.
bool PresentGameWindow(Engine& engine, GameWindow& window) {
    const LayerRecord* root = window.root_layer != nullptr ? RecordOf(*window.root_layer) : nullptr;
    // A window counts as hidden when it is not shown, has no root layer record, or its root
    // layer's visible value is 0.
    const bool hidden = !window.shown || root == nullptr || root->visible == 0;
    if (hidden) {
        // The painted flag makes the hidden picture go out once per hiding: it is cleared here and
        // set again only by the next transfer below.
        if (window.painted) {
            window.painted = false;
            // Only the main window asks the GPU; when the GPU painted it, the software buffer
            // below is skipped.
            if (window.index == 0 && PaintBlackWithGpu(engine)) {
                return engine.state.halt;
            }
            PixelBuffer black;
            if (AllocatePixelBuffer(black, window.design_width, window.design_height)) {
                engine.platform.presenter.Present(window.index, black);
            }
        }
        return engine.state.halt;
    }
    // A movie over the main picture changes what is shown without the layers changing.
    const bool movie_changed = window.index == 0 && TakeMovieChange(engine);
    // Without a composite request or a movie change nothing is handed over, and the host keeps
    // showing the last picture.
    if (root->composite_request != 0 || movie_changed) {
        window.painted = true;
        TransferGameWindow(engine, window);
    }
    return engine.state.halt;
}

void TransferGameWindow(Engine& engine, GameWindow& window) {
    if (engine.state.halt || window.root_layer == nullptr) {
        return;
    }
    const LayerRecord* root = RecordOf(*window.root_layer);
    if (root == nullptr || !root->HasPixels()) {
        return;
    }
    if (window.index == 0) {
        // For the main window, the record from MainScreenRecord replaces the root for the rest of
        // the transfer.
        root = &MainScreenRecord(engine, *root); // the movie pasted over the picture
    }
    const DisplayState& display = engine.display;
    // Menus drawn over the main window's picture make the whole picture new.
    const PixelBuffer& picture =
        window.index == 0 ? PictureWithMenus(engine, root->picture) : root->picture;
    // The address comparison tells whether PictureWithMenus returned another buffer; if so, the
    // whole picture counts as changed instead of presenter_rect.
    const bool whole = &picture != &root->picture;
    const LayerRect& changed = root->presenter_rect;
    // presenter_rect is inclusive: x1 = 10 and x2 = 19 give a width of 10, and x2 < x1 gives 0 or
    // less, which ends the transfer below.
    const int64_t changed_width = whole ? picture.width : changed.x2 - changed.x1 + 1;
    const int64_t changed_height = whole ? picture.height : changed.y2 - changed.y1 + 1;
    if (changed_width <= 0 || changed_height <= 0 || display.scaled_width <= 0 ||
        display.scaled_height <= 0) {
        return;
    }
    // When TransferWithGpu returns false, the software paths below handle this frame.
    if (window.index == 0 && TransferWithGpu(engine, *root, picture)) {
        return;
    }
    if (window.index != 0) {
        // Sub-windows show their picture unscaled at the root layer's position.
        const PictureRect place{static_cast<int32_t>(root->x), static_cast<int32_t>(root->y),
                                picture.width, picture.height};
        engine.platform.presenter.SetPictureRect(window.index, place);
        engine.platform.presenter.Present(window.index, picture);
        return;
    }
    // Windowed, the changed region's size is compared with the scaled size: an 800 x 600 change
    // with an 800 x 600 scaled size goes out unscaled.
    if (!display.full_screen && !display.maximized) {
        if (changed_width == display.scaled_width && changed_height == display.scaled_height) {
            engine.platform.presenter.Present(window.index, picture);
            return;
        }
        TransferScaled(engine, window, picture,
                       display.smoothing ? Scaling::Bilinear : Scaling::Nearest);
        return;
    }
    // Maximized but not full screen always gives Bilinear. In full screen, nonzero
    // full_screen_scaling gives Bilinear with smoothing and Nearest without, and zero leaves the
    // stretching to the host.
    Scaling scaling = Scaling::HostStretch;
    if ((display.full_screen_scaling != 0 && display.smoothing) || !display.full_screen) {
        scaling = Scaling::Bilinear;
    } else if (display.full_screen_scaling != 0) {
        scaling = Scaling::Nearest;
    }
    if (scaling == Scaling::HostStretch) {
        engine.platform.presenter.Present(window.index, picture);
        return;
    }
    TransferScaled(engine, window, picture, scaling);
}

} // namespace vx
