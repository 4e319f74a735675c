// Finding a program's windows on the X server by their title, for the X11 test programs.
#pragma once

#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x11_windows {

// The window's _NET_WM_NAME, or an empty text.
inline std::string WindowName(Display* display, Window window) {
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

// Appends `window` and every window below it that is viewable and named `title`, parents
// before their children.
inline void FindViewable(Display* display, Window window, const std::string& title,
                         std::vector<Window>& found) {
    XWindowAttributes attributes;
    if (WindowName(display, window) == title &&
        XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
        found.push_back(window);
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            FindViewable(display, children[i], title, found);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
}

// Another program's windows can go away between listing them and reading them; the BadWindow
// error that follows is expected while it creates and destroys its windows. Other errors
// still go to the handler that was installed before.
inline XErrorHandler& PreviousErrorHandler() {
    static XErrorHandler previous = nullptr;
    return previous;
}

inline int IgnoreVanishedWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) {
        return 0;
    }
    return PreviousErrorHandler() != nullptr ? PreviousErrorHandler()(display, error) : 0;
}

inline void TolerateVanishedWindows() {
    PreviousErrorHandler() = XSetErrorHandler(IgnoreVanishedWindows);
}

} // namespace x11_windows
