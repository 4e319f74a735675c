// The services the engine asks of the host, in engine types.
//
// Two backends implement them completely: platform/sdl (players and authors) and
// platform/headless (tests, CI and batch runs). Portable code includes only this header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sjis_text.h"
#include "core/status.h"

namespace vx {

struct PixelBuffer;

// Milliseconds as a wrapping 32-bit count, like a multimedia timer.
class Clock {
public:
    virtual ~Clock() = default;
    // Current time in milliseconds; wraps after about 49 days.
    virtual uint32_t NowMs() = 0;
    // Gives up the processor for about `ms` milliseconds. The headless clock advances by
    // exactly `ms` instead and returns at once.
    virtual void SleepMs(uint32_t ms) = 0;
};

// The command identifier of the window-size reset shortcut (Control + Alt + 0).
inline constexpr int32_t kWindowSizeResetCommand = 30001;

// What the host tells the engine between frames; the window procedure's bookkeeping.
enum class HostEventKind : uint8_t {
    CloseRequested, // the user pressed the window's close button
    QuitRequested,  // the process was asked to end (a signal, the session closing)
    Minimized,
    Maximized,
    Restored,
    Resized,   // a, b: new client width and height
    Activated, // window gained focus
    Deactivated,
    KeyDown,        // a: Windows virtual-key code
    KeyUp,          // a: Windows virtual-key code
    MouseMoved,     // a, b: client coordinates
    ButtonDown,     // a: 1 left, 2 right, 4 middle
    ButtonUp,       // a: 1 left, 2 right, 4 middle
    Wheel,          // a: signed delta, 120 per notch
    FileDropped,    // text: UTF-8 path; b: 1 for the first file of a drop
    RaiseRequested, // a second copy of the game was started and asks this one to come forward
    Moved,          // a, b: new outer top-left corner in screen coordinates
    WindowCommand,  // a: command identifier (the window-size reset shortcut sends 30001)
};

struct HostEvent {
    HostEventKind kind = HostEventKind::CloseRequested;
    int32_t window = 0; // game window slot 0..3
    int32_t a = 0;
    int32_t b = 0;
    std::string text;
};

// How a game window is created.
struct WindowSpec {
    int32_t slot = 0;
    std::string title_utf8;
    int32_t client_width = 0;
    int32_t client_height = 0;
    bool resizable = false; // keeps a sizing frame
    bool framed = true;     // caption and frame; false gives a borderless pop-up window
    bool always_on_top = false;
};

// A display mode a monitor offers.
struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits_per_pixel = 32;
    int32_t refresh_hz = 0;
    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// One monitor in virtual-screen coordinates.
struct MonitorInfo {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Where a window is and how thick its frame is.
struct WindowPlacement {
    int32_t left = 0; // outer top-left corner in screen coordinates
    int32_t top = 0;
    int32_t client_width = 0;
    int32_t client_height = 0;
    int32_t frame_width = 0; // outer size minus client size
    int32_t frame_height = 0;
    bool minimized = false;
    bool maximized = false;
};

// Where a window's picture is drawn inside its client area; the rest is black. A picture
// of another size is stretched to it.
struct PictureRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0; // 0: the whole client area
    int32_t height = 0;
    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// How full screen is entered.
struct FullScreenRequest {
    int32_t monitor = 0;
    bool change_mode = false; // switch the monitor to `mode`; otherwise keep the desktop's
    DisplayMode mode;
};

enum class WindowOrder : uint8_t {
    Normal,     // not topmost, top of the ordinary windows
    Topmost,    // above every ordinary window
    Bottom,     // below every other window
    BehindMain, // directly behind the main window
    NotTopmost, // only clears topmost
};

// A rectangle of a window shape: row `y`, columns x1 up to (not including) x2.
struct ShapeRun {
    int32_t x1 = 0;
    int32_t x2 = 0;
    int32_t y = 0;
    friend bool operator==(const ShapeRun&, const ShapeRun&) = default;
};

// Game windows and the pictures shown in them.
class Presenter {
public:
    virtual ~Presenter() = default;
    // Creates the window of a slot, hidden. Status::IoFailure when the host refuses.
    virtual Status CreateGameWindow(const WindowSpec& spec) = 0;
    virtual void ShowGameWindow(int32_t slot) = 0;
    virtual void DestroyGameWindow(int32_t slot) = 0;
    virtual bool GameWindowExists(int32_t slot) const = 0;
    virtual bool GameWindowShown(int32_t slot) const = 0;
    // Restores a minimised window and brings it to the front.
    virtual void RaiseGameWindow(int32_t slot) = 0;
    // Current client size of a slot's window, zero when it does not exist.
    virtual void GameWindowClientSize(int32_t slot, int32_t& width, int32_t& height) const = 0;
    // Shows `picture` unscaled in the window; the host scales only when its window differs.
    virtual void Present(int32_t slot, const PixelBuffer& picture) = 0;
    // Takes the next pending host event; false when none waits.
    virtual bool PollEvent(HostEvent& event) = 0;

