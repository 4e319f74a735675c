// The headless backend.
#include "platform/headless/headless_platform.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/posix/quit_signals.h"

namespace vx::platform::headless {

namespace {

// Slots index the four-entry window array and HeadlessInput's four-entry cursor arrays. Each
// slot-taking method checks this first, so a negative or too-large slot becomes a no-op, a false,
// an error status or slot 0.
bool ValidSlot(int32_t slot) {
    return slot >= 0 && slot < 4;
}

// Control + Alt + 0, as the SDL backend reads it.
bool IsWindowSizeResetShortcut(int32_t key, const std::array<uint8_t, 256>& keys) {
    // A code counts as held when its high bit 0x80 is set, which is the value Apply writes on
    // key-down. The table is 256 wide, so codes must lie in 0 to 255.
    auto down = [&](int32_t code) { return (keys[static_cast<std::size_t>(code)] & 0x80) != 0; };
    // The shortcut needs the character '0' plus at least one held code from each of the two
    // groups. Apply calls this after writing the key-down to the table, so the '0' itself is
    // already recorded.
    return key == '0' && (down(17) || down(162) || down(163)) &&
           (down(18) || down(164) || down(165));
}

} // namespace

// Negative sizes are rejected, but a zero width or height is accepted.
Status HeadlessPresenter::CreateGameWindow(const WindowSpec& spec) {
    if (!ValidSlot(spec.slot) || spec.client_width < 0 || spec.client_height < 0) {
        return Status::IoFailure;
    }
    HeadlessWindow& window = m_windows[static_cast<std::size_t>(spec.slot)];
    // Creating into an occupied slot starts from a fresh record. This drops the earlier window's
    // counts, last picture, placement and full-screen state.
    window = HeadlessWindow{};
    window.exists = true;
    window.spec = spec;
    return Status::Ok;
}

// Showing a slot that has no window does nothing, so a show before CreateGameWindow is not
// remembered.
void HeadlessPresenter::ShowGameWindow(int32_t slot) {
    if (ValidSlot(slot) && m_windows[static_cast<std::size_t>(slot)].exists) {
        m_windows[static_cast<std::size_t>(slot)].shown = true;
    }
}

// Only the two flags are cleared. The last picture, counts and placement stay readable through
// Window until the slot is created again.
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

// raise_count is a single counter for all slots, and raising a missing window is not counted.
void HeadlessPresenter::RaiseGameWindow(int32_t slot) {
    if (GameWindowExists(slot)) {
        ++raise_count;
    }
}

void HeadlessPresenter::GameWindowClientSize(int32_t slot, int32_t& width, int32_t& height) const {
    // The outputs are zeroed first, so a missing window reports 0 x 0 rather than leaving the
    // caller's values untouched.
    width = 0;
    height = 0;
    if (GameWindowExists(slot)) {
        width = m_windows[static_cast<std::size_t>(slot)].spec.client_width;
        height = m_windows[static_cast<std::size_t>(slot)].spec.client_height;
    }
}

// The picture is copied into the window for tests to inspect. Presenting to a missing window is
// dropped without being counted.
void HeadlessPresenter::Present(int32_t slot, const PixelBuffer& picture) {
    if (GameWindowExists(slot)) {
        HeadlessWindow& window = m_windows[static_cast<std::size_t>(slot)];
        window.last_presented = picture;
        ++window.present_count;
    }
}

bool HeadlessPresenter::PollEvent(HostEvent& event) {
    // A pending quit signal comes before every queued event. It is reported as a fresh
    // QuitRequested event, and the queue is left as it was.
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
    // Queued events change the window only when the engine polls them. For Maximized or Restored,
    // ActOnEvent may push a Resized event to the front, so the very next poll returns that resize.
    ActOnEvent(event);
    return true;
}

// Returns a pointer into the fixed array, so it stays valid as long as the presenter does. It is
// null for invalid or destroyed slots.
HeadlessWindow* HeadlessPresenter::Existing(int32_t slot) {
    if (!GameWindowExists(slot)) {
        return nullptr;
    }
    return &m_windows[static_cast<std::size_t>(slot)];
}

void HeadlessPresenter::QueueResize(int32_t slot, int32_t width, int32_t height, bool front) {
    HostEvent resized;
    resized.kind = HostEventKind::Resized;
    resized.window = slot;
    resized.a = width;
    resized.b = height;
    // With front set, the resize goes ahead of everything already queued; ActOnEvent uses this to
    // answer the event just polled. Otherwise the resize waits behind earlier events.
    if (front) {
        m_events.push_front(std::move(resized));
    } else {
        m_events.push_back(std::move(resized));
    }
}

// Scripted events stand for what the user did to the window, so the window changes first,
// as it would on screen, and the engine hears of it after.
void HeadlessPresenter::ActOnEvent(const HostEvent& event) {
    HeadlessWindow* window = Existing(event.window);
    // An event for a slot with no window is still returned by PollEvent, but it changes nothing
    // here.
    if (window == nullptr) {
        return;
    }
    switch (event.kind) {
    case HostEventKind::Resized:
        window->spec.client_width = event.a;
        window->spec.client_height = event.b;
        break;
    case HostEventKind::Moved:
        window->left = event.a;
        window->top = event.b;
        break;
    case HostEventKind::Minimized:
        window->minimized = true;
        break;
    case HostEventKind::Maximized:
        // Maximize is ignored while the window is already maximized or full screen. That way
        // restore_width and restore_height keep the size from before the first of these.
        if (!window->maximized && !window->full_screen) {
            window->maximized = true;
            window->restore_width = window->spec.client_width;
            window->restore_height = window->spec.client_height;
            // MonitorOfWindow sees the position from before the maximize and returns 0 when no
            // monitor holds the centre. Since monitors is non-empty on this branch, the index is
            // in range.
            const MonitorInfo screen =
                monitors.empty()
                    ? MonitorInfo{0, 0, 1920, 1080}
                    : monitors[static_cast<std::size_t>(MonitorOfWindow(event.window))];
            window->left = screen.left;
            window->top = screen.top;
            window->spec.client_width = screen.width;
            window->spec.client_height = screen.height;
            // Example: a 640 x 480 window on the default monitor becomes 1920 x 1080 at 0,0, and
            // the engine's next poll yields Resized with 1920 and 1080.
            QueueResize(event.window, screen.width, screen.height, true);
        }
        break;
    case HostEventKind::Restored:
        // Restore always clears minimized. A size is restored and a resize queued only for a
        // maximized window, so restoring from a plain minimize queues nothing and full screen is
        // not left.
        window->minimized = false;
        if (window->maximized) {
            window->maximized = false;
            window->spec.client_width = window->restore_width;
            window->spec.client_height = window->restore_height;
            QueueResize(event.window, window->restore_width, window->restore_height, true);
        }
        break;
    default:
        break;
    }
}

void HeadlessPresenter::SetPictureRect(int32_t slot, const PictureRect& rect) {
    if (HeadlessWindow* window = Existing(slot)) {
        window->picture_rect = rect;
    }
}

bool HeadlessPresenter::GetPlacement(int32_t slot, WindowPlacement& placement) const {
    if (!GameWindowExists(slot)) {
        return false;
    }
    const HeadlessWindow& window = m_windows[static_cast<std::size_t>(slot)];
    placement = WindowPlacement{};
    placement.left = window.left;
    placement.top = window.top;
    placement.client_width = window.spec.client_width;
    placement.client_height = window.spec.client_height;
    placement.minimized = window.minimized;
    placement.maximized = window.maximized;
    return true;
}

void HeadlessPresenter::SetClientSize(int32_t slot, int32_t width, int32_t height) {
    HeadlessWindow* window = Existing(slot);
    // Zero or negative sizes are ignored. The size changes at once, and the Resized event joins
    // the back of the queue, after any events already waiting.
    if (window == nullptr || width <= 0 || height <= 0) {
        return;
    }
    window->spec.client_width = width;
    window->spec.client_height = height;
    QueueResize(slot, width, height, false);
}

void HeadlessPresenter::SetPosition(int32_t slot, int32_t left, int32_t top) {
    if (HeadlessWindow* window = Existing(slot)) {
        window->left = left;
        window->top = top;
    }
}

void HeadlessPresenter::SetSizeLimits(int32_t slot, int32_t min_width, int32_t min_height,
                                      int32_t max_width, int32_t max_height) {
    if (HeadlessWindow* window = Existing(slot)) {
        window->min_width = min_width;
        window->min_height = min_height;
        window->max_width = max_width;
        window->max_height = max_height;
    }
}

void HeadlessPresenter::SetResizable(int32_t slot, bool resizable) {
    if (HeadlessWindow* window = Existing(slot)) {
        window->spec.resizable = resizable;
    }
}

void HeadlessPresenter::SetTitle(int32_t slot, const std::string& title_utf8) {
    if (HeadlessWindow* window = Existing(slot)) {
        window->spec.title_utf8 = title_utf8;
    }
}

void HeadlessPresenter::HideGameWindow(int32_t slot) {
    if (HeadlessWindow* window = Existing(slot)) {
        window->shown = false;
    }
}

void HeadlessPresenter::MinimizeGameWindow(int32_t slot) {
    // Unlike the setters, these three change nothing now. They queue the event, and ActOnEvent
    // applies it when the engine polls, just as for a user action.
    if (Existing(slot) != nullptr) {
        QueueEvent(HostEvent{HostEventKind::Minimized, slot, 0, 0, {}});
    }
}

void HeadlessPresenter::MaximizeGameWindow(int32_t slot) {
    if (Existing(slot) != nullptr) {
        QueueEvent(HostEvent{HostEventKind::Maximized, slot, 0, 0, {}});
    }
}

void HeadlessPresenter::RestoreGameWindow(int32_t slot) {
    if (Existing(slot) != nullptr) {
        QueueEvent(HostEvent{HostEventKind::Restored, slot, 0, 0, {}});
    }
}

void HeadlessPresenter::SetOrder(int32_t slot, WindowOrder order) {
    if (HeadlessWindow* window = Existing(slot)) {
        window->order = order;
    }
}

void HeadlessPresenter::Flash(int32_t slot, int32_t count, int32_t) {
    if (HeadlessWindow* window = Existing(slot)) {
        // Only the count is recorded and the interval is ignored. The count is added as given, so
        // a negative count lowers the total.
        window->flash_count += count;
    }
}

Status HeadlessPresenter::SetShape(int32_t slot, const std::vector<ShapeRun>& runs, int32_t,
                                   int32_t) {
    HeadlessWindow* window = Existing(slot);
    // The missing-window check comes before refuse_shapes, so an absent window reports NotFound
    // even while shapes are refused. The runs are copied, and the width and height arguments are
    // unused.
    if (window == nullptr) {
        return Status::NotFound;
    }
    if (refuse_shapes) {
        return Status::Unsupported;
    }
    window->shape = runs;
    return Status::Ok;
}

void HeadlessPresenter::BeginDrag(int32_t slot) {
    if (HeadlessWindow* window = Existing(slot)) {
        ++window->drag_count;
    }
}

int32_t HeadlessPresenter::MonitorOfWindow(int32_t slot) {
    const HeadlessWindow* window = Existing(slot);
    if (window == nullptr) {
        return 0;
    }
    // Uses the client centre and picks the first monitor containing it, with right and bottom
    // edges exclusive. Example: left 1800 with width 400 gives x = 2000, which is outside a
    // 1920-wide monitor at 0.
    const int32_t x = window->left + window->spec.client_width / 2;
    const int32_t y = window->top + window->spec.client_height / 2;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const MonitorInfo& m = monitors[i];
        if (x >= m.left && x < m.left + m.width && y >= m.top && y < m.top + m.height) {
            return static_cast<int32_t>(i);
        }
    }
    return 0;
}

