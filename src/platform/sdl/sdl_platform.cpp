// The SDL backend.
#include "platform/sdl/sdl_platform.h"

#include <cstring>

#include <SDL.h>

#include "platform/posix/quit_signals.h"
#include "platform/sdl/sdl_keys.h"

namespace vx::platform::sdl {

namespace {

bool ValidSlot(int32_t slot) {
    return slot >= 0 && slot < 4;
}

int32_t ButtonCode(uint8_t sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 4;
    default:
        return 0;
    }
}

} // namespace

uint32_t SdlClock::NowMs() {
    return SDL_GetTicks();
}

void SdlClock::SleepMs(uint32_t ms) {
    SDL_Delay(ms);
}

SdlPresenter::~SdlPresenter() {
    for (int32_t slot = 0; slot < 4; ++slot) {
        DestroyGameWindow(slot);
    }
}

Status SdlPresenter::CreateGameWindow(const WindowSpec& spec) {
    if (!ValidSlot(spec.slot) || spec.client_width <= 0 || spec.client_height <= 0) {
        return Status::IoFailure;
    }
    DestroyGameWindow(spec.slot);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (spec.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (!spec.framed) {
        flags |= SDL_WINDOW_BORDERLESS | (spec.slot == 0 ? SDL_WINDOW_SKIP_TASKBAR : 0);
    }
    if (spec.always_on_top) {
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    }
    Slot& slot = m_slots[static_cast<std::size_t>(spec.slot)];
    slot.window =
        SDL_CreateWindow(spec.title_utf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         spec.client_width, spec.client_height, flags);
    if (slot.window == nullptr) {
        return Status::IoFailure;
    }
    slot.renderer = SDL_CreateRenderer(slot.window, -1, 0);
    if (slot.renderer == nullptr) {
        slot.renderer = SDL_CreateRenderer(slot.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (slot.renderer == nullptr) {
        DestroyGameWindow(spec.slot);
        return Status::IoFailure;
    }
    return Status::Ok;
}

void SdlPresenter::ShowGameWindow(int32_t slot) {
    if (!ValidSlot(slot)) {
        return;
    }
    std::lock_guard guard(m_lock);
    m_slots[static_cast<std::size_t>(slot)].show_pending = true;
}

void SdlPresenter::DestroyGameWindow(int32_t slot) {
    if (!ValidSlot(slot)) {
        return;
    }
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    if (s.texture != nullptr) {
        SDL_DestroyTexture(s.texture);
    }
    if (s.renderer != nullptr) {
        SDL_DestroyRenderer(s.renderer);
    }
    if (s.window != nullptr) {
        SDL_DestroyWindow(s.window);
    }
    std::lock_guard guard(m_lock);
    s = Slot{};
}

bool SdlPresenter::GameWindowExists(int32_t slot) const {
    return ValidSlot(slot) && m_slots[static_cast<std::size_t>(slot)].window != nullptr;
}

bool SdlPresenter::GameWindowShown(int32_t slot) const {
    std::lock_guard guard(m_lock);
    return ValidSlot(slot) && m_slots[static_cast<std::size_t>(slot)].shown;
}

void SdlPresenter::RaiseGameWindow(int32_t slot) {
    if (!GameWindowExists(slot)) {
        return;
    }
    SDL_Window* window = m_slots[static_cast<std::size_t>(slot)].window;
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) {
        SDL_RestoreWindow(window);
    }
    SDL_RaiseWindow(window);
}

void SdlPresenter::GameWindowClientSize(int32_t slot, int32_t& width, int32_t& height) const {
    width = 0;
    height = 0;
    if (GameWindowExists(slot)) {
        SDL_GetWindowSize(m_slots[static_cast<std::size_t>(slot)].window, &width, &height);
    }
}

void SdlPresenter::Present(int32_t slot, const PixelBuffer& picture) {
    if (!ValidSlot(slot)) {
        return;
    }
    std::lock_guard guard(m_lock);
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    s.staged.width = picture.width;
    s.staged.height = picture.height;
    s.staged.bytes.assign(picture.bytes.begin(), picture.bytes.end());
    s.picture_pending = true;
}

void SdlPresenter::Draw(Slot& slot, const PixelBuffer& picture) {
    if (slot.renderer == nullptr || picture.width <= 0 || picture.height <= 0) {
        return;
    }
    if (slot.texture == nullptr || slot.texture_width != picture.width ||
        slot.texture_height != picture.height) {
        if (slot.texture != nullptr) {
            SDL_DestroyTexture(slot.texture);
        }
        // Blue, green, red, then an ignored byte: the window shows the picture opaque.
        slot.texture =
            SDL_CreateTexture(slot.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                              picture.width, picture.height);
        slot.texture_width = picture.width;
        slot.texture_height = picture.height;
    }
    if (slot.texture == nullptr) {
        return;
    }
    SDL_UpdateTexture(slot.texture, nullptr, picture.bytes.data(), picture.width * 4);
    SDL_SetRenderDrawColor(slot.renderer, 0, 0, 0, 255);
    SDL_RenderClear(slot.renderer);
    SDL_RenderCopy(slot.renderer, slot.texture, nullptr, nullptr);
    SDL_RenderPresent(slot.renderer);
}

void SdlPresenter::CarryOutStaged() {
    for (Slot& slot : m_slots) {
        bool show = false;
        PixelBuffer picture;
        {
            std::lock_guard guard(m_lock);
            show = slot.show_pending && slot.window != nullptr;
            slot.show_pending = false;
            if (slot.picture_pending) {
                std::swap(picture, slot.staged);
                slot.picture_pending = false;
            }
            slot.shown = slot.shown || show;
        }
        if (show) {
            SDL_ShowWindow(slot.window);
        }
        if (!picture.bytes.empty()) {
            Draw(slot, picture);
        }
    }
}

int32_t SdlPresenter::SlotOfWindowId(uint32_t id) const {
    for (int32_t slot = 0; slot < 4; ++slot) {
        SDL_Window* window = m_slots[static_cast<std::size_t>(slot)].window;
        if (window != nullptr && SDL_GetWindowID(window) == id) {
            return slot;
        }
    }
    return 0;
}

SDL_Window* SdlPresenter::MainWindow() const {
    return m_slots[0].window;
}

SDL_Window* SdlPresenter::WindowOf(int32_t slot) const {
    return ValidSlot(slot) ? m_slots[static_cast<std::size_t>(slot)].window : nullptr;
}

SdlInput::~SdlInput() {
    for (void* joystick : m_joysticks) {
        SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick));
    }
}

