// The GPU renderer's hand-over with the software renderer.
#include "display/gpu_presenter.h"

#include <algorithm>
#include <string>

#include "core/engine.h"
#include "display/renderer_state.h"
#include "display/software_renderer.h"
#include "display/window_layers.h"
#include "display/window_sizing.h"
#include "layers/layer_record.h"

namespace vx {

namespace {

constexpr const char* kGpuFallbackMessage = "GPU描画が出来ませんでした。CPU描画に移行します。";
constexpr const char* kShaderFailedMessage = "[エラー] Shader Init Error.";
// The upper bound both for texture sides and for the design size the GPU path accepts.
constexpr int32_t kLargestTexture = 4096;

void ShowFixedMessage(Engine& engine, const char* utf8) {
    engine.platform.desktop.ShowMessageBox(SjisText(engine.platform.desktop.Cp932FromUtf8(utf8)),
                                           SjisText{}, MessageBoxButtons::Ok);
}

// The drawing mode after the command line's choice.
int32_t ChosenDrawingMode(int32_t settings_mode, RendererChoice choice) {
    switch (choice) {
    case RendererChoice::Cpu:
        // Cpu turns GPU modes, those at or above kDrawingModeSharpBilinear, into mode 1 and keeps
        // lower modes. Gl turns lower modes into bicubic and keeps GPU modes. Settings keeps the
        // mode unchanged.
        return settings_mode >= kDrawingModeSharpBilinear ? 1 : settings_mode;
    case RendererChoice::Gl:
        return settings_mode >= kDrawingModeSharpBilinear ? settings_mode : kDrawingModeBicubic;
    case RendererChoice::Settings:
        break;
    }
    return settings_mode;
}

// Software drawing with smoothing, as after any failure of the GPU renderer.
void SetSoftwareDrawing(Engine& engine) {
    RendererState& renderer = *engine.renderer;
    renderer.active = false;
    renderer.drawn = false;
    // Mode 0 with smoothing forced on, so after any GPU failure the software renderer scales
    // bilinearly whatever mode had been chosen.
    renderer.drawing_mode = 0;
    engine.display.smoothing = true;
    engine.display.gpu_drawing = false;
}

void MarkMainPictureChanged(Engine& engine) {
    const NamedNode* root = engine.windows[0].root_layer;
    if (LayerRecord* record = root != nullptr ? RecordOf(*root) : nullptr) {
        InvalidateWholePicture(*record);
        // The rectangle is inclusive, so a 640 x 480 picture gives (0, 0)-(639, 479), and the next
        // upload sends every row.
        record->presenter_rect = {0, 0, int64_t{record->picture.width} - 1,
                                  int64_t{record->picture.height} - 1};
    }
}

// The GPU renderer failed while running: it is released and never tried again; the software
// renderer takes over with the whole picture. `message` may be null.
void FallBack(Engine& engine, const char* message, const std::string& why) {
    // After this, active is false, so every GPU entry point returns false for the rest of the run,
    // and fallen_back records why.
    engine.platform.gpu->Release();
    SetSoftwareDrawing(engine);
    engine.renderer->fallen_back = true;
    LogLine(engine, "GPU renderer: " + why + " (" + engine.platform.gpu->Detail() +
                        "); drawing on the CPU for the rest of the run");
    if (message != nullptr) {
        ShowFixedMessage(engine, message);
    }
}

// A pending rebuild, before anything is drawn. False when it failed (drawing moved to the CPU).
// The texture it re-creates receives the whole picture with its next upload; `rebuilt` says
// whether that happened.
bool RebuildIfRequested(Engine& engine, bool& rebuilt) {
    // exchange reads and clears the flag in one step, so a request made after it is kept for the
    // next call.
    rebuilt = engine.renderer->rebuild_request.exchange(false);
    // A failed rebuild shows the fallback message, whereas upload and draw failures fall back
    // silently.
    if (rebuilt && engine.platform.gpu->Rebuild() != Status::Ok) {
        FallBack(engine, kGpuFallbackMessage, "the rebuild failed");
        return false;
    }
    return true;
}

GpuView MainView(const Engine& engine, const PixelBuffer& picture) {
    const RendererState& renderer = *engine.renderer;
    GpuView view;
    view.quad = MainPictureQuad(engine.display, picture.width, picture.height,
                                renderer.texture_width, renderer.texture_height);
    view.client_width = engine.display.client_width;
    view.client_height = engine.display.client_height;
    view.picture_width = picture.width;
    view.picture_height = picture.height;
    return view;
}

const PixelBuffer* MainPicture(const Engine& engine) {
    const NamedNode* root = engine.windows[0].root_layer;
    const LayerRecord* record = root != nullptr ? RecordOf(*root) : nullptr;
    // The result is null when there is no root layer, no record, or a record without pixels.
    return record != nullptr && record->HasPixels() ? &record->picture : nullptr;
}

} // namespace

// Returns the smallest power of two from 256 up that holds the side, capped at 4096: 200 gives
// 256, 800 gives 1024, and 3000 and 5000 both give 4096, because the loop stops before testing
// 4096.
int32_t PictureTextureSize(int32_t game_side) {
    for (int32_t side = 256; side < kLargestTexture; side *= 2) {
        if (side >= game_side) {
            return side;
        }
    }
    return kLargestTexture;
}

GpuQuad MainPictureQuad(const DisplayState& display, int32_t picture_width, int32_t picture_height,
                        int32_t texture_width, int32_t texture_height) {
    GpuQuad quad;
    // An empty picture draws nothing.
    if (picture_width <= 0 || picture_height <= 0) {
        quad.draw = false;
        return quad;
    }
    const double w = picture_width;
    const double h = picture_height;
    const double tw = texture_width;
    const double th = texture_height;
    const int32_t cw = display.client_width;
    const int32_t ch = display.client_height;
    // When windowed, the quad starts at the origin and spans the whole texture, stretched by the
    // ratio of texture to picture, so the picture's part lands on the scaled size. For example, a
    // picture 800 wide in a 1024 texture with scaled_width 800 gives right = 1024.
    if (!display.full_screen && !display.maximized) {
        quad.right = display.scaled_width * tw / w;
        quad.bottom = display.scaled_height * th / h;
        return quad;
    }
    double scale_x = 1;
    double scale_y = 1;
    switch (static_cast<PictureFit>(display.picture_fit)) {
    case PictureFit::Centred:
        // Centred keeps the picture at 1:1 with integer offsets, which become negative when the
        // picture is larger than the client.
        quad.left = (cw - picture_width) / 2;
        quad.top = (ch - picture_height) / 2;
        break;
    case PictureFit::FitWidth:
        // FitWidth scales by the client width and centres the picture's scaled height vertically,
        // with the product taken in 64 bits. A 640 x 480 picture in a 1280 x 1024 client gives
        // scale 2, a height of 960 and top = 32.
        scale_x = scale_y = cw / w;
        quad.top = (ch - static_cast<int32_t>(int64_t{picture_height} * cw / picture_width)) / 2;
        break;
    case PictureFit::FitHeight:
        scale_x = scale_y = ch / h;
        quad.left = (cw - static_cast<int32_t>(int64_t{picture_width} * ch / picture_height)) / 2;
        break;
    // Stretched scales each axis on its own, so the picture's shape is not kept.
    case PictureFit::Stretched:
        scale_x = cw / w;
        scale_y = ch / h;
        break;
    // An unknown fit value draws nothing.
    default:
        quad.draw = false;
        return quad;
    }
    // The edges scale the texture size, not the picture size, matching the windowed case.
    quad.right = quad.left + tw * scale_x;
    quad.bottom = quad.top + th * scale_y;
    return quad;
}

void StartGpuRenderer(Engine& engine) {
    RendererState& renderer = *engine.renderer;
    renderer.drawing_mode = ChosenDrawingMode(engine.settings.drawing_mode, renderer.choice);
    // Smoothing follows the chosen mode even when drawing stays on the CPU.
    engine.display.smoothing = renderer.drawing_mode != 0;
    // Modes below kDrawingModeSharpBilinear never start the GPU renderer.
    if (renderer.drawing_mode < kDrawingModeSharpBilinear) {
        return;
    }
    GpuRenderer* gpu = engine.platform.gpu;
    if (gpu == nullptr) {
        // Headless runs and backends without a GPU path draw on the CPU without a word.
        LogLine(engine, std::string("the ") + engine.platform.backend_name +
                            " backend has no GPU renderer; drawing on the CPU");
        SetSoftwareDrawing(engine);
        return;
    }
    const GameWindow& main = engine.windows[0];
    EngineConfig& config = engine.config;
    // A missing or non-positive texture size in the configuration is derived from the design size
    // and written back to the configuration.
    if (config.texture_width <= 0 || config.texture_height <= 0) {
        config.texture_width = PictureTextureSize(main.design_width);
        config.texture_height = PictureTextureSize(main.design_height);
    }
    renderer.texture_width = config.texture_width;
    renderer.texture_height = config.texture_height;
    GpuStartResult result = GpuStartResult::CannotDraw;
    // A design larger than 4096 on either side skips Initialise and counts as CannotDraw.
    if (main.design_width <= kLargestTexture && main.design_height <= kLargestTexture) {
        GpuSetup setup;
        setup.effect = renderer.drawing_mode == kDrawingModeBicubic ? GpuEffect::Bicubic
                                                                    : GpuEffect::SharpBilinear;
        setup.texture_width = renderer.texture_width;
        setup.texture_height = renderer.texture_height;
        setup.vertical_sync = renderer.vertical_sync = engine.settings.vertical_sync;
        result = gpu->Initialise(setup);
    } else {
        LogLine(engine, "GPU renderer: the picture is larger than the largest texture");
    }
    switch (result) {
    case GpuStartResult::Ok:
        renderer.active = true;
        engine.display.gpu_drawing = true;
        LogLine(engine, "GPU renderer: drawing mode " + std::to_string(renderer.drawing_mode) +
                            ", texture " + std::to_string(renderer.texture_width) + " x " +
                            std::to_string(renderer.texture_height) + ", " + gpu->Detail());
        // The first GPU frame uploads the whole picture.
        MarkMainPictureChanged(engine);
        return;
    case GpuStartResult::ShaderFailed:
        ShowFixedMessage(engine, kShaderFailedMessage);
        // A shader failure shows its own message and then the general fallback message as well.
        [[fallthrough]];
    case GpuStartResult::CannotDraw:
        break;
    }
    SetSoftwareDrawing(engine);
    renderer.fallen_back = true;
    LogLine(engine, "GPU renderer: cannot draw (" + gpu->Detail() + "); drawing on the CPU");
    ShowFixedMessage(engine, kGpuFallbackMessage);
}

bool GpuDrawing(const Engine& engine) {
    return engine.renderer->active;
}

bool TransferWithGpu(Engine& engine, const LayerRecord& root, const PixelBuffer& picture) {
    RendererState& renderer = *engine.renderer;
    if (!renderer.active) {
        return false;
    }
    GpuRenderer& gpu = *engine.platform.gpu;
    // When the caller passes a picture other than the root's own, every row goes up. Otherwise
    // only the rows of presenter_rect are sent, clamped to the picture: y1 = -5 and y2 = 700 on a
    // 480-row picture send rows 0 to 479.
    const bool whole = &picture != &root.picture;
    // A picture larger than the texture gives up the GPU for the run, without a message.
    if (picture.width > renderer.texture_width || picture.height > renderer.texture_height) {
        FallBack(engine, nullptr, "the picture outgrew the texture");
        return false;
    }
    bool rebuilt = false;
    if (!RebuildIfRequested(engine, rebuilt)) {
        return false;
    }
    const int32_t first_row =
        whole ? 0 : static_cast<int32_t>(std::max<int64_t>(root.presenter_rect.y1, 0));
    const int32_t last_row = whole ? picture.height - 1
                                   : static_cast<int32_t>(std::min<int64_t>(
                                         root.presenter_rect.y2, int64_t{picture.height} - 1));
    // An empty row range skips the upload but still draws.
    if (first_row <= last_row && gpu.Upload(picture, first_row, last_row) != Status::Ok) {
        FallBack(engine, nullptr, "the upload failed");
        return false;
    }
    // While a movie covers the picture, the texture is kept current but not drawn, and drawn stays
    // false.
    if (renderer.movie_over_picture) {
        return true;
    }
    if (gpu.Draw(MainView(engine, picture)) != Status::Ok) {
        FallBack(engine, nullptr, "drawing failed");
        return false;
    }
    // drawn tells PresentGpuFrame that this frame can be presented without a repaint.
    renderer.drawn = true;
    return true;
}

bool PaintBlackWithGpu(Engine& engine) {
    RendererState& renderer = *engine.renderer;
    if (!renderer.active) {
        return false;
    }
    if (engine.platform.gpu->DrawBlack() != Status::Ok) {
        FallBack(engine, nullptr, "drawing failed");
        return false;
    }
    renderer.drawn = true;
    return true;
}

namespace {

// A failure while presenting: the software renderer shows the picture at once, since nothing
// may change for a while.
void FallBackWhilePresenting(Engine& engine, const std::string& why) {
    FallBack(engine, nullptr, why);
    GameWindow& main = engine.windows[0];
    if (LayerRecord* record = main.root_layer != nullptr ? RecordOf(*main.root_layer) : nullptr) {
        // The rectangle is widened to the whole picture before the transfer, so the software
        // renderer copies every row at once.
        record->presenter_rect = {0, 0, int64_t{record->picture.width} - 1,
                                  int64_t{record->picture.height} - 1};
        TransferGameWindow(engine, main);
    }
}

} // namespace

void PresentGpuFrame(Engine& engine) {
    RendererState& renderer = *engine.renderer;
    if (!renderer.active || renderer.movie_over_picture) {
        return;
    }
    GpuRenderer& gpu = *engine.platform.gpu;
    // drawn is used up here, so each frame must set it again through a transfer or a black paint.
    const bool drawn = renderer.drawn;
    renderer.drawn = false;
    if (!drawn) {
        // When nothing was drawn this frame, a repaint happens only if the host asks for one. It
        // draws the root picture, or black when the window is hidden or has no picture.
        if (!gpu.NeedsRepaint()) {
            return;
        }
        bool rebuilt = false;
        if (!RebuildIfRequested(engine, rebuilt)) {
            return;
        }
        const PixelBuffer* picture = MainPicture(engine);
        const bool shown = engine.windows[0].shown && picture != nullptr;
        Status repainted = Status::Ok;
        if (shown && rebuilt) {
            // The re-created texture is empty: the whole picture goes up first.
            repainted = gpu.Upload(*picture, 0, picture->height - 1);
        }
        if (repainted == Status::Ok) {
            repainted = shown ? gpu.Draw(MainView(engine, *picture)) : gpu.DrawBlack();
        }
        if (repainted != Status::Ok) {
            FallBackWhilePresenting(engine, "drawing failed");
            return;
        }
    }
    // Present runs after a fresh draw or a repaint; a failure here also hands the frame to the
    // software renderer.
    if (gpu.Present() != Status::Ok) {
        FallBackWhilePresenting(engine, "presenting failed");
    }
}

void RequestGpuRebuild(Engine& engine) {
    if (engine.renderer->active) {
        // The flag is only set while the GPU renderer is active; RebuildIfRequested consumes it at
        // the next transfer or repaint.
        engine.renderer->rebuild_request = true;
    }
}

void SetMovieOverPicture(Engine& engine, bool on) {
    engine.renderer->movie_over_picture = on;
    if (!on) {
        // The picture under the movie comes back whole.
        MarkMainPictureChanged(engine);
    }
}

void ReleaseGpuRenderer(Engine& engine) {
    // Nothing happens when the renderer is already inactive, for example after a fallback, which
    // has released the GPU itself.
    if (engine.renderer->active) {
        engine.platform.gpu->Release();
        engine.renderer->active = false;
        engine.display.gpu_drawing = false;
    }
}

} // namespace vx