std::vector<DisplayMode> HeadlessPresenter::DisplayModes(int32_t monitor) {
    // Only monitor 0 has modes. Any other index gets an empty list, even one naming a configured
    // extra monitor.
    return monitor == 0 ? modes : std::vector<DisplayMode>{};
}

Status HeadlessPresenter::EnterFullScreen(int32_t slot, const FullScreenRequest& request) {
    HeadlessWindow* window = Existing(slot);
    if (window == nullptr) {
        return Status::NotFound;
    }
    // The refusal is checked before any state changes, so a refused mode change leaves the window
    // untouched.
    if (request.change_mode && refuse_mode_change) {
        return Status::IoFailure;
    }
    // The windowed size is saved only on the first entry, so a second EnterFullScreen keeps it.
    // Entering from maximized saves the maximized size, because maximized is then cleared without
    // restoring.
    if (!window->full_screen) {
        window->restore_width = window->spec.client_width;
        window->restore_height = window->spec.client_height;
    }
    window->full_screen = true;
    window->maximized = false;
    window->full_screen_request = request;
    MonitorInfo screen{0, 0, 1920, 1080};
    // A negative or out-of-range monitor falls back to a 1920 x 1080 screen at 0,0 instead of
    // failing.
    if (request.monitor >= 0 && static_cast<std::size_t>(request.monitor) < monitors.size()) {
        screen = monitors[static_cast<std::size_t>(request.monitor)];
    }
    window->left = screen.left;
    window->top = screen.top;
    // With change_mode set, the client takes the requested mode size, such as 800 x 600, at the
    // monitor's corner. Without it, the client takes the monitor's full size.
    const int32_t width = request.change_mode ? request.mode.width : screen.width;
    const int32_t height = request.change_mode ? request.mode.height : screen.height;
    window->spec.client_width = width;
    window->spec.client_height = height;
    QueueResize(slot, width, height, false);
    return Status::Ok;
}