    // Window management. Calls on a slot without a window do nothing.
    // Where the picture goes in the client area from now on.
    virtual void SetPictureRect(int32_t slot, const PictureRect& rect) = 0;
    // Position, client size, frame and state of a window; false when it does not exist.
    virtual bool GetPlacement(int32_t slot, WindowPlacement& placement) const = 0;
    // Resizes the client area, keeping the outer top-left corner.
    virtual void SetClientSize(int32_t slot, int32_t width, int32_t height) = 0;
    // Moves the outer top-left corner.
    virtual void SetPosition(int32_t slot, int32_t left, int32_t top) = 0;
    // Limits on the client size while the user sizes the window; 0 leaves a side free.
    virtual void SetSizeLimits(int32_t slot, int32_t min_width, int32_t min_height,
                               int32_t max_width, int32_t max_height) = 0;
    virtual void SetResizable(int32_t slot, bool resizable) = 0;
    virtual void SetTitle(int32_t slot, const std::string& title_utf8) = 0;
    virtual void HideGameWindow(int32_t slot) = 0;
    virtual void MinimizeGameWindow(int32_t slot) = 0;
    virtual void MaximizeGameWindow(int32_t slot) = 0;
    // Undoes minimize and maximize.
    virtual void RestoreGameWindow(int32_t slot) = 0;
    virtual void SetOrder(int32_t slot, WindowOrder order) = 0;
    // Asks for the user's attention `count` times, `interval_ms` apart (0: the host's pace).
    virtual void Flash(int32_t slot, int32_t count, int32_t interval_ms) = 0;
    // Cuts the window to the union of `runs`; an empty list gives back the whole window.
    // Status::Unsupported when the host cannot shape this window.
    virtual Status SetShape(int32_t slot, const std::vector<ShapeRun>& runs, int32_t width,
                            int32_t height) = 0;
    // Lets the window system move the window while the left button stays down.
    virtual void BeginDrag(int32_t slot) = 0;

