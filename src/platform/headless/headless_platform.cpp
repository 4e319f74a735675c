// The headless backend.
#include "platform/headless/headless_platform.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/posix/quit_signals.h"

namespace vx::platform::headless {

namespace {

bool ValidSlot(int32_t slot) {
    return slot >= 0 && slot < 4;
}

} // namespace

Status HeadlessPresenter::CreateGameWindow(const WindowSpec& spec) {
    if (!ValidSlot(spec.slot) || spec.client_width < 0 || spec.client_height < 0) {
        return Status::IoFailure;
    }
    HeadlessWindow& window = m_windows[static_cast<std::size_t>(spec.slot)];
    window = HeadlessWindow{};
    window.exists = true;
    window.spec = spec;
    return Status::Ok;
}

void HeadlessPresenter::ShowGameWindow(int32_t slot) {
    if (ValidSlot(slot) && m_windows[static_cast<std::size_t>(slot)].exists) {
        m_windows[static_cast<std::size_t>(slot)].shown = true;
    }
}

void HeadlessPresenter::DestroyGameWindow(int32_t slot) {
    if (ValidSlot(slot)) {
        m_windows[static_cast<std::size_t>(slot)].exists = false;
        m_windows[static_cast<std::size_t>(slot)].shown = false;
    }
}

bool HeadlessPresenter::GameWindowExists(int32_t slot) const {
    return ValidSlot(slot) && m_windows[static_cast<std::size_t>(slot)].exists;
}

bool HeadlessPresenter::GameWindowShown(int32_t slot) const {
    return ValidSlot(slot) && m_windows[static_cast<std::size_t>(slot)].shown;
}

void HeadlessPresenter::RaiseGameWindow(int32_t slot) {
    if (GameWindowExists(slot)) {
        ++raise_count;
    }
}

void HeadlessPresenter::GameWindowClientSize(int32_t slot, int32_t& width, int32_t& height) const {
    width = 0;
    height = 0;
    if (GameWindowExists(slot)) {
        width = m_windows[static_cast<std::size_t>(slot)].spec.client_width;
        height = m_windows[static_cast<std::size_t>(slot)].spec.client_height;
    }
}

void HeadlessPresenter::Present(int32_t slot, const PixelBuffer& picture) {
    if (GameWindowExists(slot)) {
        HeadlessWindow& window = m_windows[static_cast<std::size_t>(slot)];
        window.last_presented = picture;
        ++window.present_count;
    }
}

bool HeadlessPresenter::PollEvent(HostEvent& event) {
    if (TakeQuitSignal()) {
        event = HostEvent{};
        event.kind = HostEventKind::QuitRequested;
        return true;
    }
    if (m_events.empty()) {
        return false;
    }
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

const HeadlessWindow& HeadlessPresenter::Window(int32_t slot) const {
    return m_windows[static_cast<std::size_t>(ValidSlot(slot) ? slot : 0)];
}

DisplayInfo HeadlessDesktop::QueryDisplay() {
    DisplayInfo info;
    info.width = 1920;
    info.height = 1080;
    info.bits_per_pixel = 32;
    info.refresh_hz = 60;
    info.work_width = 1920;
    info.work_height = 1080;
    return info;
}

MessageBoxAnswer HeadlessDesktop::ShowMessageBox(const SjisText& text, const SjisText& caption,
                                                 MessageBoxButtons buttons) {
    ++message_box_count;
    if (!quiet) {
        std::string line = Utf8FromCp932(text.bytes);
        for (char& c : line) {
            c = c == '\n' || c == '\r' ? ' ' : c;
        }
        std::fprintf(stderr, "dialog [%s]: %s\n", Utf8FromCp932(caption.bytes).c_str(),
                     line.c_str());
    }
    return buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::Yes : MessageBoxAnswer::Ok;
}

void HeadlessInput::SetScript(std::vector<InputAction> actions) {
    m_actions = std::move(actions);
    m_next = 0;
    m_joystick_count = 0;
    for (const InputAction& action : m_actions) {
        if (action.kind == InputAction::Kind::Joystick) {
            m_joystick_count = std::max(m_joystick_count, action.code + 1);
        }
    }
}

void HeadlessInput::BeforeFrame(uint64_t frame) {
    while (m_next < m_actions.size() && m_actions[m_next].frame <= frame) {
        Apply(m_actions[m_next++]);
    }
}

void HeadlessInput::Apply(const InputAction& action) {
    HostEvent event;
    event.window = action.window;
    switch (action.kind) {
    case InputAction::Kind::KeyDown:
    case InputAction::Kind::KeyUp: {
        const bool down = action.kind == InputAction::Kind::KeyDown;
        m_keys[static_cast<std::size_t>(action.code)] = down ? 0x80 : 0;
        const bool button = action.code <= 6 && action.code != 3;
        event.kind = button ? (down ? HostEventKind::ButtonDown : HostEventKind::ButtonUp)
                            : (down ? HostEventKind::KeyDown : HostEventKind::KeyUp);
        event.a = action.code;
        if (!button || action.code == 1 || action.code == 2 || action.code == 4) {
            m_presenter.QueueEvent(event);
        }
        break;
    }
    case InputAction::Kind::Mouse:
        m_cursor_x[static_cast<std::size_t>(action.window)] = action.x;
        m_cursor_y[static_cast<std::size_t>(action.window)] = action.y;
        event.kind = HostEventKind::MouseMoved;
        event.a = action.x;
        event.b = action.y;
        m_presenter.QueueEvent(event);
        break;
    case InputAction::Kind::Wheel:
        event.kind = HostEventKind::Wheel;
        event.a = action.x;
        m_presenter.QueueEvent(event);
        break;
    case InputAction::Kind::Drop:
        for (std::size_t i = 0; i < action.paths.size(); ++i) {
            event.kind = HostEventKind::FileDropped;
            event.text = action.paths[i];
            event.b = i == 0 ? 1 : 0;
            m_presenter.QueueEvent(event);
        }
        break;
    case InputAction::Kind::WindowEvent:
        event.kind = action.event;
        event.a = action.x;
        event.b = action.y;
        m_presenter.QueueEvent(event);
        break;
    case InputAction::Kind::Joystick: {
        JoystickState& state = m_joysticks[static_cast<std::size_t>(action.code)];
        state.x = static_cast<uint32_t>(action.x);
        state.y = static_cast<uint32_t>(action.y);
        state.buttons = action.buttons;
        break;
    }
    }
}

void HeadlessInput::ReadKeyboard(uint8_t (&keys)[256]) {
    std::copy(m_keys.begin(), m_keys.end(), keys);
}

void HeadlessInput::ResetKeyboard() {
    m_keys.fill(0);
}

bool HeadlessInput::CursorPosition(int32_t slot, int32_t& x, int32_t& y) {
    if (!m_presenter.GameWindowExists(slot)) {
        return false;
    }
    x = m_cursor_x[static_cast<std::size_t>(slot)];
    y = m_cursor_y[static_cast<std::size_t>(slot)];
    return true;
}

bool HeadlessInput::ReadJoystick(int32_t index, JoystickState& state) {
    if (index < 0 || index >= m_joystick_count) {
        return false;
    }
    state = m_joysticks[static_cast<std::size_t>(index)];
    return true;
}

} // namespace vx::platform::headless
