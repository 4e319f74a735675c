// gl_render_check: the GPU renderer on a real OpenGL context under an X server (Xvfb with
// Mesa's llvmpipe).
//
//   gl_render_check effects
//   gl_render_check window|fallback GAME_DIR
//
// effects: draws a checkerboard and a gradient of 40 x 30 pixels at 1x, 1.5x and 2x with each
// effect, reads the drawable back and compares every pixel with a reference computed here from
// the effect's formula (one 8-bit step of tolerance).
// window: runs the engine on the 800 x 600 game in GAME_DIR with GPU drawing: the picture shows
// at 1:1; at 1200 x 900 the picture's last columns and rows reach the window's right and bottom
// edges; a 64-row change uploads 64 rows; a resize keeps the texture, a maximize re-creates it.
// fallback: the same game with an effect that does not compile: both messages appear and the
// software renderer shows the picture.
// Exit status 0 when all held; otherwise a line on stderr says what went wrong.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "display/gpu_presenter.h"
#include "display/renderer_state.h"
#include "display/window_events.h"
#include "layers/layer_tree.h"
#include "platform/sdl/sdl_platform.h"

// clang-format off
// Xlib defines Status as a macro; the engine's headers must come first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "x11_windows.h"
#undef Status
// clang-format on

namespace {

using Clock = std::chrono::steady_clock;
using vx::GpuEffect;
using vx::PixelBuffer;

// Prints the reason with the program's prefix and returns 1, so each check can end with `return
// Fail(...)` and hand the exit status up to main.
int Fail(const std::string& what) {
    std::fprintf(stderr, "gl_render_check: %s\n", what.c_str());
    return 1;
}

// --- The effects against their formulas -------------------------------------------------------

constexpr int kPictureWidth = 40;
constexpr int kPictureHeight = 30;
// The texture is 256 x 256 while the picture is only 40 x 30, so the picture fills the texture's
// top-left corner; the references below work in texels of this full side.
constexpr int kTextureSide = 256;

// Bytes are stored blue, green, red, alpha, as the channel notes show. When the buffer cannot be
// allocated it is returned as it is and the checks below compare against whatever it holds.
PixelBuffer Pattern(bool checkerboard) {
    PixelBuffer picture;
    if (!vx::AllocatePixelBuffer(picture, kPictureWidth, kPictureHeight)) {
        return picture;
    }
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x) {
            uint8_t* p = picture.Row(y) + x * 4;
            if (checkerboard) {
                // Cells are 2 x 2 pixels: (0, 0) and (1, 1) are light, (2, 0) is dark because 1 +
                // 0 is odd.
                const bool light = ((x / 2) + (y / 2)) % 2 == 0;
                p[0] = light ? 230 : 20; // blue
                p[1] = light ? 200 : 40;
                p[2] = light ? 250 : 10; // red
            } else {
                // No cast wraps: blue reaches at most 39 * 6 = 234, green at most 29 * 8 = 232,
                // and red falls to at least 255 - 117 - 58 = 80.
                p[0] = static_cast<uint8_t>(x * 6);
                p[1] = static_cast<uint8_t>(y * 8);
                p[2] = static_cast<uint8_t>(255 - x * 3 - y * 2);
            }
            p[3] = 255;
        }
    }
    return picture;
}

// Channel c (0 red, 1 green, 2 blue) of texel (x, y), clamped to the picture, in 0..1.
double Texel(const PixelBuffer& picture, int x, int y, int c) {
    // Taps outside the picture repeat its last row or column, so a tap at x = -1 reads column 0
    // and a tap at x = 40 reads column 39.
    x = std::clamp(x, 0, picture.width - 1);
    y = std::clamp(y, 0, picture.height - 1);
    // The stored order is blue, green, red, so channel 0 (red) reads byte 2 and channel 2 (blue)
    // reads byte 0.
    return picture.Row(y)[x * 4 + 2 - c] / 255.0;
}