    // Monitors and full screen.
    // The monitors, at most 16, the primary first.
    virtual std::vector<MonitorInfo> Monitors() = 0;
    // Index in Monitors() of the monitor holding the window's centre (0 when unknown).
    virtual int32_t MonitorOfWindow(int32_t slot) = 0;
    // The modes a monitor offers.
    virtual std::vector<DisplayMode> DisplayModes(int32_t monitor) = 0;
    // Covers the monitor with the window. IoFailure when the mode cannot be set; the
    // window then stays as it was.
    virtual Status EnterFullScreen(int32_t slot, const FullScreenRequest& request) = 0;
    // Back to a framed window with the desktop's display mode. IoFailure when the desktop
    // mode could not be restored.
    virtual Status LeaveFullScreen(int32_t slot) = 0;
};

struct DisplayInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits_per_pixel = 32;
    int32_t refresh_hz = 60;
    int32_t work_left = 0; // usable desktop area (without panels)
    int32_t work_top = 0;
    int32_t work_width = 0;
    int32_t work_height = 0;
};

// Physical memory of the machine, as the scripts see it.
struct MemoryInfo {
    uint64_t total_bytes = 0;
    uint64_t available_bytes = 0;
    int32_t load_percent = 0; // share of physical memory in use
};

enum class MessageBoxButtons : uint8_t {
    Ok,
    YesNo,
};

enum class MessageBoxAnswer : uint8_t {
    Ok,
    Yes,
    No,
};

// The engine's error dialog: the message with an exit button and, for authors, an edit button
// that opens the failing script at its line.
struct ErrorDialogSpec {
    SjisText message; // line feeds only; the backend converts what its toolkit needs
    SjisText caption;
    bool edit_button = false;  // the debug switch is on
    bool edit_enabled = false; // the error has a script location to open
};

enum class ErrorDialogChoice : uint8_t {
    Exit,
    Edit,
};

// Desktop queries, dialogs and text conversion at the host boundary.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual DisplayInfo QueryDisplay() = 0;
    virtual MemoryInfo QueryMemory() = 0;
    // Shows a modal message box. Texts are in the engine's encoding; the backend converts.
    // Headless backends write the message to stderr and take the default answer.
    virtual MessageBoxAnswer ShowMessageBox(const SjisText& text, const SjisText& caption,
                                            MessageBoxButtons buttons) = 0;
    // Conversions between the engine's code page 932 and the host's UTF-8. Bytes that do not
    // convert become U+FFFD (to UTF-8) or "?" (to code page 932).
    virtual std::string Utf8FromCp932(std::string_view cp932) = 0;
    virtual std::string Cp932FromUtf8(std::string_view utf8) = 0;
    // Starts a program with an argument vector, never through a shell, and does not wait.
    virtual Status StartProgram(const std::string& path, const std::vector<std::string>& args) = 0;
    // Runs the modal error dialog. Headless backends show nothing (the report already went to
    // stderr) and answer Exit unless a test asked for Edit.
    virtual ErrorDialogChoice ShowErrorDialog(const ErrorDialogSpec& spec) = 0;
    // Opens a text file (host path) at a line in the author's editor, without waiting.
    // Status::NotFound when no editor is known.
    virtual Status OpenInEditor(const std::string& path, int32_t line) = 0;
};

// A joystick position: axes 0..65535 with the centre at 32767, buttons as a bit mask.
struct JoystickState {
    uint32_t x = 32767;
    uint32_t y = 32767;
    uint32_t buttons = 0;
};

// Keyboard, mouse and joystick state, polled once per main-loop turn on the main thread.
class InputSource {
public:
    virtual ~InputSource() = default;
    // Called before the frame with this number (counted from 1) is polled; scripted input
    // applies what is due then. Live backends ignore it.
    virtual void BeforeFrame(uint64_t frame) = 0;
    // Key bytes by Windows virtual-key code (bit 7 set while down), mouse buttons included
    // (1 left, 2 right, 4 middle, 5 and 6 the extra buttons).
    virtual void ReadKeyboard(uint8_t (&keys)[256]) = 0;
    // Forgets keys held down (the window lost the focus).
    virtual void ResetKeyboard() = 0;
    // Cursor position in a window's client coordinates; false when that window does not exist.
    virtual bool CursorPosition(int32_t slot, int32_t& x, int32_t& y) = 0;
    // Cursor position in screen (desktop) coordinates, wherever the cursor is; false when the
    // host cannot tell.
    virtual bool ScreenCursorPosition(int32_t& x, int32_t& y) = 0;
    // Number of joysticks, at most 16.
    virtual int32_t JoystickCount() = 0;
    // False when the joystick cannot be read now.
    virtual bool ReadJoystick(int32_t index, JoystickState& state) = 0;
};

class AudioOut;
class GlyphSource;
class GpuRenderer;
class MovieHost;
class ShellServices;
class MenuHost;
class CompilerLinkHost;

// One set of host services, owned by the backend, referenced by the Engine.
struct Platform {
    Clock& clock;
    Presenter& presenter;
    Desktop& desktop;
    InputSource& input;
    const char* backend_name; // "sdl" or "headless"
    bool interactive;         // a person can answer dialogs and close windows
    // Optional services, each declared in its own header; nullptr where the backend has none.
    AudioOut* audio = nullptr;
    GlyphSource* glyphs = nullptr;
    GpuRenderer* gpu = nullptr;
    MovieHost* movies = nullptr;
    ShellServices* shell = nullptr;
    MenuHost* menu_host = nullptr;
    CompilerLinkHost* compiler_link = nullptr;
};

} // namespace vx
