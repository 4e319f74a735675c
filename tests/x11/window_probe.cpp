// window_probe: runs a program under an X server, finds its window by title, checks the
// window's size, presses the close button and confirms the dialog that follows.
//
//   window_probe [--colours N] TITLE WIDTH HEIGHT PROGRAM [ARGS...]
//
// With --colours, before closing, it also waits (up to 20 s) until the window's middle row
// shows at least N clearly different colours, read back from the X server: a picture that
// really reached the window, such as a movie's colour bars.
//
// Exit status 0 when the window had the size, the program asked for confirmation and then
// ended with status 0; otherwise a line on stderr says what went wrong.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "x11_windows.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

using x11_windows::FindViewable;

std::vector<Window> WaitForWindows(Display* display, const std::string& title, std::size_t count,
                                   std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<Window> found;
    while (Clock::now() < deadline) {
        found.clear();
        FindViewable(display, DefaultRootWindow(display), title, found);
        if (found.size() >= count) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
}

void SendClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

void SendReturn(Display* display, Window window) {
    for (int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode(display, XK_Return);
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display);
}

int WaitForExit(pid_t pid, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

// The number of clearly different colours along the window's middle row: each channel is
// taken in four steps, so shading within one colour counts once.
int ColoursInMiddleRow(Display* display, Window window, int width, int height) {
    XImage* image = XGetImage(display, window, 0, height / 2, static_cast<unsigned>(width), 1,
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    std::vector<bool> seen(64, false);
    int count = 0;
    for (int x = 0; x < width; x += 4) {
        const unsigned long pixel = XGetPixel(image, x, 0);
        const unsigned long r = ((pixel & image->red_mask) * 255 / image->red_mask) >> 6;
        const unsigned long g = ((pixel & image->green_mask) * 255 / image->green_mask) >> 6;
        const unsigned long b = ((pixel & image->blue_mask) * 255 / image->blue_mask) >> 6;
        const std::size_t key = (r << 4) | (g << 2) | b;
        count += seen[key] ? 0 : 1;
        seen[key] = true;
    }
    XDestroyImage(image);
    return count;
}

int Fail(pid_t pid, const char* what) {
    std::fprintf(stderr, "window_probe: %s\n", what);
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    int wanted_colours = 0;
    if (argc > 2 && std::strcmp(argv[1], "--colours") == 0) {
        wanted_colours = std::atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: window_probe [--colours N] TITLE WIDTH HEIGHT PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string title = argv[1];
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return Fail(-1, "cannot open the X display");
    }
    x11_windows::TolerateVanishedWindows();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[4], nullptr, nullptr, argv + 4, environ) != 0) {
        return Fail(-1, "cannot start the program");
    }
    const auto windows = WaitForWindows(display, title, 1, std::chrono::seconds(20));
    if (windows.empty()) {
        return Fail(pid, "no window with the title appeared");
    }
    const Window main_window = windows.front();
    XWindowAttributes attributes;
    XGetWindowAttributes(display, main_window, &attributes);
    if (attributes.width != width || attributes.height != height) {
        std::fprintf(stderr, "window_probe: window is %dx%d, expected %dx%d\n", attributes.width,
                     attributes.height, width, height);
        return Fail(pid, "wrong window size");
    }
    if (wanted_colours > 0) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        int colours = 0;
        while (Clock::now() < deadline && (colours = ColoursInMiddleRow(display, main_window, width,
                                                                        height)) < wanted_colours) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (colours < wanted_colours) {
            std::fprintf(stderr, "window_probe: the window showed %d colours, expected %d\n",
                         colours, wanted_colours);
            return Fail(pid, "the picture did not reach the window");
        }
    }
    SendClose(display, main_window);
    // The engine asks "終了します。よろしいですか？" in a dialog captioned with the title.
    const auto dialogs = WaitForWindows(display, title, 2, std::chrono::seconds(20));
    Window dialog = 0;
    for (Window window : dialogs) {
        dialog = window != main_window ? window : dialog;
    }
    if (dialog == 0) {
        return Fail(pid, "no confirmation dialog appeared");
    }
    SendReturn(display, dialog);
    const int status = WaitForExit(pid, std::chrono::seconds(20));
    XCloseDisplay(display);
    if (status != 0) {
        std::fprintf(stderr, "window_probe: program ended with status %d\n", status);
        return 1;
    }
    return 0;
}