// Texel n sits at whole coordinate n and is blended with texel n + 1 by the fraction. The fraction
// is steepened around 0.5 and clamped: 0.1 gives 0, 0.2 gives 0.125, 0.5 stays 0.5 and 0.9 gives
// 1. Each channel therefore snaps to the nearer texel except near the midpoint.
double SharpBilinear(const PixelBuffer& picture, double u, double v, int c) {
    const double x = u * kTextureSide;
    const double y = v * kTextureSide;
    const int n = static_cast<int>(std::floor(x));
    const int m = static_cast<int>(std::floor(y));
    auto weight = [](double f) { return std::clamp((f - 0.5) * 1.25 + 0.5, 0.0, 1.0); };
    const double wx = weight(x - n);
    const double wy = weight(y - m);
    const double top = Texel(picture, n, m, c) * (1 - wx) + Texel(picture, n + 1, m, c) * wx;
    const double bottom =
        Texel(picture, n, m + 1, c) * (1 - wx) + Texel(picture, n + 1, m + 1, c) * wx;
    return std::clamp(top * (1 - wy) + bottom * wy, 0.0, 1.0);
}

// Mixes a 4 x 4 neighbourhood from n - 1 to n + 2 on each axis. The four weights always sum to 1.
// At f = 0 they are 0, 1, 0, 0, so the result is texel n exactly. At f = 0.5 they are -0.125,
// 0.625, 0.625, -0.125, and the negative outer weights can overshoot past 0..1.
double Bicubic(const PixelBuffer& picture, double u, double v, int c) {
    const double x = u * kTextureSide;
    const double y = v * kTextureSide;
    const int n = static_cast<int>(std::floor(x));
    const int m = static_cast<int>(std::floor(y));
    auto weights = [](double f, double(&w)[4]) {
        w[0] = -f * f * f + 2 * f * f - f;
        w[1] = f * f * f - 2 * f * f + 1;
        w[2] = -f * f * f + f * f + f;
        w[3] = f * f * f - f * f;
    };
    double wx[4];
    double wy[4];
    weights(x - n, wx);
    weights(y - m, wy);
    double sum = 0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            sum += wx[i] * wy[j] * Texel(picture, n + i - 1, m + j - 1, c);
        }
    }
    return std::clamp(sum, 0.0, 1.0); // the framebuffer clamps
}

