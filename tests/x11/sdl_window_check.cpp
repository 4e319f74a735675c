// sdl_window_check: runs the engine on the SDL backend under an X server and checks what only
// a real window system shows.
//
//   sdl_window_check resize|fullscreen|subwindow|shape|menu GAME_DIR
//
// GAME_DIR holds the compiled game for the mode; its script does the switching:
// resize: the X server resizes the 640 x 480 main window to 800 x 500; the engine keeps the
// aspect ratio and the window ends at 800 x 600. fullscreen: the script enters full screen;
// the window covers the screen with the picture letterboxed; when told (variable 1000 = 1)
// the script leaves it and the window comes back at 640 x 480. subwindow: the script opens a
// 96 x 64 second window showing layer "W1", which this program fills with a colour first.
// shape: the script shapes the main window from layer "W0/shape", whose non-black pixels
// this program puts in a 200 x 100 block at (50, 100). menu: the script gives the window a
// menu bar (Game, Settings with "Fast" checked and "Slow"); this program opens the Settings
// drop-down, moves the highlight onto "Slow" and presses Enter, and the script must see "23" in
// variable 1000; the black game picture then shows where the drop-down was. Exit status 0 when all
// held; otherwise a line on stderr says what went wrong.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "desktop/menu_view.h"
#include "desktop/menus.h"
#include "display/full_screen.h"
#include "display/window_events.h"
#include "layers/layer_tree.h"
#include "platform/sdl/sdl_platform.h"
#include "script/variables.h"

// clang-format off
// Xlib defines Status as a macro; the engine's headers must come first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "x11_windows.h"
#if HAVE_XSHAPE
#include <X11/extensions/shape.h>
#endif
#undef Status
// clang-format on

namespace {

using Clock = std::chrono::steady_clock;

// The first viewable window named `title`, or 0.
Window FindViewable(Display* display, Window window, const std::string& title) {
    std::vector<Window> found;
    x11_windows::FindViewable(display, window, title, found);
    return found.empty() ? 0 : found.front();
}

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
    if (!c.TurnUntil([&] { return c.engine.display.full_screen; })) {
        return Fail("the script did not enter full screen");
    }
    if (!c.WaitForSize(main, 1280, 1024)) {
        return Fail("the window does not cover the 1280 x 1024 screen");
    }
    c.TurnUntil([&] { return c.engine.display.client_width == 1280; });
    const vx::DisplayState& d = c.engine.display;
    if (d.client_width != 1280 || d.client_height != 1024 || d.scaled_width != 1280 ||
        d.scaled_height != 960 || d.picture_offset_y != 32) {
        return Fail("full-screen layout: " + c.Sizes());
    }
    // Tell the script to leave full screen.
    if (vx::StoreInteger(c.engine, 1000, 0, 1) != vx::Status::Ok) {
        return Fail("the script has no variable 1000");
    }
    if (!c.TurnUntil([&] { return !c.engine.display.full_screen; })) {
        return Fail("the script did not leave full screen");
    }
    if (!c.WaitForSize(main, 640, 480)) {
        return Fail("the window did not come back at 640 x 480");
    }
    if (d.client_width != 640 || d.picture_offset_y != 0) {
        return Fail("windowed layout: " + c.Sizes());
    }
    return 0;
}

// The colour layer "W1" shows in the second window: blue 40, green 80, red 160.
void PrepareSubWindow(vx::Engine& engine) {
    vx::CreateGroupLayer(engine, "W1", 96, 64, 2);
    vx::NamedNode* leaf = vx::CreateLayerNode(engine, engine.layers.tree.root, "W1/fill", false, 1);
    if (leaf == nullptr) {
        return;
    }
    vx::LayerRecord* record = vx::AttachNewRecord(*leaf);
    if (!vx::AllocPixels(engine, record->picture, 96, 64, nullptr)) {
        return;
    }
    for (std::size_t i = 0; i + 3 < record->picture.bytes.size(); i += 4) {
        record->picture.bytes[i] = 40;
        record->picture.bytes[i + 1] = 80;
        record->picture.bytes[i + 2] = 160;
        record->picture.bytes[i + 3] = 255;
    }
    vx::InvalidateWholeChain(*leaf);
}

bool PixelIs(Display* x, Window window, int px, int py, unsigned long red, unsigned long green,
             unsigned long blue) {
    XImage* image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return ((pixel >> 16) & 0xFF) == red && ((pixel >> 8) & 0xFF) == green &&
           (pixel & 0xFF) == blue;
}

int CheckSubWindow(Check& c) {
    const Window sub = c.Find("sub window");
    if (sub == 0) {
        return Fail("the script opened no second window");
    }
    if (!c.WaitForSize(sub, 96, 64)) {
        return Fail("the second window is not 96 x 64");
    }
    if (c.engine.windows[1].status != 1) {
        return Fail("the second window is not open in the engine");
    }
    if (!c.TurnUntil([&] { return PixelIs(c.x, sub, 50, 30, 160, 80, 40); })) {
        return Fail("the second window does not show its root layer's colour");
    }
    return 0;
}

