// sdl_shell_check: the SDL shell services under an X server, where headless runs cannot go.
//
//   sdl_shell_check clipboard|dialog|cursor
//
// clipboard: a code page 932 text set on the clipboard reads back the same.
// dialog: the input dialog opens, drawn by the engine with the installed fonts; a close
// request from the window system does not end it; keys typed through the XTEST extension
// appear as text (its glyphs read back from the X server inside the edit box), cut to the
// maximum length, and Return ends it with that text.
// cursor: a 32 x 32 cursor from a picture is accepted, and warping puts the pointer at the
// client point asked for.
// Exit status 0 when all held; 77 when something needed is absent (no fonts); otherwise a
// line on stderr says what went wrong.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "desktop/input_dialog_view.h"
#include "layers/pixel_buffer.h"
#include "layers/text_render.h"
#include "layers/text_system.h"
#include "platform/fonts/font_library.h"
#include "platform/sdl/sdl_platform.h"

namespace {
// X.h defines CursorShape as a macro: name the shape before it is included.
constexpr vx::CursorShape kHandShape = vx::CursorShape::Hand;
} // namespace

// clang-format off
// Xlib defines Status as a macro; the engine's headers must come first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "x11_windows.h"
#undef Status
// clang-format on

namespace {

// Exit status when something the check needs is absent; stderr says what.
constexpr int kSkipped = 77;

int Fail(const std::string& why) {
    std::fprintf(stderr, "sdl_shell_check: %s\n", why.c_str());
    return 1;
}

int CheckClipboard(vx::platform::sdl::SdlPlatform& host) {
    const vx::SjisText text(std::string("\x96\xbc\x91\x4f and words"));
    if (host.shell.SetClipboardText(text) != vx::Status::Ok) {
        return Fail("the clipboard refused the text");
    }
    const std::optional<vx::SjisText> back = host.shell.ClipboardText();
    if (!back || back->bytes != text.bytes) {
        return Fail("the clipboard gave back \"" + (back ? back->bytes : "(nothing)") + "\"");
    }
    return 0;
}

// The dialog's window: the newest viewable top-level window whose name starts with `prefix`.
Window FindDialog(Display* display, const std::string& prefix) {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) !=
        0) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (x11_windows::WindowName(display, children[i]).rfind(prefix, 0) == 0 &&
                XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
        }
        XFree(children);
    }
    return found;
}

void Type(Display* display, KeySym key) {
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Dark pixels in the text rows of the dialog's edit box, read back from the X server.
int EditBoxInk(Display* display, Window dialog) {
    const vx::DialogRect& box = vx::kInputDialogEditBox;
    XImage* image = XGetImage(display, dialog, box.x + 2, box.y + 5,
                              static_cast<unsigned>(box.width - 4), 12, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return -1;
    }
    int count = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned long sum =
                (pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF);
            count += sum < 3 * 96 ? 1 : 0;
        }
    }
    XDestroyImage(image);
    return count;
}

// What the user saw: edit-box ink before and after typing (-1: not read).
struct Seen {
    bool found = false;
    int ink_before = -1;
    int ink_after = -1;
};

// Plays the user: asks the dialog to close, types "abc" and presses Return, reading the edit
// box back before and after typing.
void PlayUser(Seen& seen) {
    bool& found = seen.found;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return;
    }
    // The engine's windows come and go while the tree is walked for the dialog.
    x11_windows::TolerateVanishedWindows();
    Window dialog = 0;
    for (int i = 0; i < 100 && dialog == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dialog = FindDialog(display, "Name");
    }
    found = dialog != 0;
    if (found) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = dialog;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, dialog, False, NoEventMask, &close);
        XSetInputFocus(display, dialog, RevertToParent, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seen.ink_before = EditBoxInk(display, dialog);
        for (const KeySym key : {XK_a, XK_b, XK_c}) {
            Type(display, key);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seen.ink_after = EditBoxInk(display, dialog);
        Type(display, XK_Return);
    }
    XCloseDisplay(display);
}

