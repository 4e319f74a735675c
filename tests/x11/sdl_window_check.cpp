// sdl_window_check: runs the engine on the SDL backend under an X server and checks what only
// a real window system shows.
//
//   sdl_window_check resize|fullscreen|subwindow GAME_DIR
//
// resize: the X server resizes the 640 x 480 main window to 800 x 500; the engine keeps the
// aspect ratio and the window ends at 800 x 600. fullscreen: the window covers the screen
// with the picture letterboxed, then comes back at 640 x 480. subwindow: WINDOW opens a
// second 128 x 128 window with its own title. Exit status 0 when all held; otherwise a line
// on stderr says what went wrong.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "display/full_screen.h"
#include "display/window_commands.h"
#include "display/window_events.h"
#include "platform/sdl/sdl_platform.h"

// clang-format off
// Xlib defines Status as a macro; the engine's headers must come first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
// clang-format on

namespace {

using Clock = std::chrono::steady_clock;

std::string WindowName(Display* display, Window window) {
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format,
                           &count, &rest, &data) == Success &&
        data != nullptr) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return name;
}

Window FindViewable(Display* display, Window window, const std::string& title) {
    XWindowAttributes attributes;
    if (WindowName(display, window) == title &&
        XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
        return window;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            found = FindViewable(display, children[i], title);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

class NoLayers final : public vx::WindowLayers {
public:
    const vx::PixelBuffer* Picture(const vx::SjisText&) override { return nullptr; }
    bool MakeRoot(int32_t, const vx::SjisText&) override { return false; }
    void InvalidateRoot(int32_t) override {}
};

struct Check {
    vx::Engine& engine;
    Display* x;

    // Frames and host events, as the main loop runs them.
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
    Window Find(const std::string& title) {
        Window found = 0;
        TurnUntil([&] { return (found = FindViewable(x, DefaultRootWindow(x), title)) != 0; });
        return found;
    }
    bool SizeIs(Window window, int width, int height) {
        XWindowAttributes a;
        return XGetWindowAttributes(x, window, &a) != 0 && a.width == width && a.height == height;
    }
    bool WaitForSize(Window window, int width, int height) {
        return TurnUntil([&] { return SizeIs(window, width, height); });
    }
    std::string Sizes() const {
        const vx::DisplayState& d = engine.display;
        return "client " + std::to_string(d.client_width) + "x" + std::to_string(d.client_height) +
               ", scaled " + std::to_string(d.scaled_width) + "x" +
               std::to_string(d.scaled_height) + ", offset " + std::to_string(d.picture_offset_x) +
               "," + std::to_string(d.picture_offset_y);
    }
};

int Fail(const std::string& what) {
    std::fprintf(stderr, "sdl_window_check: %s\n", what.c_str());
    return 1;
}

int CheckResize(Check& c, Window main) {
    XResizeWindow(c.x, main, 800, 500);
    XFlush(c.x);
    if (!c.TurnUntil([&] {
            return c.engine.display.client_width == 800 && c.engine.display.client_height == 600;
        })) {
        return Fail("the engine did not settle at 800 x 600: " + c.Sizes());
    }
    if (!c.WaitForSize(main, 800, 600)) {
        return Fail("the window did not go to 800 x 600");
    }
    return 0;
}

int CheckFullScreen(Check& c, Window main) {
    if (vx::SetFullScreen(c.engine, true) != 1) {
        return Fail("full screen was not entered");
    }
    if (!c.WaitForSize(main, 1280, 1024)) {
        return Fail("the window does not cover the 1280 x 1024 screen");
    }
    c.TurnUntil([&] { return c.engine.display.client_width == 1280; });
    const vx::DisplayState& d = c.engine.display;
    if (!d.full_screen || d.client_width != 1280 || d.client_height != 1024 ||
        d.scaled_width != 1280 || d.scaled_height != 960 || d.picture_offset_y != 32) {
        return Fail("full-screen layout: " + c.Sizes());
    }
    if (vx::SetFullScreen(c.engine, false) != 1) {
        return Fail("full screen was not left");
    }
    if (!c.WaitForSize(main, 640, 480)) {
        return Fail("the window did not come back at 640 x 480");
    }
    if (d.full_screen || d.client_width != 640 || d.picture_offset_y != 0) {
        return Fail("windowed layout: " + c.Sizes());
    }
    return 0;
}

int CheckSubWindow(Check& c) {
    NoLayers layers;
    vx::WindowCommandParams params;
    params.window = 1;
    params.title = vx::SjisText(std::string("sub window"));
    vx::ApplyWindowCommand(c.engine, layers, params);
    const Window sub = c.Find("sub window");
    if (sub == 0) {
        return Fail("no second window appeared");
    }
    if (!c.WaitForSize(sub, 128, 128)) {
        return Fail("the second window is not 128 x 128");
    }
    if (c.engine.windows[1].status != 1) {
        return Fail("the second window is not open in the engine");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return Fail("usage: sdl_window_check resize|fullscreen|subwindow GAME_DIR");
    }
    const std::string mode = argv[1];
    std::string error;
    auto sdl = vx::platform::sdl::SdlPlatform::Create(nullptr, error);
    if (!sdl) {
        return Fail("no display: " + error);
    }
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        return Fail("cannot open the X display");
    }
    int status = 1;
    {
        vx::Engine engine(sdl->platform);
        engine.paths.game_folder = std::string(argv[2]) + "/";
        engine.paths.data_folder = engine.paths.game_folder;
        if (vx::RunStartup(engine) != vx::StepResult::Continue) {
            XCloseDisplay(x);
            return Fail("start-up failed");
        }
        Check c{engine, x};
        const Window main = c.Find("Test Game");
        if (main == 0) {
            status = Fail("the main window did not appear");
        } else if (mode == "resize") {
            status = CheckResize(c, main);
        } else if (mode == "fullscreen") {
            status = CheckFullScreen(c, main);
        } else if (mode == "subwindow") {
            status = CheckSubWindow(c);
        } else {
            status = Fail("unknown mode " + mode);
        }
        vx::Shutdown(engine);
    }
    XCloseDisplay(x);
    return status;
}