Status HeadlessPresenter::LeaveFullScreen(int32_t slot) {
    HeadlessWindow* window = Existing(slot);
    if (window == nullptr) {
        return Status::NotFound;
    }
    // Leaving while not in full screen queues nothing.
    if (window->full_screen) {
        window->full_screen = false;
        window->spec.client_width = window->restore_width;
        window->spec.client_height = window->restore_height;
        QueueResize(slot, window->restore_width, window->restore_height, false);
    }
    // refuse_mode_restore reports IoFailure even though the size was restored and the resize
    // queued.
    return refuse_mode_restore ? Status::IoFailure : Status::Ok;
}

const HeadlessWindow& HeadlessPresenter::Window(int32_t slot) const {
    // An invalid slot reads slot 0 instead of failing, so tests always get a reference back.
    return m_windows[static_cast<std::size_t>(ValidSlot(slot) ? slot : 0)];
}

DisplayInfo HeadlessDesktop::QueryDisplay() {
    DisplayInfo info;
    info.width = 1920;
    info.height = 1080;
    info.bits_per_pixel = 32;
    info.refresh_hz = 60;
    // The work area is the same as the full screen.
    info.work_width = 1920;
    info.work_height = 1080;
    return info;
}

MessageBoxAnswer HeadlessDesktop::ShowMessageBox(const SjisText& text, const SjisText& caption,
                                                 MessageBoxButtons buttons) {
    ++message_box_count;
    // Every message is recorded, even when quiet is set.
    message_texts.push_back(Utf8FromCp932(text.bytes));
    if (!quiet) {
        std::string line = Utf8FromCp932(text.bytes);
        for (char& c : line) {
            // Line breaks become spaces so each dialog stays on a single stderr line.
            c = c == '\n' || c == '\r' ? ' ' : c;
        }
        std::fprintf(stderr, "dialog [%s]: %s\n", Utf8FromCp932(caption.bytes).c_str(),
                     line.c_str());
    }
    // The answer is fixed: Yes for YesNo boxes and Ok for every other button set.
    return buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::Yes : MessageBoxAnswer::Ok;
}

