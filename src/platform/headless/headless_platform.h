// The headless backend: a virtual clock, windows without a screen, dialogs on stderr.
//
// Everything a run does is repeatable: time advances only when the engine sleeps, and the
// pictures the engine presents are kept for tests and frame dumps.
#pragma once

#include <array>
#include <deque>

#include "layers/pixel_buffer.h"
#include "platform/ffmpeg/ffmpeg_movies.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_shell.h"
#include "platform/headless/input_script.h"
#include "platform/posix/posix_desktop.h"

namespace vx::platform::headless {

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(HeadlessAudio* audio = nullptr) : m_audio(audio) {}
    uint32_t NowMs() override { return m_now_ms; }
    // Advances millisecond by millisecond; the audio device consumes each one's samples.
    void SleepMs(uint32_t ms) override {
        for (uint32_t i = 0; i < ms; ++i) {
            ++m_now_ms;
            if (m_audio != nullptr) {
                m_audio->AdvanceMs(m_now_ms);
            }
        }
    }

private:
    uint32_t m_now_ms = 0;
    HeadlessAudio* m_audio;
};

// A window without a screen: everything the engine asked of it, for tests to read.
struct HeadlessWindow {
    bool exists = false;
    bool shown = false;
    WindowSpec spec; // spec.client_width and client_height follow every size change
    PixelBuffer last_presented;
    uint64_t present_count = 0;
    int32_t left = 0; // outer top-left corner; the headless frame has no thickness
    int32_t top = 0;
    bool minimized = false;
    bool maximized = false;
    bool full_screen = false;
    FullScreenRequest full_screen_request;
    int32_t restore_width = 0; // client size before maximize or full screen
    int32_t restore_height = 0;
    PictureRect picture_rect;
    int32_t min_width = 0;
    int32_t min_height = 0;
    int32_t max_width = 0;
    int32_t max_height = 0;
    WindowOrder order = WindowOrder::Normal;
    int32_t flash_count = 0;
    std::vector<ShapeRun> shape;
    int32_t drag_count = 0;
};

class HeadlessPresenter final : public Presenter {
public:
    Status CreateGameWindow(const WindowSpec& spec) override;
    void ShowGameWindow(int32_t slot) override;
    void DestroyGameWindow(int32_t slot) override;
    bool GameWindowExists(int32_t slot) const override;
    bool GameWindowShown(int32_t slot) const override;
    void RaiseGameWindow(int32_t slot) override;
    void GameWindowClientSize(int32_t slot, int32_t& width, int32_t& height) const override;
    void Present(int32_t slot, const PixelBuffer& picture) override;
    bool PollEvent(HostEvent& event) override;
    void SetPictureRect(int32_t slot, const PictureRect& rect) override;
    bool GetPlacement(int32_t slot, WindowPlacement& placement) const override;
    void SetClientSize(int32_t slot, int32_t width, int32_t height) override;
    void SetPosition(int32_t slot, int32_t left, int32_t top) override;
    void SetSizeLimits(int32_t slot, int32_t min_width, int32_t min_height, int32_t max_width,
                       int32_t max_height) override;
    void SetResizable(int32_t slot, bool resizable) override;
    void SetTitle(int32_t slot, const std::string& title_utf8) override;
    void HideGameWindow(int32_t slot) override;
    void MinimizeGameWindow(int32_t slot) override;
    void MaximizeGameWindow(int32_t slot) override;
    void RestoreGameWindow(int32_t slot) override;
    void SetOrder(int32_t slot, WindowOrder order) override;
    void Flash(int32_t slot, int32_t count, int32_t interval_ms) override;
    Status SetShape(int32_t slot, const std::vector<ShapeRun>& runs, int32_t width,
                    int32_t height) override;
    void BeginDrag(int32_t slot) override;
    std::vector<MonitorInfo> Monitors() override { return monitors; }
    int32_t MonitorOfWindow(int32_t slot) override;
    std::vector<DisplayMode> DisplayModes(int32_t monitor) override;
    Status EnterFullScreen(int32_t slot, const FullScreenRequest& request) override;
    Status LeaveFullScreen(int32_t slot) override;

    // Queues an event as if the host had sent it (scripted input, tests).
    void QueueEvent(HostEvent event) { m_events.push_back(std::move(event)); }
    const HeadlessWindow& Window(int32_t slot) const;
    int32_t raise_count = 0;
    // The screens, as tests set them up: one 1920 x 1080 monitor by default.
    std::vector<MonitorInfo> monitors{{0, 0, 1920, 1080}};
    std::vector<DisplayMode> modes{{1920, 1080, 32, 60}, {1600, 900, 32, 60}, {1280, 720, 32, 60},
                                   {1024, 768, 32, 60},  {800, 600, 32, 60},  {640, 480, 32, 60}};
    bool refuse_mode_change = false;  // EnterFullScreen with a mode change fails
    bool refuse_mode_restore = false; // LeaveFullScreen reports a failed restore
    bool refuse_shapes = false;       // SetShape answers Unsupported

private:
    HeadlessWindow* Existing(int32_t slot);
    // What a window system does to a window when it sends one of these events.
    void ActOnEvent(const HostEvent& event);
    void QueueResize(int32_t slot, int32_t width, int32_t height, bool front);