// Runs every combination of the two effects, two patterns and three scales, twelve in all. Each
// one gets its own window and renderer: create and show the window, start the renderer, upload,
// draw and read back, then compare and release. It returns at the first combination that fails.
int CheckEffects(vx::platform::sdl::SdlPlatform& sdl) {
    bool context_named = false; // the context is named once, for the checks of its kind
    struct Scale {
        const char* name;
        int width; // the window's client size: the picture scaled
        int height;
    };
    // The client sizes are the 40 x 30 picture times 1, 1.5 and 2.
    constexpr Scale kScales[] = {{"1x", 40, 30}, {"1.5x", 60, 45}, {"2x", 80, 60}};
    for (const GpuEffect effect : {GpuEffect::SharpBilinear, GpuEffect::Bicubic}) {
        const char* effect_name = effect == GpuEffect::Bicubic ? "bicubic" : "sharpened bilinear";
        for (const bool checkerboard : {true, false}) {
            const PixelBuffer picture = Pattern(checkerboard);
            for (const Scale& scale : kScales) {
                const std::string what = std::string(effect_name) + ", " +
                                         (checkerboard ? "checkerboard" : "gradient") + ", " +
                                         scale.name;
                vx::WindowSpec spec;
                spec.title_utf8 = "gl check";
                spec.client_width = scale.width;
                spec.client_height = scale.height;
                if (sdl.presenter.CreateGameWindow(spec) != vx::Status::Ok) {
                    return Fail(what + ": no window");
                }
                // A window that is not mapped owns no pixels to draw into.
                sdl.presenter.ShowGameWindow(0);
                vx::HostEvent event;
                // Pending events are drained without being handled, and the loop stops as soon as
                // the queue is empty.
                while (sdl.presenter.PollEvent(event)) {
                }
                vx::GpuSetup setup;
                setup.effect = effect;
                setup.texture_width = setup.texture_height = kTextureSide;
                if (sdl.gpu.Initialise(setup) != vx::GpuStartResult::Ok) {
                    return Fail(what + ": the GPU renderer did not start: " + sdl.gpu.Detail());
                }
                if (!context_named) {
                    std::printf("gl_render_check: %s\n", sdl.gpu.Detail().c_str());
                    context_named = true;
                }
                vx::GpuView view;
                view.client_width = scale.width;
                view.client_height = scale.height;
                view.picture_width = kPictureWidth;
                view.picture_height = kPictureHeight;
                // The quad spans the texture's whole side, so it is 256 texels over the client
                // width. At 2x this gives 80 * 256 / 40 = 512, so each client pixel advances half
                // a texel; at 1.5x it gives 384, or two thirds of a texel per pixel.
                view.quad.right = static_cast<double>(scale.width) * kTextureSide / kPictureWidth;
                view.quad.bottom =
                    static_cast<double>(scale.height) * kTextureSide / kPictureHeight;
                std::vector<uint8_t> drawn;
                int32_t width = 0;
                int32_t height = 0;
                // Uploads rows 0 through 29, the whole picture. The three steps short-circuit, so
                // the first failing step ends the combination with the renderer's detail text.
                if (sdl.gpu.Upload(picture, 0, kPictureHeight - 1) != vx::Status::Ok ||
                    sdl.gpu.Draw(view) != vx::Status::Ok ||
                    !sdl.gpu.ReadDrawn(drawn, width, height)) {
                    return Fail(what + ": drawing failed: " + sdl.gpu.Detail());
                }
                // The comparison below indexes the read-back with the client width, so a drawable
                // of another size is reported instead of compared.
                if (width != scale.width || height != scale.height) {
                    return Fail(what + ": drawable of " + std::to_string(width) + " x " +
                                std::to_string(height));
                }
                int worst = 0;
                std::string where;
                for (int py = 0; py < height; ++py) {
                    for (int px = 0; px < width; ++px) {
                        // Pixel centres on the quad's whole coordinates; coordinates from
                        // -0.00001 at the quad's edge over a span of 1.0.
                        const double u = -0.00001 + px / view.quad.right;
                        const double v = -0.00001 + py / view.quad.bottom;
                        for (int c = 0; c < 3; ++c) {
                            const double value = effect == GpuEffect::Bicubic
                                                     ? Bicubic(picture, u, v, c)
                                                     : SharpBilinear(picture, u, v, c);
                            // The reference is rounded to the nearest 8-bit step before it is
                            // compared with the drawn byte.
                            const int expected = static_cast<int>(std::lround(value * 255));
                            // The read-back is taken as four bytes per pixel with red, green and
                            // blue first, and rows from the top.
                            const int got = drawn[(static_cast<std::size_t>(py) * width + px) * 4 +
                                                  static_cast<std::size_t>(c)];
                            // Only the largest difference is kept, together with the first pixel
                            // that reached it, for the failure message.
                            if (std::abs(got - expected) > worst) {
                                worst = std::abs(got - expected);
                                where = "pixel (" + std::to_string(px) + ", " + std::to_string(py) +
                                        ") channel " + std::to_string(c) + ": " +
                                        std::to_string(got) + ", expected " +
                                        std::to_string(expected);
                            }
                        }
                    }
                }
                // The renderer and window go away before the verdict, so the next combination
                // starts from a fresh window and context.
                sdl.gpu.Release();
                sdl.presenter.DestroyGameWindow(0);
                // One step of difference is allowed. Beyond that, the count of non-black pixels in
                // the read-back tells an empty drawable apart from a wrongly filtered one.
                if (worst > 1) {
                    std::size_t lit = 0;
                    for (std::size_t i = 0; i < drawn.size(); i += 4) {
                        lit += drawn[i] != 0 || drawn[i + 1] != 0 || drawn[i + 2] != 0 ? 1 : 0;
                    }
                    return Fail(what + ": " + where + " (" + std::to_string(lit) +
                                " pixels not black; " + sdl.gpu.Detail() + ")");
                }
                // At 1x every pixel must match exactly; the check is skipped when the pattern
                // could not be allocated.
                if (picture.width > 0 && std::string(scale.name) == "1x" && worst != 0) {
                    return Fail(what + ": not exact at 1:1: " + where);
                }
            }
        }
    }
    return 0;
}

// --- The engine on the GPU renderer -----------------------------------------------------------