void HeadlessInput::SetScript(std::vector<InputAction> actions) {
    // Replaces any earlier script and restarts at its first action.
    m_actions = std::move(actions);
    m_next = 0;
    m_joystick_count = 0;
    for (const InputAction& action : m_actions) {
        if (action.kind == InputAction::Kind::Joystick) {
            // The joystick count is one more than the highest code used. For example, codes 0 and
            // 2 give 3, so joystick 1 reads as present with its default state.
            m_joystick_count = std::max(m_joystick_count, action.code + 1);
        }
    }
}

void HeadlessMenuHost::QueueChoice(MenuChoice choice) {
    if (choice.kind == MenuChoice::Kind::Path) {
        // Only Path choices are converted, from UTF-8 to the desktop's code page, when they are
        // queued. Other kinds are kept as given.
        choice.path = m_desktop.Cp932FromUtf8(choice.path);
    }
    m_choices.push_back(std::move(choice));
}

bool HeadlessMenuHost::TakeMenuChoice(MenuChoice& choice) {
    if (m_choices.empty()) {
        return false;
    }
    // Choices are handed out first in, first out.
    choice = std::move(m_choices.front());
    m_choices.pop_front();
    return true;
}

void HeadlessMenuHost::ShowTrayIcon(const TrayIconSpec& spec) {
    // Every call counts, so updating an icon that is already shown also raises tray_shows.
    tray = spec;
    tray_shown = true;
    ++tray_shows;
}

