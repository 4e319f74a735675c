// Window shapes through the X11 SHAPE extension.
//
// SDL shapes only windows it created as shaped windows, which are always borderless and
// cannot be resized; the game windows are ordinary ones. So the shape goes straight to the
// X server: the window's bounding region becomes the rectangles, as a window region does
// elsewhere. libXext is opened at run time like SDL opens its own X11 libraries, so nothing
// needs it on a system without X11.
#include "platform/sdl/window_shape.h"

#include <climits>

#include <dlfcn.h>

// clang-format off
// Xlib defines Status as a macro; the engine's headers must come first.
#include <SDL.h>
#include <SDL_syswm.h>
// clang-format on

namespace vx::platform::sdl {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// From the SHAPE extension's protocol header.
constexpr int kShapeSet = 0;
constexpr int kShapeBounding = 0;
constexpr int kUnsorted = 0;

using QueryExtensionFn = int (*)(Display*, int*, int*);
using CombineRectanglesFn = void (*)(Display*, ::Window, int, int, int, XRectangle*, int, int, int);
using CombineMaskFn = void (*)(Display*, ::Window, int, int, int, Pixmap, int);
using FlushFn = int (*)(Display*);

struct ShapeLibrary {
    QueryExtensionFn query = nullptr;
    CombineRectanglesFn combine_rectangles = nullptr;
    CombineMaskFn combine_mask = nullptr;
    FlushFn flush = nullptr; // from libX11, which SDL has opened already
};

// Opened once and kept for the life of the process.
const ShapeLibrary* LoadShapeLibrary() {
    static const ShapeLibrary library = [] {
        ShapeLibrary loaded;
        void* handle = dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return loaded;
        }
        loaded.query = reinterpret_cast<QueryExtensionFn>(dlsym(handle, "XShapeQueryExtension"));
        loaded.combine_rectangles =
            reinterpret_cast<CombineRectanglesFn>(dlsym(handle, "XShapeCombineRectangles"));
        loaded.combine_mask = reinterpret_cast<CombineMaskFn>(dlsym(handle, "XShapeCombineMask"));
        if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) {
            loaded.flush = reinterpret_cast<FlushFn>(dlsym(x11, "XFlush"));
        }
        return loaded;
    }();
    if (library.query == nullptr || library.combine_rectangles == nullptr ||
        library.combine_mask == nullptr || library.flush == nullptr) {
        return nullptr;
    }
    return &library;
}

bool FitsXRectangle(const ShapeRun& run) {
    return run.x1 >= SHRT_MIN && run.x1 <= SHRT_MAX && run.y >= SHRT_MIN && run.y <= SHRT_MAX &&
           run.x2 > run.x1 && run.x2 - run.x1 <= USHRT_MAX;
}

} // namespace

ShapeResult ShapeWindow(SDL_Window* window, const std::vector<ShapeRun>& runs) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return ShapeResult::Unsupported;
    }
    const ShapeLibrary* library = LoadShapeLibrary();
    Display* display = info.info.x11.display;
    int event_base = 0;
    int error_base = 0;
    if (library == nullptr || library->query(display, &event_base, &error_base) == 0) {
        return ShapeResult::Unsupported;
    }
    if (runs.empty()) {
        library->combine_mask(display, info.info.x11.window, kShapeBounding, 0, 0, None, kShapeSet);
        library->flush(display);
        return ShapeResult::Done;
    }
    std::vector<XRectangle> rectangles;
    rectangles.reserve(runs.size());
    for (const ShapeRun& run : runs) {
        if (!FitsXRectangle(run)) {
            return ShapeResult::Failed;
        }
        rectangles.push_back(XRectangle{static_cast<short>(run.x1), static_cast<short>(run.y),
                                        static_cast<unsigned short>(run.x2 - run.x1), 1});
    }
    library->combine_rectangles(display, info.info.x11.window, kShapeBounding, 0, 0,
                                rectangles.data(), static_cast<int>(rectangles.size()), kShapeSet,
                                kUnsorted);
    library->flush(display);
    return ShapeResult::Done;
}

#else

ShapeResult ShapeWindow(SDL_Window*, const std::vector<ShapeRun>&) {
    return ShapeResult::Unsupported;
}

#endif

} // namespace vx::platform::sdl
