// The GPU renderer on OpenGL through SDL.
#include "platform/sdl/gl_renderer.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "layers/pixel_buffer.h"
#include "platform/sdl/gl_effects.h"
#include "platform/sdl/gl_functions.h"
#include "platform/sdl/sdl_platform.h"

namespace vx::platform::sdl {

namespace {

// Texture coordinates of the quad's edges: the picture starts a hair before texel 0 so that
// the first pixel of each row falls on it robustly.
constexpr float kFirstCoordinate = -0.00001f;
// The span from kFirstCoordinate to kLastCoordinate, just under 1, is what Draw spreads across the
// quad's width and height before shifting it by half a pixel.
constexpr float kLastCoordinate = 0.99999f;
// This is the sharpening factor for SharpBilinear. With 1.25, a fraction of 0.1 becomes weight
// (0.1 - 0.5) * 1.25 + 0.5 = 0, and 0.9 becomes 1. Pixels near a texel snap to it, while those
// near the middle still blend.
constexpr float kSharpN = 1.25f;

// On failure this returns 0, with the driver's log (at most 1023 characters) in log and the shader
// already deleted. Callers treat 0 as failure.
GLuint CompileShader(const GlFunctions& gl, GLenum kind, const std::string& source,
                     std::string& log) {
    const GLuint shader = gl.CreateShader(kind);
    const char* text = source.c_str();
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        std::array<char, 1024> buffer{};
        gl.GetShaderInfoLog(shader, static_cast<GLsizei>(buffer.size()), nullptr, buffer.data());
        log = buffer.data();
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// The assertion ties GLuint and GLint to 32-bit widths, so GL names and locations convert to and
// from uint32_t and int32_t without narrowing.
static_assert(sizeof(GLuint) == sizeof(uint32_t) && sizeof(GLint) == sizeof(int32_t));

} // namespace

// The function table is allocated but empty. Nothing calls OpenGL until Initialise has created a
// context and loaded it.
GlRenderer::GlRenderer(SdlPresenter& presenter)
    : m_presenter(presenter), m_gl(std::make_unique<GlFunctions>()) {}

GlRenderer::~GlRenderer() {
    Release();
}

// The SDL call is skipped when this context and window are already current on the calling thread.
// Otherwise they are bound here, which is how a drawing thread takes the context that Initialise
// let go of.
bool GlRenderer::MakeCurrent() {
    if (m_context == nullptr) {
        return false;
    }
    if (SDL_GL_GetCurrentContext() == m_context && SDL_GL_GetCurrentWindow() == m_window) {
        return true;
    }
    return SDL_GL_MakeCurrent(m_window, m_context) == 0;
}

// OpenGL 3.3 core first, then OpenGL ES 3.0; both have everything the effects need.
// VXRUN_GL=es asks for OpenGL ES alone (drivers whose desktop OpenGL misbehaves, and checks
// of the ES path on machines that offer both).
bool GlRenderer::CreateContext() {
    struct Version {
        int profile;
        int major;
        int minor;
        bool gles;
    };
    constexpr Version kVersions[] = {
        {SDL_GL_CONTEXT_PROFILE_CORE, 3, 3, false},
        {SDL_GL_CONTEXT_PROFILE_ES, 3, 0, true},
    };
    // Only the exact value "es" restricts the search. Any other value, or none, tries core first.
    const char* choice = std::getenv("VXRUN_GL");
    const bool es_only = choice != nullptr && std::strcmp(choice, "es") == 0;
    for (const Version& version : kVersions) {
        if (es_only && !version.gles) {
            continue;
        }
        // The attributes are set before each SDL_GL_CreateContext call because SDL reads them when
        // the context is created. Double buffering backs Present's swap and ReadDrawn's read of
        // GL_BACK.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, version.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, version.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, version.minor);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        m_context = SDL_GL_CreateContext(m_window);
        if (m_context != nullptr) {
            // m_gles later chooses the shader preamble and the texture's pixel format and swizzle.
            m_gles = version.gles;
            return true;
        }
    }
    // This is reached only when every allowed version has failed. SDL_GetError holds the reason
    // from the last attempt.
    m_detail = std::string("no OpenGL 3.3 or OpenGL ES 3.0 context: ") + SDL_GetError();
    return false;
}

bool GlRenderer::BuildProgram() {
    std::string fragment = EffectFragmentShader(m_setup.effect, m_gles);
    // m_break_effect appends a line that cannot compile, which drives Initialise into its
    // ShaderFailed path.
    if (m_break_effect) {
        fragment += "\nthis line is not a shader statement\n";
    }
    std::string log;
    const GLuint vertex_shader =
        CompileShader(*m_gl, GL_VERTEX_SHADER, QuadVertexShader(m_gles), log);
    // The fragment shader is compiled only if the vertex shader was. Either failure puts its log
    // in log and lands in the branch below with no shader left alive.
    const GLuint fragment_shader =
        vertex_shader != 0 ? CompileShader(*m_gl, GL_FRAGMENT_SHADER, fragment, log) : 0;
    if (fragment_shader == 0) {
        if (vertex_shader != 0) {
            m_gl->DeleteShader(vertex_shader);
        }
        m_detail = "the effect did not compile: " + log;
        return false;
    }
    m_program = m_gl->CreateProgram();
    m_gl->AttachShader(m_program, vertex_shader);
    m_gl->AttachShader(m_program, fragment_shader);
    // The attribute locations are bound before linking, because a binding only takes effect at
    // link time. They match the indices that Initialise passes to VertexAttribPointer.
    m_gl->BindAttribLocation(m_program, kPositionAttribute, "position");
    m_gl->BindAttribLocation(m_program, kTexcoordAttribute, "texcoord");
    m_gl->LinkProgram(m_program);
    // The shaders are deleted once the program is linked. On a link failure m_program stays set,
    // and Release deletes it through FailStart.
    m_gl->DeleteShader(vertex_shader);
    m_gl->DeleteShader(fragment_shader);
    GLint linked = GL_FALSE;
    m_gl->GetProgramiv(m_program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        std::array<char, 1024> buffer{};
        m_gl->GetProgramInfoLog(m_program, static_cast<GLsizei>(buffer.size()), nullptr,
                                buffer.data());
        m_detail = std::string("the effect did not link: ") + buffer.data();
        return false;
    }
    m_gl->UseProgram(m_program);
    // The uniforms are set while the program is in use. The sampler stays on unit 0 and SharpN is
    // fixed, so only the two size locations are kept for Draw to set on every frame.
    m_gl->Uniform1i(m_gl->GetUniformLocation(m_program, "VX_Texture"), 0);
    if (m_setup.effect == GpuEffect::SharpBilinear) {
        m_gl->Uniform2f(m_gl->GetUniformLocation(m_program, "SharpN"), kSharpN, kSharpN);
    }
    m_tex_size_location = m_gl->GetUniformLocation(m_program, "VX_TexSize");
    m_picture_size_location = m_gl->GetUniformLocation(m_program, "VX_PictureSize");
    return true;
}

// Nearest filtering and edge clamping leave all blending to the effects, which fetch texels
// directly. MAX_LEVEL 0 makes the single level complete without mipmaps.
bool GlRenderer::CreateTexture() {
    m_gl->GenTextures(1, &m_texture);
    m_gl->ActiveTexture(GL_TEXTURE0);
    m_gl->BindTexture(GL_TEXTURE_2D, m_texture);
    m_gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    m_gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (m_gles) {
        // Pictures are stored blue, green, red, alpha; OpenGL ES takes them as they are and
        // the texture swaps red and blue back when sampled.
        m_gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        m_gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
    // This allocates storage only, with no data. Clearing m_texture_filled makes the next Upload
    // send the whole picture. Desktop OpenGL takes the bytes as BGRA, while OpenGL ES takes them
    // as RGBA and relies on the swizzle above.
    m_gl->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_setup.texture_width, m_setup.texture_height, 0,
                     m_gles ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    m_texture_filled = false;
    // This counts every texture creation, including the one in each Rebuild.
    ++m_texture_creations;
    return CheckErrors("creating the picture texture") == Status::Ok;
}

void GlRenderer::DeleteTexture() {
    if (m_texture != 0) {
        m_gl->DeleteTextures(1, &m_texture);
        m_texture = 0;
    }
    m_texture_filled = false;
}

// Immediate presentation unless vertical sync is asked for; then adaptive sync where the
// driver offers it (a late frame tears instead of waiting a whole refresh).
void GlRenderer::ApplySwapInterval() {
    // -1 asks for adaptive sync. A nonzero result means it is unsupported, and plain sync (1) is
    // tried instead; the result of that call is not checked.
    if (!m_setup.vertical_sync) {
        SDL_GL_SetSwapInterval(0);
    } else if (SDL_GL_SetSwapInterval(-1) != 0) {
        SDL_GL_SetSwapInterval(1);
    }
}

// Up to 8 queued errors are drained. Only the first one goes into m_detail, and the rest are just
// cleared so they do not show up in a later check.
Status GlRenderer::CheckErrors(const char* what) {
    bool failed = false;
    GLenum error = GL_NO_ERROR;
    // A lost context may report its error forever; a handful is enough to know.
    for (int i = 0; i < 8 && (error = m_gl->GetError()) != GL_NO_ERROR; ++i) {
        if (!failed) {
            m_detail = std::string(what) + ": OpenGL error " + std::to_string(error);
        }
        failed = true;
    }
    return failed ? Status::IoFailure : Status::Ok;
}

// A non-empty why replaces m_detail, while an empty one keeps the detail a failed step already
// wrote. The detail is saved before Release and written back after it, so the caller can read it.
GpuStartResult GlRenderer::FailStart(GpuStartResult result, const std::string& why) {
    const std::string detail = why.empty() ? m_detail : why;
    Release();
    m_detail = detail;
    return result;
}

GpuStartResult GlRenderer::Initialise(const GpuSetup& setup) {
    // Release runs first, so a repeated Initialise starts with no context and with the window back
    // with the presenter.
    Release();
    m_setup = setup;
    m_window = m_presenter.MainWindow();
    if (m_window == nullptr) {
        m_detail = "no main window";
        return GpuStartResult::CannotDraw;
    }
    // The window goes to the GPU before the context is made. Every failure after this point goes
    // through FailStart, whose Release hands the window back.
    m_presenter.HandMainWindowToGpu();
    if (!CreateContext() || !MakeCurrent()) {
        return FailStart(GpuStartResult::CannotDraw, "");
    }
    const char* missing = nullptr;
    // The entry points are loaded only after MakeCurrent has succeeded, because they are looked up
    // for the current context.
    if (!LoadGlFunctions(*m_gl, missing)) {
        return FailStart(GpuStartResult::CannotDraw, std::string("the driver lacks ") + missing);
    }
    const auto* version = reinterpret_cast<const char*>(m_gl->GetString(GL_VERSION));
    const auto* renderer = reinterpret_cast<const char*>(m_gl->GetString(GL_RENDERER));
    m_detail = std::string(version != nullptr ? version : "?") + ", " +
               (renderer != nullptr ? renderer : "?");
    GLint largest = 0;
    m_gl->GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // The texture must fit the driver's limit in both directions. A limit of 4096 rejects a
    // texture 8192 pixels wide.
    if (largest < setup.texture_width || largest < setup.texture_height) {
        return FailStart(GpuStartResult::CannotDraw,
                         "textures are limited to " + std::to_string(largest) + " pixels");
    }
    if (!BuildProgram()) {
        return FailStart(GpuStartResult::ShaderFailed, "");
    }
    // One vertex buffer holds 4 vertices of 4 floats (x, y, u, v): a 16-byte stride, with the
    // texcoord at byte offset 8. Draw refills it on every frame.
    m_gl->GenVertexArrays(1, &m_vertex_array);
    m_gl->BindVertexArray(m_vertex_array);
    m_gl->GenBuffers(1, &m_vertex_buffer);
    m_gl->BindBuffer(GL_ARRAY_BUFFER, m_vertex_buffer);
    m_gl->BufferData(GL_ARRAY_BUFFER, sizeof(float) * 16, nullptr, GL_STREAM_DRAW);
    const auto stride = static_cast<GLsizei>(sizeof(float) * 4);
    m_gl->VertexAttribPointer(kPositionAttribute, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    m_gl->VertexAttribPointer(kTexcoordAttribute, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(sizeof(float) * 2));
    m_gl->EnableVertexAttribArray(kPositionAttribute);
    m_gl->EnableVertexAttribArray(kTexcoordAttribute);
    // Two pixel unpack buffers are created here, and Upload uses them in turn.
    m_gl->GenBuffers(2, m_upload_buffers);
    m_gl->Disable(GL_BLEND);
    m_gl->Disable(GL_DEPTH_TEST);
    m_gl->Disable(GL_CULL_FACE);
    if (!CreateTexture() || CheckErrors("setting up") != Status::Ok) {
        return FailStart(GpuStartResult::CannotDraw, "");
    }
    ApplySwapInterval();
    m_detail += m_gles ? " (OpenGL ES)" : " (OpenGL core)";
    // The thread that draws takes the context with its first call.
    SDL_GL_MakeCurrent(m_window, nullptr);
    return GpuStartResult::Ok;
}

Status GlRenderer::Upload(const PixelBuffer& picture, int32_t first_row, int32_t last_row) {
    if (!MakeCurrent()) {
        // Every method that touches OpenGL checks the context first. A failure leaves the reason
        // in m_detail and returns IoFailure.
        m_detail = std::string("the context is gone: ") + SDL_GetError();
        return Status::IoFailure;
    }
    // Until one upload has succeeded, the range is widened to the whole picture because the
    // texture holds no data yet. A request for rows 10..12 becomes 0..height-1.
    if (!m_texture_filled) {
        first_row = 0;
        last_row = picture.height - 1;
    }
    // An empty or out-of-range row span counts as no work, not as an error.
    if (picture.width <= 0 || first_row < 0 || last_row < first_row || last_row >= picture.height) {
        return Status::Ok;
    }
    const int32_t rows = last_row - first_row + 1;
    // The rows are copied as one block from Row(first_row), so the picture's rows must lie width *
    // 4 bytes apart with no gaps. Width 640 and 3 rows give 7680 bytes.
    const auto bytes = static_cast<GLsizeiptr>(picture.width) * 4 * rows;
    const GLuint buffer = m_upload_buffers[m_next_upload_buffer];
    // The XOR flips the index between 0 and 1, so consecutive uploads alternate between the two
    // buffers.
    m_next_upload_buffer ^= 1;
    // A fresh store each time: the driver may still be reading the previous one.
    m_gl->BindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    m_gl->BufferData(GL_PIXEL_UNPACK_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    void* mapped = m_gl->MapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, bytes,
                                        GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (mapped == nullptr) {
        m_gl->BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        // The errors are drained so the next check starts clean. The result is IoFailure whatever
        // they say.
        CheckErrors("mapping the upload buffer");
        return Status::IoFailure;
    }
    std::memcpy(mapped, picture.Row(first_row), static_cast<std::size_t>(bytes));
    m_gl->UnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    // An alignment of 4 matches rows of width * 4 bytes, so no row padding is expected.
    m_gl->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_gl->ActiveTexture(GL_TEXTURE0);
    m_gl->BindTexture(GL_TEXTURE_2D, m_texture);
    // With a buffer bound to GL_PIXEL_UNPACK_BUFFER, the null data argument means offset 0 in that
    // buffer. The texels come from the mapped copy, not from client memory.
    m_gl->TexSubImage2D(GL_TEXTURE_2D, 0, 0, first_row, picture.width, rows,
                        m_gles ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // The buffer is unbound afterwards so that later pixel transfers read client memory again.
    m_gl->BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    m_texture_filled = true;
    // m_uploaded_rows adds up every row sent, whole-picture uploads included.
    m_uploaded_rows += rows;
    return CheckErrors("uploading the picture");
}

void GlRenderer::ClearToBlack(int32_t drawable_width, int32_t drawable_height) {
    m_gl->Viewport(0, 0, drawable_width, drawable_height);
    // The colour mask is opened fully again because Draw leaves alpha writes off. Without this,
    // the clear would not reset alpha to 1.
    m_gl->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_gl->ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    m_gl->Clear(GL_COLOR_BUFFER_BIT);
}

Status GlRenderer::Draw(const GpuView& view) {
    if (!MakeCurrent()) {
        m_detail = std::string("the context is gone: ") + SDL_GetError();
        return Status::IoFailure;
    }
    int drawable_width = 0;
    int drawable_height = 0;
    SDL_GL_GetDrawableSize(m_window, &drawable_width, &drawable_height);
    // The clear runs on every frame, so everything outside the quad is black.
    ClearToBlack(drawable_width, drawable_height);
    // Only the clear is drawn when the quad is hidden, nothing has been uploaded, or a size is
    // zero. This still counts as success.
    if (!view.quad.draw || !m_texture_filled || view.client_width <= 0 || view.client_height <= 0 ||
        drawable_width <= 0 || drawable_height <= 0) {
        return CheckErrors("clearing");
    }
    // The quad in drawable pixels (a high-density screen has more of them than the client
    // size counts). Pixel centres fall on the quad's whole coordinates, as the effects expect:
    // the texture coordinates run half a pixel behind the corners.
    const double left = view.quad.left * drawable_width / view.client_width;
    const double right = view.quad.right * drawable_width / view.client_width;
    const double top = view.quad.top * drawable_height / view.client_height;
    const double bottom = view.quad.bottom * drawable_height / view.client_height;
    if (right <= left || bottom <= top) {
        return CheckErrors("clearing");
    }
    constexpr double kSpan = double{kLastCoordinate} - double{kFirstCoordinate};
    // Each texture edge moves back by half a pixel's share of the span. For a quad 200 pixels
    // wide, 0.5 * 0.99998 / 200 ≈ 0.0025 comes off both u0 and u1.
    const auto u0 = static_cast<float>(kFirstCoordinate - 0.5 * kSpan / (right - left));
    const auto u1 = static_cast<float>(kLastCoordinate - 0.5 * kSpan / (right - left));
    const auto v0 = static_cast<float>(kFirstCoordinate - 0.5 * kSpan / (bottom - top));
    const auto v1 = static_cast<float>(kLastCoordinate - 0.5 * kSpan / (bottom - top));
    // Pixels map to normalised device coordinates. x runs from -1 at the left to 1 at the right,
    // and y is flipped so that top 0 gives y0 = 1.
    const auto x0 = static_cast<float>(left * 2.0 / drawable_width - 1.0);
    const auto x1 = static_cast<float>(right * 2.0 / drawable_width - 1.0);
    const auto y0 = static_cast<float>(1.0 - top * 2.0 / drawable_height);
    const auto y1 = static_cast<float>(1.0 - bottom * 2.0 / drawable_height);
    // Triangle strip: bottom left, bottom right, top left, top right.
    const float vertices[16] = {
        x0, y1, u0, v1, //
        x1, y1, u1, v1, //
        x0, y0, u0, v0, //
        x1, y0, u1, v0, //
    };
    // Alpha stays opaque from the clear: the window shows the picture as the CPU path does.
    m_gl->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    m_gl->UseProgram(m_program);
    // Both sizes are set on every draw. The texture size scales the coordinates, and the view's
    // picture size, which may be smaller than the texture, bounds the clamp in Tap.
    m_gl->Uniform2f(m_tex_size_location, static_cast<float>(m_setup.texture_width),
                    static_cast<float>(m_setup.texture_height));
    m_gl->Uniform2i(m_picture_size_location, view.picture_width, view.picture_height);
    m_gl->ActiveTexture(GL_TEXTURE0);
    m_gl->BindTexture(GL_TEXTURE_2D, m_texture);
    m_gl->BindVertexArray(m_vertex_array);
    m_gl->BindBuffer(GL_ARRAY_BUFFER, m_vertex_buffer);
    // The 64 bytes of vertices are sent again on every frame. This matches the size that
    // Initialise gave the buffer.
    m_gl->BufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
    m_gl->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return CheckErrors("drawing the picture");
}

Status GlRenderer::DrawBlack() {
    if (!MakeCurrent()) {
        m_detail = std::string("the context is gone: ") + SDL_GetError();
        return Status::IoFailure;
    }
    int drawable_width = 0;
    int drawable_height = 0;
    SDL_GL_GetDrawableSize(m_window, &drawable_width, &drawable_height);
    ClearToBlack(drawable_width, drawable_height);
    return CheckErrors("clearing");
}

Status GlRenderer::Present() {
    if (!MakeCurrent()) {
        m_detail = std::string("the context is gone: ") + SDL_GetError();
        return Status::IoFailure;
    }
    // The swap shows the back buffer. With a nonzero swap interval it may wait for the display.
    SDL_GL_SwapWindow(m_window);
    return CheckErrors("presenting");
}

bool GlRenderer::NeedsRepaint() {
    return m_presenter.TakeMainRepaint();
}

// The texture is recreated empty, so the next Upload sends the whole picture, and the swap
// interval is applied again. The program and buffers are kept.
Status GlRenderer::Rebuild() {
    if (!MakeCurrent()) {
        m_detail = std::string("the context is gone: ") + SDL_GetError();
        return Status::IoFailure;
    }
    DeleteTexture();
    if (!CreateTexture()) {
        return Status::IoFailure;
    }
    ApplySwapInterval();
    return Status::Ok;
}

// With no context, only the window goes back. Otherwise objects are deleted only if the context
// can be made current and DeleteProgram was loaded. The context itself is always deleted and every
// name is reset to 0.
void GlRenderer::Release() {
    if (m_context == nullptr) {
        if (m_window != nullptr) {
            m_presenter.TakeMainWindowBack();
            m_window = nullptr;
        }
        return;
    }
    // Deleting the context frees its objects; they are deleted first only where the context
    // can still be made current (a context current on an ended thread cannot).
    if (MakeCurrent() && m_gl->DeleteProgram != nullptr) {
        DeleteTexture();
        m_gl->DeleteBuffers(2, m_upload_buffers);
        m_gl->DeleteBuffers(1, &m_vertex_buffer);
        m_gl->DeleteVertexArrays(1, &m_vertex_array);
        m_gl->DeleteProgram(m_program);
        SDL_GL_MakeCurrent(m_window, nullptr);
    }
    SDL_GL_DeleteContext(m_context);
    m_context = nullptr;
    m_program = m_vertex_array = m_vertex_buffer = m_texture = 0;
    m_upload_buffers[0] = m_upload_buffers[1] = 0;
    m_texture_filled = false;
    *m_gl = GlFunctions{};
    m_presenter.TakeMainWindowBack();
    m_window = nullptr;
}

bool GlRenderer::ReadDrawn(std::vector<uint8_t>& rgba, int32_t& width, int32_t& height) {
    if (!MakeCurrent()) {
        return false;
    }
    // width and height receive the drawable size even when a zero size makes this return false.
    SDL_GL_GetDrawableSize(m_window, &width, &height);
    if (width <= 0 || height <= 0) {
        return false;
    }
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    std::vector<uint8_t> bottom_up(row_bytes * static_cast<std::size_t>(height));
    // Finish waits for queued drawing to complete before the back buffer is read.
    m_gl->Finish();
    m_gl->ReadBuffer(GL_BACK);
    m_gl->PixelStorei(GL_PACK_ALIGNMENT, 4);
    m_gl->ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    rgba.resize(bottom_up.size());
    // OpenGL returns the bottom row first, so the rows are copied in reverse to put the top row
    // first in rgba. With a height of 3, output row 0 takes source row 2.
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(rgba.data() + row_bytes * static_cast<std::size_t>(y),
                    bottom_up.data() + row_bytes * static_cast<std::size_t>(height - 1 - y),
                    row_bytes);
    }
    return CheckErrors("reading the drawable") == Status::Ok;
}

// This blocks until the queued commands complete. It does nothing when the context cannot be made
// current.
void GlRenderer::Finish() {
    if (MakeCurrent()) {
        m_gl->Finish();
    }
}

} // namespace vx::platform::sdl
