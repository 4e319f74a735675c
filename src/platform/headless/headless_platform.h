// The headless backend: a virtual clock, windows without a screen, dialogs on stderr.
//
// Everything a run does is repeatable: time advances only when the engine sleeps, and the
// pictures the engine presents are kept for tests and frame dumps.
#pragma once

#include <array>
#include <deque>

#include "layers/pixel_buffer.h"
#include "platform/headless/input_script.h"
#include "platform/posix/posix_desktop.h"

namespace vx::platform::headless {

class VirtualClock final : public Clock {
public:
    uint32_t NowMs() override { return m_now_ms; }
    void SleepMs(uint32_t ms) override { m_now_ms += ms; }

private:
    uint32_t m_now_ms = 0;
};

struct HeadlessWindow {
    bool exists = false;
    bool shown = false;
    WindowSpec spec;
    PixelBuffer last_presented;
    uint64_t present_count = 0;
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

    // Queues an event as if the host had sent it (scripted input, tests).
    void QueueEvent(HostEvent event) { m_events.push_back(std::move(event)); }
    const HeadlessWindow& Window(int32_t slot) const;
    int32_t raise_count = 0;

private:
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
    int32_t message_box_count = 0;
    bool quiet = false; // tests that expect dialogs keep stderr clean
};

// Keyboard, mouse and joysticks driven by an input script, frame by frame. Events that a
// window system would send (moves, wheel, drops, window buttons) go to the presenter's queue.
class HeadlessInput final : public InputSource {
public:
    explicit HeadlessInput(HeadlessPresenter& presenter) : m_presenter(presenter) {}
    void SetScript(std::vector<InputAction> actions);
    void BeforeFrame(uint64_t frame) override;
    void ReadKeyboard(uint8_t (&keys)[256]) override;
    void ResetKeyboard() override;
    bool CursorPosition(int32_t slot, int32_t& x, int32_t& y) override;
    int32_t JoystickCount() override { return m_joystick_count; }
    bool ReadJoystick(int32_t index, JoystickState& state) override;

private:
    void Apply(const InputAction& action);

    HeadlessPresenter& m_presenter;
    std::vector<InputAction> m_actions;
    std::size_t m_next = 0;
    std::array<uint8_t, 256> m_keys{};
    std::array<int32_t, 4> m_cursor_x{};
    std::array<int32_t, 4> m_cursor_y{};
    std::array<JoystickState, 16> m_joysticks{};
    int32_t m_joystick_count = 0;
};

// The four services together, and the Platform that refers to them.
class HeadlessPlatform {
public:
    HeadlessPlatform() = default;
    HeadlessPlatform(const HeadlessPlatform&) = delete;
    HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

    VirtualClock clock;
    HeadlessPresenter presenter;
    HeadlessDesktop desktop;
    HeadlessInput input{presenter};
    Platform platform{clock, presenter, desktop, input, "headless", false};
};

} // namespace vx::platform::headless
