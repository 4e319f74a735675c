// The SDL backend: real windows, events, a millisecond clock and message boxes.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "layers/pixel_buffer.h"
#include "platform/ffmpeg/ffmpeg_movies.h"
#include "platform/posix/instance_guard.h"
#include "platform/posix/posix_desktop.h"
#include "platform/sdl/gl_renderer.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_shell.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace vx::platform::sdl {

class SdlClock final : public Clock {
public:
    uint32_t NowMs() override;
    void SleepMs(uint32_t ms) override;
};

// Window calls happen on the main thread. In threaded mode the frame step runs elsewhere, so
// pictures and show requests are staged under a lock and carried out by PollEvent, which
// only the main thread calls; window management from the frame thread is handed to the main
// thread the same way and waited for.
class SdlPresenter final : public Presenter {
public:
    explicit SdlPresenter(InstanceGuard* guard)
        : m_guard(guard), m_main_thread(std::this_thread::get_id()) {}
    ~SdlPresenter() override;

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
    std::vector<MonitorInfo> Monitors() override;
    int32_t MonitorOfWindow(int32_t slot) override;
    std::vector<DisplayMode> DisplayModes(int32_t monitor) override;
    Status EnterFullScreen(int32_t slot, const FullScreenRequest& request) override;
    Status LeaveFullScreen(int32_t slot) override;

    SDL_Window* MainWindow() const;
    SDL_Window* WindowOf(int32_t slot) const;
    // The GPU renderer draws the main window from now on: the presenter's own drawing of it
    // stops (its renderer would fight over the window), until the window is taken back.
    void HandMainWindowToGpu();
    void TakeMainWindowBack();
    // True once after the window system asked for the main window to be drawn again.
    bool TakeMainRepaint();

private:
    struct Slot {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        int32_t texture_width = 0;
        int32_t texture_height = 0;
        bool shown = false;
        bool show_pending = false;
        bool picture_pending = false;
        PixelBuffer staged;       // guarded by m_lock
        PictureRect picture_rect; // guarded by m_lock
        bool maximized_reported = false;
        int windowed_x = 0; // position before full screen
        int windowed_y = 0;
        bool dragging = false;
        int drag_mouse_x = 0; // global cursor and window position when the drag started
        int drag_mouse_y = 0;
        int drag_window_x = 0;
        int drag_window_y = 0;
    };
    bool CreateSlotRenderer(Slot& slot);
    void CarryOutStaged();
    void Draw(Slot& slot, const PixelBuffer& picture);
    void FollowDrag(Slot& slot);
    int32_t SlotOfWindowId(uint32_t id) const;
    SDL_Window* Window(int32_t slot) const;
    // Runs `task` on the main thread: at once there, otherwise at the next PollEvent, waiting
    // for it at most a moment (a main thread busy shutting down never deadlocks us).
    void RunOnMain(std::function<void()> task);
    bool TranslateWindowEvent(const void* sdl_event, HostEvent& event);

    InstanceGuard* m_guard;
    std::thread::id m_main_thread;
    std::deque<HostEvent> m_pending;           // events made from one SDL event
    std::deque<std::function<void()>> m_tasks; // guarded by m_lock
    std::condition_variable m_tasks_done;      // signalled after tasks ran
    bool m_drop_starts = true;                 // the next dropped file begins a new drop
    mutable std::mutex m_lock;                 // guards the staged fields of every slot
    std::array<Slot, 4> m_slots{};
    std::atomic<bool> m_main_repaint{false}; // set on the main thread, taken by the drawer
};

// Keyboard state by virtual-key code, the cursor, and up to 16 joysticks.
class SdlInput final : public InputSource {
public:
    explicit SdlInput(SdlPresenter& presenter) : m_presenter(presenter) {}
    ~SdlInput() override;
    void BeforeFrame(uint64_t) override {}
    void ReadKeyboard(uint8_t (&keys)[256]) override;
    void ResetKeyboard() override;
    bool CursorPosition(int32_t slot, int32_t& x, int32_t& y) override;
    bool ScreenCursorPosition(int32_t& x, int32_t& y) override;
    int32_t JoystickCount() override;
    bool ReadJoystick(int32_t index, JoystickState& state) override;

private:
    SdlPresenter& m_presenter;
    std::vector<void*> m_joysticks; // SDL_Joystick handles
};

class SdlDesktop final : public PosixDesktop {
public:
    explicit SdlDesktop(SdlPresenter& presenter) : m_presenter(presenter) {}
    DisplayInfo QueryDisplay() override;
    MessageBoxAnswer ShowMessageBox(const SjisText& text, const SjisText& caption,
                                    MessageBoxButtons buttons) override;
    ErrorDialogChoice ShowErrorDialog(const ErrorDialogSpec& spec) override;

private:
    SdlPresenter& m_presenter;
};

// Initialises SDL's video and event subsystems. Returns null with a reason when no display
// can be opened.
class SdlPlatform {
public:
    static std::unique_ptr<SdlPlatform> Create(InstanceGuard* guard, std::string& error);
    ~SdlPlatform();
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    SdlClock clock;
    SdlAudio audio;
    SdlPresenter presenter;
    SdlDesktop desktop;
    SdlInput input;
    GlRenderer gpu{presenter};
    SdlShell shell{presenter};
    FfmpegMovies movies;
    Platform platform{clock, presenter, desktop, input, "sdl", true};

private:
    explicit SdlPlatform(InstanceGuard* guard)
        : presenter(guard), desktop(presenter), input(presenter) {
        platform.gpu = &gpu;
        platform.shell = &shell;
        platform.audio = &audio;
        platform.movies = &movies;
    }
};

} // namespace vx::platform::sdl