// Message boxes are recorded, not shown: nobody answers them under Xvfb.
class RecordingDesktop final : public vx::platform::PosixDesktop {
public:
    // Display queries still go to the real desktop; only the dialogs are intercepted.
    explicit RecordingDesktop(vx::Desktop& real) : m_real(real) {}
    vx::DisplayInfo QueryDisplay() override { return m_real.QueryDisplay(); }
    vx::MessageBoxAnswer ShowMessageBox(const vx::SjisText& text, const vx::SjisText&,
                                        vx::MessageBoxButtons buttons) override {
        // The text is stored as UTF-8 for comparison. Yes/no boxes are answered Yes and every
        // other box Ok.
        messages.push_back(Utf8FromCp932(text.bytes));
        return buttons == vx::MessageBoxButtons::YesNo ? vx::MessageBoxAnswer::Yes
                                                       : vx::MessageBoxAnswer::Ok;
    }
    // Error dialogs are recorded like message boxes and answered with Exit.
    vx::ErrorDialogChoice ShowErrorDialog(const vx::ErrorDialogSpec& spec) override {
        messages.push_back(Utf8FromCp932(spec.message.bytes));
        return vx::ErrorDialogChoice::Exit;
    }
    // Every message, in the order shown; the fallback check compares the whole list.
    std::vector<std::string> messages;

private:
    vx::Desktop& m_real;
};

constexpr int kGameWidth = 800;
constexpr int kGameHeight = 600;

// The picture: a grey-blue field, a red band in the last 8 columns, a green band in the last
// 8 rows.
void FillPicture(vx::Engine& engine) {
    // The layer is created under the tree's root. If any step fails the picture stays unfilled,
    // and the pixel checks later report the wrong colour.
    vx::NamedNode* node = vx::CreateLayerNode(engine, engine.layers.tree.root, "W0/fill", false, 1);
    vx::LayerRecord* record = node != nullptr ? vx::AttachNewRecord(*node) : nullptr;
    if (record == nullptr ||
        !vx::AllocPixels(engine, record->picture, kGameWidth, kGameHeight, nullptr)) {
        return;
    }
    for (int y = 0; y < kGameHeight; ++y) {
        for (int x = 0; x < kGameWidth; ++x) {
            uint8_t* p = record->picture.Row(y) + x * 4;
            const bool right = x >= kGameWidth - 8;
            const bool bottom = y >= kGameHeight - 8;
            p[0] = right || bottom ? 0 : 120;
            p[1] = bottom ? 255 : (right ? 0 : 90);
            // Where the bands cross, the bottom band wins, so the bottom-right corner is green.
            // The field's bytes 120, 90, 60 read back as red 60, green 90, blue 120.
            p[2] = right && !bottom ? 255 : (bottom ? 0 : 60);
            p[3] = 255;
        }
    }
    // Marks the whole layer chain as changed so the next drawn frame includes the new pixels.
    vx::InvalidateWholeChain(*node);
}

// Pairs the engine with a separate Xlib connection used only to read the result back from the X
// server.
struct EngineCheck {
    vx::Engine& engine;
    Display* x;

    // Drains the host's events into the engine before input is polled and a frame is stepped, so
    // resizes and other window events take effect in the same turn.
    void Turn() {
        vx::HostEvent event;
        while (engine.platform.presenter.PollEvent(event)) {
            vx::HandleHostEvent(engine, event);
        }
        vx::PollInput(engine);
        vx::FrameStep(engine);
    }
    template <typename Done>
    bool TurnUntil(Done done, std::chrono::seconds timeout = std::chrono::seconds(10)) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            Turn();
            if (done()) {
                return true;
            }
        }
        return false;
    }
    // Red, green and blue of a window pixel.
    bool Pixel(Window window, int px, int py, int (&rgb)[3]) {
        // The pixel is decoded as 0xRRGGBB: red from bits 16 to 23 and blue from the low byte.
        XImage* image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return false;
        }
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        rgb[0] = static_cast<int>((pixel >> 16) & 0xFF);
        rgb[1] = static_cast<int>((pixel >> 8) & 0xFF);
        rgb[2] = static_cast<int>(pixel & 0xFF);
        return true;
    }
    bool PixelNear(Window window, int px, int py, int r, int g, int b) {
        int rgb[3];
        // Each channel may be one step off, and a pixel that cannot be read never counts as near.
        return Pixel(window, px, py, rgb) && std::abs(rgb[0] - r) <= 1 &&
               std::abs(rgb[1] - g) <= 1 && std::abs(rgb[2] - b) <= 1;
    }
    std::string Describe(Window window, int px, int py) {
        // A read that fails leaves -1 in all three channels of the description.
        int rgb[3] = {-1, -1, -1};
        Pixel(window, px, py, rgb);
        return "(" + std::to_string(px) + ", " + std::to_string(py) + ") is " +
               std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " +
               std::to_string(rgb[2]);
    }
    // Keeps the engine turning while it looks for a viewable window with this title under the root
    // window. It takes the first match and returns 0 if none appears before the timeout.
    Window Find(const std::string& title) {
        Window found = 0;
        TurnUntil([&] {
            std::vector<Window> windows;
            x11_windows::FindViewable(x, DefaultRootWindow(x), title, windows);
            found = windows.empty() ? 0 : windows.front();
            return found != 0;
        });
        return found;
    }
};