int CheckDialog(vx::platform::sdl::SdlPlatform& host) {
    // The engine draws the dialog with its text renderer and the installed fonts.
    vx::platform::fonts::FontLibrary fonts;
    host.platform.glyphs = &fonts;
    vx::Engine engine{host.platform};
    vx::InitTextSystem(engine);
    if (engine.text->fonts.empty()) {
        std::fprintf(stderr,
                     "no fonts installed (scripts/install-deps.sh installs the IPA fonts)\n");
        return kSkipped;
    }
    Seen seen;
    std::thread user(PlayUser, std::ref(seen));
    vx::InputDialogSpec spec;
    spec.caption = vx::SjisText(std::string("Name"));
    spec.prompt = vx::SjisText(std::string("Your name?"));
    spec.max_length = 2;
    spec.paint = [&engine](const vx::InputDialogView& view, vx::PixelBuffer& picture) {
        vx::DrawInputDialog(engine, "Your name?", view, picture);
    };
    const std::optional<vx::SjisText> answer = host.shell.ShowInputDialog(spec);
    user.join();
    if (!seen.found) {
        return Fail("the dialog window did not appear");
    }
    if (seen.ink_before < 0 || seen.ink_after < 0) {
        return Fail("the dialog's pixels could not be read back");
    }
    // "ab" in the engine's font: two glyphs' worth of ink more than the caret alone.
    if (seen.ink_after < seen.ink_before + 15) {
        return Fail("typed text did not show in the edit box (dark pixels " +
                    std::to_string(seen.ink_before) + " before typing, " +
                    std::to_string(seen.ink_after) + " after)");
    }
    if (!answer) {
        return Fail("the dialog could not be shown");
    }
    if (answer->bytes != "ab") {
        return Fail("the dialog answered \"" + answer->bytes + "\", expected \"ab\"");
    }
    return 0;
}

int CheckCursor(vx::platform::sdl::SdlPlatform& host) {
    vx::WindowSpec spec;
    spec.title_utf8 = "cursor check";
    spec.client_width = 320;
    spec.client_height = 240;
    if (host.presenter.CreateGameWindow(spec) != vx::Status::Ok) {
        return Fail("no game window");
    }
    host.presenter.ShowGameWindow(0);
    vx::HostEvent event;
    for (int i = 0; i < 20; ++i) {
        while (host.presenter.PollEvent(event)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    vx::PixelBuffer picture;
    if (!vx::AllocatePixelBuffer(picture, 32, 32)) {
        return Fail("no picture");
    }
    for (std::size_t i = 3; i < picture.bytes.size(); i += 4) {
        picture.bytes[i] = 255;
    }
    if (host.shell.SetCursorPicture(picture, 16, 16) != vx::Status::Ok) {
        return Fail("a 32 x 32 cursor was refused");
    }
    host.shell.SetCursorShape(kHandShape);
    host.shell.WarpCursor(0, 10, 20);
    for (int i = 0; i < 5; ++i) {
        while (host.presenter.PollEvent(event)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int32_t x = 0;
    int32_t y = 0;
    if (!host.input.CursorPosition(0, x, y) || x != 10 || y != 20) {
        return Fail("the pointer is at " + std::to_string(x) + ", " + std::to_string(y) +
                    ", expected 10, 20");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return Fail("usage: sdl_shell_check clipboard|dialog|cursor");
    }
    std::string error;
    auto host = vx::platform::sdl::SdlPlatform::Create(nullptr, error);
    if (!host) {
        return Fail("SDL did not start: " + error);
    }
    const std::string mode = argv[1];
    if (mode == "clipboard") {
        return CheckClipboard(*host);
    }
    if (mode == "dialog") {
        return CheckDialog(*host);
    }
    if (mode == "cursor") {
        return CheckCursor(*host);
    }
    return Fail("unknown mode " + mode);
}