void PrepareShape(vx::Engine& engine) {
    vx::NamedNode* node =
        vx::CreateLayerNode(engine, engine.layers.tree.root, "W0/shape", false, 5);
    if (node == nullptr) {
        return;
    }
    vx::LayerRecord* record = vx::AttachNewRecord(*node);
    if (!vx::AllocPixels(engine, record->picture, 640, 480, nullptr)) {
        return;
    }
    std::fill(record->picture.bytes.begin(), record->picture.bytes.end(), uint8_t{0});
    for (int y = 100; y < 200; ++y) {
        for (int x = 50; x < 250; ++x) {
            record->picture.bytes[(static_cast<std::size_t>(y) * 640 + x) * 4 + 1] = 255;
        }
    }
}

int CheckShape(Check& c, Window main) {
#if HAVE_XSHAPE
    long area = 0;
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;
    const bool shaped = c.TurnUntil([&] {
        int count = 0;
        int ordering = 0;
        XRectangle* rects = XShapeGetRectangles(c.x, main, ShapeBounding, &count, &ordering);
        area = 0;
        left = top = 1 << 30;
        right = bottom = -1;
        for (int i = 0; i < count; ++i) {
            area += long{rects[i].width} * rects[i].height;
            left = std::min(left, int{rects[i].x});
            top = std::min(top, int{rects[i].y});
            right = std::max(right, rects[i].x + rects[i].width);
            bottom = std::max(bottom, rects[i].y + rects[i].height);
        }
        if (rects != nullptr) {
            XFree(rects);
        }
        return area == 200 * 100;
    });
    if (!shaped || left != 50 || top != 100 || right != 250 || bottom != 200) {
        return Fail("window shape covers " + std::to_string(area) + " pixels from (" +
                    std::to_string(left) + ", " + std::to_string(top) + ") to (" +
                    std::to_string(right) + ", " + std::to_string(bottom) + ")");
    }
    return 0;
#else
    (void)c;
    (void)main;
    return Fail("built without the X11 SHAPE extension headers");
#endif
}

std::string PixelText(Display* x, Window window, int px, int py) {
    XImage* image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return "none";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%06lx", XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return text;
}

// A pixel within 4 of the colour in each channel: the GPU path may round differently.
bool Near(Display* x, Window window, int px, int py, int red, int green, int blue) {
    XImage* image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const auto close = [](unsigned long value, int wanted) {
        return std::abs(static_cast<int>(value & 0xFF) - wanted) <= 4;
    };
    return close(pixel >> 16, red) && close(pixel >> 8, green) && close(pixel, blue);
}

// The bar, the open drop-down with its check mark, the highlight and a choice.
int CheckMenu(Check& c, Window main) {
    if (!c.TurnUntil([&] { return Near(c.x, main, 300, 10, 0xF0, 0xF0, 0xF0); })) {
        return Fail("the menu bar does not show over the top of the picture");
    }
    vx::OpenMenuBarItem(c.engine, 1);
    if (!c.TurnUntil([&] {
            return Near(c.x, main, 40, 2, 0x33, 0x99, 0xFF) && Near(c.x, main, 44, 32, 0, 0, 0) &&
                   Near(c.x, main, 44, 52, 0xF0, 0xF0, 0xF0);
        })) {
        return Fail("the Settings drop-down with its check mark does not show: " +
                    PixelText(c.x, main, 40, 2) + " " + PixelText(c.x, main, 44, 32) + " " +
                    PixelText(c.x, main, 44, 52));
    }
    vx::PressMenuKey(c.engine, vx::MenuKey::Down);
    vx::PressMenuKey(c.engine, vx::MenuKey::Down);
    if (!c.TurnUntil([&] { return Near(c.x, main, 90, 52, 0x33, 0x99, 0xFF); })) {
        const vx::OpenMenu& open = c.engine.menus->open;
        return Fail("\"Slow\" is not highlighted after two presses of Down: " +
                    PixelText(c.x, main, 90, 52) + ", open " + std::to_string(open.open) +
                    ", levels " + std::to_string(open.levels.size()) + ", highlighted " +
                    (open.highlighted.empty() ? "-" : std::to_string(open.highlighted.back())));
    }
    vx::PressMenuKey(c.engine, vx::MenuKey::Enter);
    if (!c.TurnUntil([&] { return vx::ReadText(c.engine, 1000, 0) == "23"; })) {
        return Fail("choosing \"Slow\" did not reach the script");
    }
    if (!c.TurnUntil([&] { return Near(c.x, main, 90, 52, 0, 0, 0); })) {
        return Fail("the game picture does not come back after the menu closed");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return Fail("usage: sdl_window_check resize|fullscreen|subwindow|shape|menu GAME_DIR");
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
    // Windows (the engine's dialogs among them) come and go while the tree is walked.
    x11_windows::TolerateVanishedWindows();
    int status = 1;
    {
        vx::Engine engine(sdl->platform);
        engine.paths.game_folder = std::string(argv[2]) + "/";
        engine.paths.data_folder = engine.paths.game_folder;
        if (vx::RunStartup(engine) != vx::StepResult::Continue) {
            XCloseDisplay(x);
            return Fail("start-up failed");
        }
        if (mode == "subwindow") {
            PrepareSubWindow(engine);
        } else if (mode == "shape") {
            PrepareShape(engine);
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
        } else if (mode == "shape") {
            status = CheckShape(c, main);
        } else if (mode == "menu") {
            status = CheckMenu(c, main);
        } else {
            status = Fail("unknown mode " + mode);
        }
        vx::Shutdown(engine);
    }
    XCloseDisplay(x);
    return status;
}