// A 64-row band of its own at row 300.
void ChangeBand(vx::Engine& engine, vx::NamedNode*& band, uint8_t shade) {
    // Made on the first call only: 700 x 64 pixels starting at picture row 300. Later calls just
    // repaint it.
    if (band == nullptr) {
        band = vx::CreateLayerNode(engine, engine.layers.tree.root, "W0/band", false, 2);
        vx::LayerRecord* record = band != nullptr ? vx::AttachNewRecord(*band) : nullptr;
        if (record == nullptr ||
            !vx::AllocPixels(engine, record->picture, kGameWidth - 100, 64, nullptr)) {
            return;
        }
        record->y = 300;
    }
    vx::LayerRecord* record = vx::RecordOf(*band);
    for (std::size_t i = 0; i < record->picture.bytes.size(); ++i) {
        // Every colour byte gets the shade and alpha stays 255, so the band is a flat grey.
        record->picture.bytes[i] = i % 4 == 3 ? 255 : shade;
    }
    // Only this layer is marked as changed, so the following upload can be limited to its 64 rows.
    vx::InvalidateLayer(*band);
}

int CheckWindow(EngineCheck& c, vx::platform::sdl::GlRenderer& gl, RecordingDesktop& desktop) {
    if (!vx::GpuDrawing(c.engine)) {
        return Fail("the GPU renderer is not drawing: " + gl.Detail());
    }
    std::printf("gl_render_check: %s\n", gl.Detail().c_str());
    if (!desktop.messages.empty()) {
        return Fail("unexpected message: " + desktop.messages.front());
    }
    const Window main = c.Find("Test Game");
    if (main == 0) {
        return Fail("the main window did not appear");
    }
    // Pixel (10, 10) lies in the field, so it should read red 60, green 90, blue 120.
    if (!c.TurnUntil([&] { return c.PixelNear(main, 10, 10, 60, 90, 120); })) {
        return Fail("the picture does not show at 1:1: " + c.Describe(main, 10, 10));
    }
    // Baseline for the texture count; the resize must leave it unchanged and the maximize must
    // raise it by exactly one.
    const int32_t textures = gl.TextureCreations();
    // The resize is asked of the X server directly, and the engine only learns of it through the
    // host events handled in Turn.
    XResizeWindow(c.x, main, 1200, 900);
    XFlush(c.x);
    // A size of 1200 x 900 is 1.5 times the 800 x 600 picture. Picture column 799 covers window
    // columns 1198.5 to 1200, so column 1199 should be red; row 899 likewise falls in the green
    // band.
    if (!c.TurnUntil([&] {
            return c.engine.display.client_width == 1200 &&
                   c.PixelNear(main, 1199, 450, 255, 0, 0) &&
                   c.PixelNear(main, 600, 899, 0, 255, 0);
        })) {
        return Fail("at 1200 x 900 the picture's edges are not at the window's edges: right " +
                    c.Describe(main, 1199, 450) + ", bottom " + c.Describe(main, 600, 899));
    }
    // 8 picture columns are 12 window columns: well inside, the field shows.
    if (!c.PixelNear(main, 1180, 450, 60, 90, 120) || !c.PixelNear(main, 600, 880, 60, 90, 120)) {
        return Fail("the picture is not spread over the window: " + c.Describe(main, 1180, 450) +
                    ", " + c.Describe(main, 600, 880));
    }
    if (gl.TextureCreations() != textures) {
        return Fail("a resize re-created the texture");
    }
    // The frame pacing may skip drawing a frame; the change reaches the texture with the next
    // frame that is drawn, and then exactly its rows.
    vx::NamedNode* band = nullptr;
    const int64_t start = gl.UploadedRows();
    ChangeBand(c.engine, band, 40);
    // The results of both waits are ignored; a timeout falls through to the row count below.
    c.TurnUntil([&] { return gl.UploadedRows() != start; });
    const int64_t before = gl.UploadedRows();
    ChangeBand(c.engine, band, 200);
    c.TurnUntil([&] { return gl.UploadedRows() != before; });
    if (gl.UploadedRows() - before != 64) {
        return Fail("a 64-row change uploaded " + std::to_string(gl.UploadedRows() - before) +
                    " rows");
    }
    // Window row 498 is picture row 332 and window column 300 is picture column 200, both inside
    // the band, which now has shade 200.
    if (!c.TurnUntil([&] { return c.PixelNear(main, 300, 450 + 48, 200, 200, 200); })) {
        return Fail("the changed band does not show: " + c.Describe(main, 300, 498));
    }
    // The maximize is handed to the engine as a host event rather than asked of the X server. One
    // change and a single turn must then re-create the texture exactly once.
    vx::HandleHostEvent(c.engine, vx::HostEvent{vx::HostEventKind::Maximized, 0, 0, 0, {}});
    ChangeBand(c.engine, band, 90);
    c.Turn();
    if (gl.TextureCreations() != textures + 1) {
        return Fail("a maximize did not re-create the texture once (" +
                    std::to_string(gl.TextureCreations() - textures) + ")");
    }
    if (!vx::GpuDrawing(c.engine)) {
        return Fail("the rebuild ended GPU drawing: " + gl.Detail());
    }
    return 0;
}