void SdlInput::ReadKeyboard(uint8_t (&keys)[256]) {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int scancode = 0; scancode < count; ++scancode) {
        const int32_t key = VirtualKeyOfScancode(scancode);
        if (key > 0 && state[scancode] != 0) {
            keys[key] = 0x80;
        }
    }
    // The generic shift, control and alt keys are down when either side is.
    const int32_t pairs[3][3] = {{16, 160, 161}, {17, 162, 163}, {18, 164, 165}};
    for (const auto& pair : pairs) {
        keys[pair[0]] |= static_cast<uint8_t>(keys[pair[1]] | keys[pair[2]]);
    }
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    const std::pair<Uint32, int32_t> mouse[] = {{SDL_BUTTON_LMASK, 1},
                                                {SDL_BUTTON_RMASK, 2},
                                                {SDL_BUTTON_MMASK, 4},
                                                {SDL_BUTTON_X1MASK, 5},
                                                {SDL_BUTTON_X2MASK, 6}};
    for (const auto& [mask, key] : mouse) {
        if ((buttons & mask) != 0) {
            keys[key] = 0x80;
        }
    }
}

void SdlInput::ResetKeyboard() {
    SDL_ResetKeyboard();
}

bool SdlInput::CursorPosition(int32_t slot, int32_t& x, int32_t& y) {
    SDL_Window* window = m_presenter.WindowOf(slot);
    if (window == nullptr) {
        return false;
    }
    int global_x = 0;
    int global_y = 0;
    SDL_GetGlobalMouseState(&global_x, &global_y);
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(window, &left, &top);
    x = global_x - left;
    y = global_y - top;
    return true;
}

int32_t SdlInput::JoystickCount() {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        return 0;
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count && i < 16; ++i) {
        m_joysticks.push_back(SDL_JoystickOpen(i));
    }
    return static_cast<int32_t>(m_joysticks.size());
}

bool SdlInput::ReadJoystick(int32_t index, JoystickState& state) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_joysticks.size() ||
        m_joysticks[static_cast<std::size_t>(index)] == nullptr) {
        return false;
    }
    auto* joystick = static_cast<SDL_Joystick*>(m_joysticks[static_cast<std::size_t>(index)]);
    if (SDL_JoystickGetAttached(joystick) != SDL_TRUE) {
        return false;
    }
    SDL_JoystickUpdate();
    // SDL axes run from -32768 to 32767 around 0; ours from 0 to 65535 around 32767.
    auto axis = [&](int number) {
        const int value = SDL_JoystickGetAxis(joystick, number) + 32767;
        return static_cast<uint32_t>(value < 0 ? 0 : value);
    };
    state.x = axis(0);
    state.y = axis(1);
    state.buttons = 0;
    const int buttons = SDL_JoystickNumButtons(joystick);
    for (int b = 0; b < buttons && b < 32; ++b) {
        if (SDL_JoystickGetButton(joystick, b) != 0) {
            state.buttons |= 1u << b;
        }
    }
    return true;
}

