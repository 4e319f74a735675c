// The GPU renderer on OpenGL 3.3 core (OpenGL ES 3.0 where that is all there is) through SDL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu_renderer.h"

struct SDL_Window;

namespace vx::platform::sdl {

struct GlFunctions;

class SdlPresenter;

// Owns one context on the main window while it draws; the presenter's own drawing of that
// window stops meanwhile. The context follows the thread that calls: each call makes it
// current there when it is not.
class GlRenderer final : public GpuRenderer {
public:
    explicit GlRenderer(SdlPresenter& presenter);
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    GpuStartResult Initialise(const GpuSetup& setup) override;
    Status Upload(const PixelBuffer& picture, int32_t first_row, int32_t last_row) override;
    Status Draw(const GpuView& view) override;
    Status DrawBlack() override;
    Status Present() override;
    bool NeedsRepaint() override;
    Status Rebuild() override;
    void Release() override;
    std::string Detail() const override { return m_detail; }

    // For tests and measurements.
    // The next Initialise compiles an effect with a syntax error.
    void BreakEffectForTesting() { m_break_effect = true; }
    int32_t TextureCreations() const { return m_texture_creations; }
    int64_t UploadedRows() const { return m_uploaded_rows; }
    // The drawable as drawn so far (before Present), top row first, RGBA bytes.
    bool ReadDrawn(std::vector<uint8_t>& rgba, int32_t& width, int32_t& height);
    // Waits until the GPU finished everything asked of it.
    void Finish();

private:
    bool MakeCurrent();
    bool CreateContext();
    bool BuildProgram();
    bool CreateTexture();
    void DeleteTexture();
    void ApplySwapInterval();
    Status CheckErrors(const char* what);
    GpuStartResult FailStart(GpuStartResult result, const std::string& why);
    void ClearToBlack(int32_t drawable_width, int32_t drawable_height);

    SdlPresenter& m_presenter;
    SDL_Window* m_window = nullptr;
    void* m_context = nullptr; // SDL_GLContext
    bool m_gles = false;
    std::unique_ptr<GlFunctions> m_gl; // entry points of the context
    GpuSetup m_setup;
    std::string m_detail = "not started";
    bool m_break_effect = false;
    uint32_t m_program = 0;
    uint32_t m_vertex_array = 0;
    uint32_t m_vertex_buffer = 0;
    uint32_t m_texture = 0;
    uint32_t m_upload_buffers[2] = {0, 0}; // pixel-unpack buffers, used in turn
    int m_next_upload_buffer = 0;
    int32_t m_tex_size_location = -1;
    int32_t m_picture_size_location = -1;
    bool m_texture_filled = false; // the texture holds a whole picture
    int32_t m_texture_creations = 0;
    int64_t m_uploaded_rows = 0;
};

} // namespace vx::platform::sdl