void HeadlessMenuHost::RemoveTrayIcon() {
    // Removal is counted even when no icon was shown.
    tray_shown = false;
    ++tray_removals;
}

bool HeadlessMenuHost::TakeTrayEvent(TrayEvent& event) {
    if (m_tray_events.empty()) {
        return false;
    }
    event = m_tray_events.front();
    m_tray_events.pop_front();
    return true;
}

void HeadlessInput::BeforeFrame(uint64_t frame) {
    // The previous frame's dialog answers are discarded, so an answer can be used only in the
    // frame it was scheduled for.
    m_dialog_answers.clear();
    // Applies actions in script order while their frame is due. The loop stops at the first action
    // not yet due, so an earlier-frame action placed after it waits.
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
        // A key-up writes 0 to the table.
        m_keys[static_cast<std::size_t>(action.code)] = down ? 0x80 : 0;
        // Codes 0 to 6, except 3, become button events. Of these, only 1, 2 and 4 are queued, so
        // 0, 5 and 6 only change the table that ReadKeyboard reports.
        const bool button = action.code <= 6 && action.code != 3;
        event.kind = button ? (down ? HostEventKind::ButtonDown : HostEventKind::ButtonUp)
                            : (down ? HostEventKind::KeyDown : HostEventKind::KeyUp);
        event.a = action.code;
        if (!button || action.code == 1 || action.code == 2 || action.code == 4) {
            m_presenter.QueueEvent(event);
        }
        // This runs after the key event is queued, so the window command follows that key event in
        // the queue.
        if (down && IsWindowSizeResetShortcut(action.code, m_keys)) {
            m_presenter.QueueEvent(HostEvent{
                HostEventKind::WindowCommand, action.window, kWindowSizeResetCommand, 0, {}});
        }
        break;
    }
    case InputAction::Kind::Mouse:
        // The cursor is moved before the event is queued, so CursorPosition already reports the
        // new point when the engine reads the event.
        WarpCursor(action.window, action.x, action.y);
        event.kind = HostEventKind::MouseMoved;
        event.a = action.x;
        event.b = action.y;
        m_presenter.QueueEvent(event);
        break;
    case InputAction::Kind::Menu:
        m_menus.QueueChoice(action.menu);
        break;
    case InputAction::Kind::Tray:
        m_menus.QueueTrayEvent(action.tray);
        break;
    case InputAction::Kind::Wheel:
        event.kind = HostEventKind::Wheel;
        event.a = action.x;
        m_presenter.QueueEvent(event);
        break;
    case InputAction::Kind::Drop:
        // Each path gets its own FileDropped event, and b is 1 only on the first. Three paths
        // queue b values of 1, 0 and 0, and an empty list queues nothing.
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
    case InputAction::Kind::DialogButton:
    case InputAction::Kind::DialogText:
        // Dialog answers are held for TakeDialogButton and TakeDialogText instead of being queued,
        // and they last until the next BeforeFrame.
        m_dialog_answers.push_back(action);
        break;
    case InputAction::Kind::Joystick: {
        // The code indexes the 16-entry joystick array. A negative x or y in the script wraps when
        // stored as unsigned.
        JoystickState& state = m_joysticks[static_cast<std::size_t>(action.code)];
        state.x = static_cast<uint32_t>(action.x);
        state.y = static_cast<uint32_t>(action.y);
        state.buttons = action.buttons;
        break;
    }
    }
}

