// Loading the GPU renderer's OpenGL entry points through SDL.
#include "platform/sdl/gl_functions.h"

#include <SDL.h>

namespace vx::platform::sdl {

bool LoadGlFunctions(GlFunctions& gl, const char*& missing) {
    missing = nullptr;
    // Entry points are plain addresses; SDL hands them out untyped.
#define ENGINE_GL_LOAD(type, name)                                                                 \
    gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                           \
    if (gl.name == nullptr && missing == nullptr) {                                                \
        missing = "gl" #name;                                                                      \
    }
    ENGINE_GL_FUNCTIONS(ENGINE_GL_LOAD)
#undef ENGINE_GL_LOAD
    return missing == nullptr;
}

} // namespace vx::platform::sdl