int CheckFallback(EngineCheck& c, RecordingDesktop& desktop) {
    // Both messages must appear, in this order, with nothing else between or after them.
    const std::vector<std::string> expected = {"[エラー] Shader Init Error.",
                                               "GPU描画が出来ませんでした。CPU描画に移行します。"};
    if (desktop.messages != expected) {
        return Fail("messages: " + std::to_string(desktop.messages.size()) +
                    (desktop.messages.empty() ? "" : ", first " + desktop.messages.front()));
    }
    // The engine must have stopped drawing on the GPU and must also report that it fell back.
    if (vx::GpuDrawing(c.engine) || !c.engine.renderer->fallen_back) {
        return Fail("still drawing on the GPU");
    }
    const Window main = c.Find("Test Game");
    if (main == 0) {
        return Fail("the main window did not appear");
    }
    if (!c.TurnUntil([&] { return c.PixelNear(main, 10, 10, 60, 90, 120); })) {
        return Fail("the software renderer does not show the picture: " + c.Describe(main, 10, 10));
    }
    return 0;
}

int CheckEngine(vx::platform::sdl::SdlPlatform& sdl, const std::string& mode,
                const std::string& game_dir) {
    // A connection of its own, used to find and read the engine's windows.
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        return Fail("cannot open the X display");
    }
    // Windows (the engine's dialogs among them) come and go while the tree is walked.
    x11_windows::TolerateVanishedWindows();
    RecordingDesktop desktop(sdl.desktop);
    // The platform takes SDL's clock, presenter and input, but the recording desktop in place of
    // the real one.
    vx::Platform platform{sdl.clock, sdl.presenter, desktop, sdl.input, "sdl", true};
    platform.gpu = &sdl.gpu;
    if (mode == "fallback") {
        // The effect is broken before the engine exists, so start-up meets the failing compile.
        sdl.gpu.BreakEffectForTesting();
    }
    int status = 1;
    {
        // The engine lives in this block, so it is shut down and destroyed before the X connection
        // closes.
        vx::Engine engine(platform);
        engine.paths.game_folder = game_dir + "/";
        engine.paths.data_folder = engine.paths.game_folder;
        engine.renderer->choice = vx::RendererChoice::Gl;
        if (vx::RunStartup(engine) != vx::StepResult::Continue) {
            // This return skips the close at the end of the function, so the display is closed
            // here.
            XCloseDisplay(x);
            return Fail("start-up failed");
        }
        FillPicture(engine);
        EngineCheck c{engine, x};
        status = mode == "window" ? CheckWindow(c, sdl.gpu, desktop) : CheckFallback(c, desktop);
        vx::Shutdown(engine);
    }
    XCloseDisplay(x);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    // `effects` takes no further argument, and `window` and `fallback` take exactly one game
    // folder.
    if (!(mode == "effects" && argc == 2) &&
        !((mode == "window" || mode == "fallback") && argc == 3)) {
        return Fail("usage: gl_render_check effects | window GAME_DIR | fallback GAME_DIR");
    }
    std::string error;
    auto sdl = vx::platform::sdl::SdlPlatform::Create(nullptr, error);
    if (!sdl) {
        return Fail("no display: " + error);
    }
    return mode == "effects" ? CheckEffects(*sdl) : CheckEngine(*sdl, mode, argv[2]);
}
