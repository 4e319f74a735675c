// The OpenGL 3.3 core / OpenGL ES 3.0 entry points the GPU renderer uses, loaded from the
// current context.
#pragma once

#include <GL/glcorearb.h>

namespace vx::platform::sdl {

// clang-format off
#define ENGINE_GL_FUNCTIONS(X)                                        \
    X(PFNGLGETSTRINGPROC, GetString)                                  \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                              \
    X(PFNGLGETERRORPROC, GetError)                                    \
    X(PFNGLVIEWPORTPROC, Viewport)                                    \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                \
    X(PFNGLCLEARPROC, Clear)                                          \
    X(PFNGLCOLORMASKPROC, ColorMask)                                  \
    X(PFNGLDISABLEPROC, Disable)                                      \
    X(PFNGLFINISHPROC, Finish)                                        \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                              \
    X(PFNGLGENTEXTURESPROC, GenTextures)                              \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                        \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                              \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                          \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                          \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                          \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                          \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                \
    X(PFNGLBUFFERDATAPROC, BufferData)                                \
    X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                        \
    X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                              \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                      \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                      \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)              \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)      \
    X(PFNGLCREATESHADERPROC, CreateShader)                            \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                            \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                          \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                              \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                    \
    X(PFNGLDELETESHADERPROC, DeleteShader)                            \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                          \
    X(PFNGLATTACHSHADERPROC, AttachShader)                            \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                              \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                            \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                  \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                          \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                  \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                  \
    X(PFNGLUNIFORM2IPROC, Uniform2i)                                  \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)
// clang-format on

struct GlFunctions {
// Each X(type, name) entry of ENGINE_GL_FUNCTIONS becomes a member of that function-pointer type,
// named without the gl prefix and null until loaded: X(PFNGLCLEARPROC, Clear) gives
// "PFNGLCLEARPROC Clear = nullptr;". LoadGlFunctions expands the same list and looks up "gl"
// followed by the name. So one new line in the list adds both the member and its loading. A
// default-constructed GlFunctions therefore has every pointer null, which the renderer relies on
// when Release resets the table and checks DeleteProgram against null.
#define ENGINE_GL_MEMBER(type, name) type name = nullptr;
    // Calling a member before LoadGlFunctions has succeeded calls a null pointer. LoadGlFunctions
    // assigns every member even after a miss and reports only the first missing name, so after a
    // failure some members are set and others are null. The addresses come from the context
    // current at load time. The renderer loads them again after creating each new context in
    // Initialise and clears them when that context is deleted.
    ENGINE_GL_FUNCTIONS(ENGINE_GL_MEMBER)
#undef ENGINE_GL_MEMBER
};

// Fills `gl` from the context current on this thread. False, naming the first missing entry
// point in `missing`, when the driver lacks one.
bool LoadGlFunctions(GlFunctions& gl, const char*& missing);

} // namespace vx::platform::sdl