bool SdlPresenter::PollEvent(HostEvent& event) {
    CarryOutStaged();
    if (TakeQuitSignal()) {
        event = HostEvent{};
        event.kind = HostEventKind::QuitRequested;
        return true;
    }
    if (m_guard != nullptr && m_guard->TakeRaiseRequest()) {
        event = HostEvent{};
        event.kind = HostEventKind::RaiseRequested;
        return true;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        event = HostEvent{};
        switch (e.type) {
        case SDL_QUIT:
            event.kind = HostEventKind::QuitRequested;
            return true;
        case SDL_WINDOWEVENT:
            event.window = SlotOfWindowId(e.window.windowID);
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                event.kind = HostEventKind::CloseRequested;
                return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                event.kind = HostEventKind::Activated;
                return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                event.kind = HostEventKind::Deactivated;
                return true;
            case SDL_WINDOWEVENT_MINIMIZED:
                event.kind = HostEventKind::Minimized;
                return true;
            case SDL_WINDOWEVENT_MAXIMIZED:
                event.kind = HostEventKind::Maximized;
                return true;
            case SDL_WINDOWEVENT_RESTORED:
                event.kind = HostEventKind::Restored;
                return true;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                event.kind = HostEventKind::Resized;
                event.a = e.window.data1;
                event.b = e.window.data2;
                return true;
            default:
                break;
            }
            break;
        case SDL_MOUSEMOTION:
            event.kind = HostEventKind::MouseMoved;
            event.window = SlotOfWindowId(e.motion.windowID);
            event.a = e.motion.x;
            event.b = e.motion.y;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            event.kind =
                e.type == SDL_MOUSEBUTTONDOWN ? HostEventKind::ButtonDown : HostEventKind::ButtonUp;
            event.window = SlotOfWindowId(e.button.windowID);
            event.a = ButtonCode(e.button.button);
            if (event.a != 0) {
                return true;
            }
            break;
        case SDL_MOUSEWHEEL:
            event.kind = HostEventKind::Wheel;
            event.window = SlotOfWindowId(e.wheel.windowID);
            event.a = e.wheel.y * 120;
            return true;
        case SDL_DROPBEGIN:
            m_drop_starts = true;
            break;
        case SDL_DROPFILE:
            event.kind = HostEventKind::FileDropped;
            event.window = SlotOfWindowId(e.drop.windowID);
            event.b = m_drop_starts ? 1 : 0;
            m_drop_starts = false;
            if (e.drop.file != nullptr) {
                event.text = e.drop.file;
                SDL_free(e.drop.file);
            }
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            event.kind = e.type == SDL_KEYDOWN ? HostEventKind::KeyDown : HostEventKind::KeyUp;
            event.window = SlotOfWindowId(e.key.windowID);
            event.a = VirtualKeyOfScancode(e.key.keysym.scancode);
            if (event.a != 0) {
                return true;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

DisplayInfo SdlDesktop::QueryDisplay() {
    DisplayInfo info;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        info.width = mode.w;
        info.height = mode.h;
        info.bits_per_pixel = static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format));
        info.refresh_hz = mode.refresh_rate;
    } else {
        info.width = 1920;
        info.height = 1080;
    }
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        info.work_left = usable.x;
        info.work_top = usable.y;
        info.work_width = usable.w;
        info.work_height = usable.h;
    } else {
        info.work_width = info.width;
        info.work_height = info.height;
    }
    return info;
}

MessageBoxAnswer SdlDesktop::ShowMessageBox(const SjisText& text, const SjisText& caption,
                                            MessageBoxButtons buttons) {
    const std::string message = Utf8FromCp932(text.bytes);
    const std::string title = Utf8FromCp932(caption.bytes);
    SDL_MessageBoxButtonData choices[2];
    int count = 0;
    if (buttons == MessageBoxButtons::YesNo) {
        choices[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "はい"};
        choices[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "いいえ"};
        count = 2;
    } else {
        choices[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                          SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                      0, "OK"};
        count = 1;
    }
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.window = m_presenter.MainWindow();
    data.title = title.c_str();
    data.message = message.c_str();
    data.numbuttons = count;
    data.buttons = choices;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        std::fprintf(stderr, "dialog [%s]: %s (no dialog: %s)\n", title.c_str(), message.c_str(),
                     SDL_GetError());
        pressed = buttons == MessageBoxButtons::YesNo ? 1 : 0;
    }
    if (buttons == MessageBoxButtons::YesNo) {
        return pressed == 1 ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
    }
    return MessageBoxAnswer::Ok;
}

std::unique_ptr<SdlPlatform> SdlPlatform::Create(InstanceGuard* guard, std::string& error) {
    // The engine handles SIGINT and SIGTERM itself (platform/posix/quit_signals.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    return std::unique_ptr<SdlPlatform>(new SdlPlatform(guard));
}

SdlPlatform::~SdlPlatform() {
    for (int32_t slot = 0; slot < 4; ++slot) {
        presenter.DestroyGameWindow(slot);
    }
    SDL_Quit();
}

} // namespace vx::platform::sdl