void HeadlessInput::ReadKeyboard(uint8_t (&keys)[256]) {
    // The caller gets a copy of the table, so later actions do not change the caller's array.
    std::copy(m_keys.begin(), m_keys.end(), keys);
}

void HeadlessInput::ResetKeyboard() {
    m_keys.fill(0);
}

bool HeadlessInput::CursorPosition(int32_t slot, int32_t& x, int32_t& y) {
    // Positions are kept per slot and survive destruction, but they are reported only while the
    // window exists.
    if (!m_presenter.GameWindowExists(slot)) {
        return false;
    }
    x = m_cursor_x[static_cast<std::size_t>(slot)];
    y = m_cursor_y[static_cast<std::size_t>(slot)];
    return true;
}

bool HeadlessInput::ScreenCursorPosition(int32_t& x, int32_t& y) {
    // Always succeeds, giving 0,0 until the first mouse action or warp.
    x = m_screen_x;
    y = m_screen_y;
    return true;
}

bool HeadlessInput::ReadJoystick(int32_t index, JoystickState& state) {
    if (index < 0 || index >= m_joystick_count) {
        return false;
    }
    state = m_joysticks[static_cast<std::size_t>(index)];
    return true;
}

void HeadlessInput::WarpCursor(int32_t slot, int32_t x, int32_t y) {
    // Out-of-range slots are ignored, which leaves both the per-window and the screen positions
    // unchanged.
    if (slot < 0 || slot >= static_cast<int32_t>(m_cursor_x.size())) {
        return;
    }
    m_cursor_x[static_cast<std::size_t>(slot)] = x;
    m_cursor_y[static_cast<std::size_t>(slot)] = y;
    m_screen_x = x;
    m_screen_y = y;
    // Headless windows have no frame: the client area starts at the outer corner.
    if (WindowPlacement placement; m_presenter.GetPlacement(slot, placement)) {
        m_screen_x += placement.left;
        m_screen_y += placement.top;
    }
}

bool HeadlessInput::TakeDialogButton(int32_t& button) {
    // Takes the earliest unused button answer and removes it. Text answers ahead of it are skipped
    // and stay available.
    for (auto it = m_dialog_answers.begin(); it != m_dialog_answers.end(); ++it) {
        if (it->kind == InputAction::Kind::DialogButton) {
            button = it->code;
            m_dialog_answers.erase(it);
            return true;
        }
    }
    return false;
}

bool HeadlessInput::TakeDialogText(std::string& text) {
    for (auto it = m_dialog_answers.begin(); it != m_dialog_answers.end(); ++it) {
        if (it->kind == InputAction::Kind::DialogText) {
            // A text answer with no paths yields an empty string.
            text = it->paths.empty() ? std::string() : it->paths.front();
            m_dialog_answers.erase(it);
            return true;
        }
    }
    return false;
}

ErrorDialogChoice HeadlessDesktop::ShowErrorDialog(const ErrorDialogSpec& spec) {
    // The spec is copied for tests and the preset answer is returned. Nothing is printed.
    ++error_dialog_count;
    last_error_dialog = spec;
    return error_dialog_answer;
}

Status HeadlessDesktop::OpenInEditor(const std::string& path, int32_t line) {
    // Only records the request and always reports Ok.
    editor_path = path;
    editor_line = line;
    return Status::Ok;
}

} // namespace vx::platform::headless