    std::array<HeadlessWindow, 4> m_windows{};
    std::deque<HostEvent> m_events;
};

class HeadlessDesktop final : public PosixDesktop {
public:
    // A 1920 x 1080, 32-bit, 60 Hz desktop.
    DisplayInfo QueryDisplay() override;
    // Writes the message to stderr and takes the default answer (OK, Yes).
    MessageBoxAnswer ShowMessageBox(const SjisText& text, const SjisText& caption,
                                    MessageBoxButtons buttons) override;
    // Shows nothing: the report is on stderr already. Answers `error_dialog_answer`.
    ErrorDialogChoice ShowErrorDialog(const ErrorDialogSpec& spec) override;
    // Records the request instead of starting an editor.
    Status OpenInEditor(const std::string& path, int32_t line) override;
    int32_t message_box_count = 0;
    std::vector<std::string> message_texts; // every message box's text, in UTF-8
    bool quiet = false;                     // tests that expect dialogs keep stderr clean
    // Error dialogs the engine asked for, and how the pretend author answers them.
    int32_t error_dialog_count = 0;
    ErrorDialogSpec last_error_dialog;
    ErrorDialogChoice error_dialog_answer = ErrorDialogChoice::Exit;
    std::string editor_path; // the last OpenInEditor request
    int32_t editor_line = 0;
};

// Scripted menu choices and a tray that records what it was asked to show.
class HeadlessMenuHost final : public MenuHost {
public:
    explicit HeadlessMenuHost(Desktop& desktop) : m_desktop(desktop) {}
    // Queues a choice; a path in UTF-8 is converted to the engine's code page.
    void QueueChoice(MenuChoice choice);
    void QueueTrayEvent(TrayEvent event) { m_tray_events.push_back(event); }
    bool TakeMenuChoice(MenuChoice& choice) override;
    bool TrayAvailable() const override { return tray_available; }
    void ShowTrayIcon(const TrayIconSpec& spec) override;
    void RemoveTrayIcon() override;
    bool TakeTrayEvent(TrayEvent& event) override;

    bool tray_available = true; // tests turn it off to play a host without a tray
    bool tray_shown = false;
    TrayIconSpec tray;      // what the icon shows
    int32_t tray_shows = 0; // adds and updates
    int32_t tray_removals = 0;

private:
    Desktop& m_desktop;
    std::deque<MenuChoice> m_choices;
    std::deque<TrayEvent> m_tray_events;
};

// Keyboard, mouse and joysticks driven by an input script, frame by frame. Events that a
// window system would send (moves, wheel, drops, window buttons) go to the presenter's queue.
class HeadlessInput final : public InputSource {
public:
    HeadlessInput(HeadlessPresenter& presenter, HeadlessMenuHost& menus)
        : m_presenter(presenter), m_menus(menus) {}
    void SetScript(std::vector<InputAction> actions);
    void BeforeFrame(uint64_t frame) override;
    void ReadKeyboard(uint8_t (&keys)[256]) override;
    void ResetKeyboard() override;
    bool CursorPosition(int32_t slot, int32_t& x, int32_t& y) override;
    // The point of the last `mouse` action on the screen: its client position plus the
    // window's corner at that moment (the position itself when the window does not exist).
    bool ScreenCursorPosition(int32_t& x, int32_t& y) override;
    int32_t JoystickCount() override { return m_joystick_count; }
    bool ReadJoystick(int32_t index, JoystickState& state) override;
    // Moves the cursor as the engine asks, without a mouse event.
    void WarpCursor(int32_t slot, int32_t x, int32_t y);
    // The first unused answer of the current frame's input for a message box (a button
    // number) or an input dialog (UTF-8 text); false when the frame holds none.
    bool TakeDialogButton(int32_t& button);
    bool TakeDialogText(std::string& text);

private:
    void Apply(const InputAction& action);

    HeadlessPresenter& m_presenter;
    HeadlessMenuHost& m_menus;
    std::vector<InputAction> m_actions;
    std::size_t m_next = 0;
    std::array<uint8_t, 256> m_keys{};
    std::array<int32_t, 4> m_cursor_x{};
    std::array<int32_t, 4> m_cursor_y{};
    int32_t m_screen_x = 0;
    int32_t m_screen_y = 0;
    std::array<JoystickState, 16> m_joysticks{};
    int32_t m_joystick_count = 0;
    std::deque<InputAction> m_dialog_answers; // of the current frame only
};

// The services together, and the Platform that refers to them.
class HeadlessPlatform {
public:
    HeadlessPlatform() {
        platform.shell = &shell;
        platform.audio = &audio;
        platform.menu_host = &menu_host;
        platform.movies = &movies;
    }
    HeadlessPlatform(const HeadlessPlatform&) = delete;
    HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

    HeadlessAudio audio;
    VirtualClock clock{&audio};
    HeadlessPresenter presenter;
    HeadlessDesktop desktop;
    HeadlessMenuHost menu_host{desktop};
    HeadlessInput input{presenter, menu_host};
    HeadlessShell shell{input, desktop};
    FfmpegMovies movies;
    Platform platform{clock, presenter, desktop, input, "headless", false};
};

} // namespace vx::platform::headless
