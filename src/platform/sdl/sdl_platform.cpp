// The SDL backend.
#include "platform/sdl/sdl_platform.h"

#include <chrono>
#include <cstring>

#include <SDL.h>

#include "platform/posix/quit_signals.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/window_shape.h"

namespace vx::platform::sdl {

namespace {

// The presenter has four window slots, 0 to 3; slot 0 is the main window.
bool ValidSlot(int32_t slot) {
    return slot >= 0 && slot < 4;
}

// Engine button codes are 1 for left, 2 for right and 4 for middle. Any other button gives 0, and
// PollEvent drops it.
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

// SDL_GetTicks counts milliseconds since SDL was initialised, in 32 bits.
uint32_t SdlClock::NowMs() {
    return SDL_GetTicks();
}

void SdlClock::SleepMs(uint32_t ms) {
    SDL_Delay(ms);
}

// Tears down every slot; DestroyGameWindow skips the parts a slot does not have.
SdlPresenter::~SdlPresenter() {
    for (int32_t slot = 0; slot < 4; ++slot) {
        DestroyGameWindow(slot);
    }
}

// Fails for a slot outside 0..3 or for a client size that is not positive.
Status SdlPresenter::CreateGameWindow(const WindowSpec& spec) {
    if (!ValidSlot(spec.slot) || spec.client_width <= 0 || spec.client_height <= 0) {
        return Status::IoFailure;
    }
    // A slot holds at most one window, so creating again replaces the previous window together
    // with its renderer and texture.
    DestroyGameWindow(spec.slot);
    // The window stays hidden until a ShowGameWindow request is carried out in CarryOutStaged.
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (spec.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (!spec.framed) {
        // A frameless main window is also kept off the taskbar; frameless windows in other slots
        // keep their taskbar entry.
        flags |= SDL_WINDOW_BORDERLESS | (spec.slot == 0 ? SDL_WINDOW_SKIP_TASKBAR : 0);
    }
    if (spec.always_on_top) {
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    }
    Slot& slot = m_slots[static_cast<std::size_t>(spec.slot)];
    // The main window can be handed to the GPU renderer, which needs an OpenGL window; where
    // OpenGL is missing it is an ordinary one.
    for (const Uint32 extra : {spec.slot == 0 ? Uint32{SDL_WINDOW_OPENGL} : Uint32{0}, Uint32{0}}) {
        // For slot 0 the first try asks for OpenGL and the second for a plain window; for the
        // other slots both tries are plain.
        slot.window = SDL_CreateWindow(spec.title_utf8.c_str(), SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, spec.client_width,
                                       spec.client_height, flags | extra);
        if (slot.window != nullptr) {
            break;
        }
    }
    if (slot.window == nullptr) {
        return Status::IoFailure;
    }
    // A window without any renderer cannot show pictures, so the slot is torn down again and the
    // call fails.
    if (!CreateSlotRenderer(slot)) {
        DestroyGameWindow(spec.slot);
        return Status::IoFailure;
    }
    return Status::Ok;
}

bool SdlPresenter::CreateSlotRenderer(Slot& slot) {
    // Flags 0 let SDL choose its preferred renderer; the software renderer is the fallback when
    // that fails.
    slot.renderer = SDL_CreateRenderer(slot.window, -1, 0);
    if (slot.renderer == nullptr) {
        slot.renderer = SDL_CreateRenderer(slot.window, -1, SDL_RENDERER_SOFTWARE);
    }
    return slot.renderer != nullptr;
}

// Runs on the main thread, where the window's SDL objects live. Without a renderer, Draw returns
// early for slot 0, and clearing picture_pending discards any picture staged for it. The presenter
// therefore stops drawing while the GPU renderer owns the window.
void SdlPresenter::HandMainWindowToGpu() {
    RunOnMain([this] {
        Slot& slot = m_slots[0];
        if (slot.texture != nullptr) {
            SDL_DestroyTexture(slot.texture);
        }
        if (slot.renderer != nullptr) {
            SDL_DestroyRenderer(slot.renderer);
        }
        // picture_pending is cleared under the lock because Present sets it from other threads and
        // CarryOutStaged reads it under the same lock.
        std::lock_guard guard(m_lock);
        slot.texture = nullptr;
        slot.renderer = nullptr;
        // With zero sizes and no texture, Draw creates a fresh texture once a renderer exists
        // again.
        slot.texture_width = slot.texture_height = 0;
        slot.picture_pending = false;
    });
}

void SdlPresenter::TakeMainWindowBack() {
    RunOnMain([this] {
        Slot& slot = m_slots[0];
        // Only a window without a renderer gets a new one, so a second call, or a call without a
        // hand-over, changes nothing.
        if (slot.window != nullptr && slot.renderer == nullptr) {
            CreateSlotRenderer(slot);
        }
    });
}

// Tells whether the main window was exposed or resized since the last call and clears the flag, so
// each such need is reported once.
bool SdlPresenter::TakeMainRepaint() {
    return m_main_repaint.exchange(false);
}

void SdlPresenter::ShowGameWindow(int32_t slot) {
    if (!ValidSlot(slot)) {
        return;
    }
    std::lock_guard guard(m_lock);
    // Only the request is recorded here; the window is shown by CarryOutStaged on the thread that
    // polls events.
    m_slots[static_cast<std::size_t>(slot)].show_pending = true;
}

void SdlPresenter::DestroyGameWindow(int32_t slot) {
    if (!ValidSlot(slot)) {
        return;
    }
    // Texture, renderer and window are destroyed in that order, because each one depends on the
    // next.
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
    // Resetting the whole slot also clears any staged picture, the drag state and the maximized
    // flag, so a later window in this slot starts fresh.
    s = Slot{};
}

bool SdlPresenter::GameWindowExists(int32_t slot) const {
    return ValidSlot(slot) && m_slots[static_cast<std::size_t>(slot)].window != nullptr;
}

bool SdlPresenter::GameWindowShown(int32_t slot) const {
    std::lock_guard guard(m_lock);
    // shown becomes true only once CarryOutStaged has actually shown the window, not when
    // ShowGameWindow is called.
    return ValidSlot(slot) && m_slots[static_cast<std::size_t>(slot)].shown;
}

void SdlPresenter::RaiseGameWindow(int32_t slot) {
    if (!GameWindowExists(slot)) {
        return;
    }
    SDL_Window* window = m_slots[static_cast<std::size_t>(slot)].window;
    // A minimized window is restored first, then raised.
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) {
        SDL_RestoreWindow(window);
    }
    SDL_RaiseWindow(window);
}

void SdlPresenter::GameWindowClientSize(int32_t slot, int32_t& width, int32_t& height) const {
    // Both stay 0 when the slot has no window.
    width = 0;
    height = 0;
    if (GameWindowExists(slot)) {
        SDL_GetWindowSize(m_slots[static_cast<std::size_t>(slot)].window, &width, &height);
    }
}

// Callable from any thread: the picture is copied into the slot's staging buffer and drawn at the
// next CarryOutStaged. A second Present before then replaces the first, so only the newest picture
// is drawn.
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
    // The streaming texture is recreated only when the picture size changes; pictures of the same
    // size reuse it.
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
    // The row pitch is four bytes per pixel times the width, matching the picture's 32-bit pixels.
    SDL_UpdateTexture(slot.texture, nullptr, picture.bytes.data(), picture.width * 4);
    // Client sizes are in window units; on a high-density screen the renderer has more
    // pixels than that. A picture drawn at a whole multiple of its size keeps hard pixel
    // edges; any other size is filtered.
    int window_width = 0;
    int window_height = 0;
    int output_width = 0;
    int output_height = 0;
    SDL_GetWindowSize(slot.window, &window_width, &window_height);
    SDL_GetRendererOutputSize(slot.renderer, &output_width, &output_height);
    // The placement is read under the lock because SetPictureRect may change it from another
    // thread.
    PictureRect place;
    {
        std::lock_guard guard(m_lock);
        place = slot.picture_rect;
    }
    // When no picture rectangle is set, or the window has zero size, the picture fills the
    // renderer's whole output.
    SDL_Rect target{0, 0, output_width, output_height};
    if (place.width > 0 && place.height > 0 && window_width > 0 && window_height > 0) {
        // Converts window units to output pixels. For example, a 640x480 window with 1280x960
        // output and place {10,0,620,480} gives the target {20,0,1240,960}. The products are taken
        // in 64 bits so that large sizes cannot overflow int.
        target.x = static_cast<int>(int64_t{place.x} * output_width / window_width);
        target.y = static_cast<int>(int64_t{place.y} * output_height / window_height);
        target.w = static_cast<int>(int64_t{place.width} * output_width / window_width);
        target.h = static_cast<int>(int64_t{place.height} * output_height / window_height);
    }
    // For a 320x240 picture in a 1240x960 target, 1240 % 320 = 280, so linear filtering is used.
    // In a 1280x960 target both remainders are 0, and nearest sampling keeps hard pixel edges.
    const bool whole_multiple = target.w % picture.width == 0 && target.h % picture.height == 0;
    SDL_SetTextureScaleMode(slot.texture,
                            whole_multiple ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    // Clearing to black first leaves black bars around a target smaller than the output.
    SDL_SetRenderDrawColor(slot.renderer, 0, 0, 0, 255);
    SDL_RenderClear(slot.renderer);
    SDL_RenderCopy(slot.renderer, slot.texture, nullptr, &target);
    SDL_RenderPresent(slot.renderer);
}

// Called from PollEvent, so work queued by other threads is done on the event thread here. The
// order is queued tasks, then window drags, then pending shows and staged pictures.
void SdlPresenter::CarryOutStaged() {
    std::deque<std::function<void()>> tasks;
    {
        // The queue is taken out under the lock and run without it, because each task wrapper made
        // by RunOnMain takes m_lock itself to mark that it is done.
        std::lock_guard guard(m_lock);
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks) {
        task();
    }
    if (!tasks.empty()) {
        // Wakes the threads waiting in RunOnMain; each one checks its own done flag.
        m_tasks_done.notify_all();
    }
    for (Slot& slot : m_slots) {
        FollowDrag(slot);
    }
    for (Slot& slot : m_slots) {
        bool show = false;
        PixelBuffer picture;
        {
            std::lock_guard guard(m_lock);
            show = slot.show_pending && slot.window != nullptr;
            slot.show_pending = false;
            if (slot.picture_pending) {
                // Swapping takes the picture out so that drawing happens without holding the lock;
                // an empty buffer is left in the slot.
                std::swap(picture, slot.staged);
                slot.picture_pending = false;
            }
            // shown latches: once true, it stays true until HideGameWindow or DestroyGameWindow
            // clears it.
            slot.shown = slot.shown || show;
        }
        // The window is shown before drawing, so a picture staged together with the show goes into
        // a visible window.
        if (show) {
            SDL_ShowWindow(slot.window);
        }
        if (!picture.bytes.empty()) {
            Draw(slot, picture);
        }
    }
}

// A window id held by no slot, such as the input dialog's, counts as slot 0.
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

// Closes every entry that JoystickCount opened.
SdlInput::~SdlInput() {
    for (void* joystick : m_joysticks) {
        SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick));
    }
}

// Marks each pressed key with 0x80 and leaves every other entry as it was, so the caller must pass
// an array that starts cleared. Mouse buttons share the array, at ButtonCode's codes plus 5 and 6
// for the two side buttons.
void SdlInput::ReadKeyboard(uint8_t (&keys)[256]) {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int scancode = 0; scancode < count; ++scancode) {
        // A scancode without a virtual key gives 0 and is skipped. Two scancodes with the same
        // code both set it, so either Return key sets 13.
        const int32_t key = VirtualKeyOfScancode(scancode);
        if (key > 0 && state[scancode] != 0) {
            keys[key] = 0x80;
        }
    }
    // The generic shift, control and alt keys are down when either side is.
    const int32_t pairs[3][3] = {{16, 160, 161}, {17, 162, 163}, {18, 164, 165}};
    for (const auto& pair : pairs) {
        // For example, holding left shift sets keys[160] to 0x80, and keys[16] becomes 0x80 as
        // well.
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

bool SdlInput::ScreenCursorPosition(int32_t& x, int32_t& y) {
    int global_x = 0;
    int global_y = 0;
    // Desktop coordinates, which are always available, so the answer is always true.
    SDL_GetGlobalMouseState(&global_x, &global_y);
    x = global_x;
    y = global_y;
    return true;
}

// Fails only when the slot has no window. For example, a cursor at (500,300) on the desktop with
// the client area at (400,200) gives (100,100). A cursor left of or above the window gives
// negative numbers.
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

// Opens at most 16 joysticks and keeps every result, even a null from a failed open, so each index
// keeps naming the same device. The count is the list's length.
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
    // A joystick that was unplugged answers false instead of old values.
    if (SDL_JoystickGetAttached(joystick) != SDL_TRUE) {
        return false;
    }
    // Refreshes SDL's joystick state before it is read.
    SDL_JoystickUpdate();
    // SDL axes run from -32768 to 32767 around 0; ours from 0 to 65535 around 32767.
    auto axis = [&](int number) {
        // For example, -32768 becomes -1 and is clamped to 0, 0 becomes 32767, and 32767 becomes
        // 65534.
        const int value = SDL_JoystickGetAxis(joystick, number) + 32767;
        return static_cast<uint32_t>(value < 0 ? 0 : value);
    };
    state.x = axis(0);
    state.y = axis(1);
    state.buttons = 0;
    const int buttons = SDL_JoystickNumButtons(joystick);
    // Bit b is set for button b; buttons beyond 32 do not fit and are not read.
    for (int b = 0; b < buttons && b < 32; ++b) {
        if (SDL_JoystickGetButton(joystick, b) != 0) {
            state.buttons |= 1u << b;
        }
    }
    return true;
}

// Answers at most one event per call. The sources are checked in this order: staged work, a quit
// signal, events split off an earlier SDL event, a raise request from the guard, and then SDL's
// queue. SDL events that translate into nothing are skipped until one does or the queue runs dry.
bool SdlPresenter::PollEvent(HostEvent& event) {
    CarryOutStaged();
    if (TakeQuitSignal()) {
        event = HostEvent{};
        event.kind = HostEventKind::QuitRequested;
        return true;
    }
    // m_pending holds the second halves of split events, such as a Resized behind its Maximized or
    // a size-reset command behind its key, so they come out before anything newer.
    if (!m_pending.empty()) {
        event = std::move(m_pending.front());
        m_pending.pop_front();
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
            if (TranslateWindowEvent(&e, event)) {
                return true;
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
            // One wheel notch counts as 120 units; scrolling toward the user gives negative
            // values.
            event.a = e.wheel.y * 120;
            return true;
        // Marks the start of a drop, so the first file of it gets b = 1 and the files after it get
        // b = 0.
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
                // SDL hands the path string over; it is copied into the event and then freed.
                SDL_free(e.drop.file);
            }
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            event.kind = e.type == SDL_KEYDOWN ? HostEventKind::KeyDown : HostEventKind::KeyUp;
            event.window = SlotOfWindowId(e.key.windowID);
            event.a = VirtualKeyOfScancode(e.key.keysym.scancode);
            // Ctrl+Alt+0, when it is not a key repeat, also queues a window command that resets
            // the window size; it is delivered after this key event.
            if (e.type == SDL_KEYDOWN && e.key.repeat == 0 &&
                e.key.keysym.scancode == SDL_SCANCODE_0 && (e.key.keysym.mod & KMOD_CTRL) != 0 &&
                (e.key.keysym.mod & KMOD_ALT) != 0) {
                m_pending.push_back(HostEvent{
                    HostEventKind::WindowCommand, event.window, kWindowSizeResetCommand, 0, {}});
            }
            if (event.a != 0) {
                return true;
            }
            // A key with no virtual code is not reported, but a command it queued still goes out
            // now.
            if (!m_pending.empty()) {
                event = std::move(m_pending.front());
                m_pending.pop_front();
                return true;
            }
            break;
        default:
            break;
        }
    }
    // False when SDL's queue ran dry without any event to report.
    return false;
}

// One SDL window event as host events. A window that the window system maximized reports its
// new size first on some systems; the engine hears "maximized" before that size.
bool SdlPresenter::TranslateWindowEvent(const void* sdl_event, HostEvent& event) {
    const SDL_WindowEvent& w = static_cast<const SDL_Event*>(sdl_event)->window;
    // Unknown window ids map to slot 0, so the slot index below is always valid.
    event.window = SlotOfWindowId(w.windowID);
    Slot& slot = m_slots[static_cast<std::size_t>(event.window)];
    switch (w.event) {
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
        // SIZE_CHANGED may already have reported this maximize; the flag keeps a second Maximized
        // from going out.
        if (slot.maximized_reported) {
            return false;
        }
        slot.maximized_reported = true;
        event.kind = HostEventKind::Maximized;
        return true;
    case SDL_WINDOWEVENT_RESTORED:
        // Cleared so that the next maximize is reported again.
        slot.maximized_reported = false;
        event.kind = HostEventKind::Restored;
        return true;
    case SDL_WINDOWEVENT_EXPOSED:
        // Only the main window's exposure is recorded, for TakeMainRepaint; no host event comes of
        // it.
        if (event.window == 0) {
            m_main_repaint = true;
        }
        return false;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (event.window == 0) {
            m_main_repaint = true;
        }
        event.kind = HostEventKind::Resized;
        event.a = w.data1;
        event.b = w.data2;
        // Suppose the window system maximizes the window and SDL sends SIZE_CHANGED first. The
        // Resized event waits in m_pending and Maximized is returned now, so the engine hears
        // Maximized and gets the new size on the next call; the later MAXIMIZED event is then
        // skipped.
        if (slot.window != nullptr && !slot.maximized_reported &&
            (SDL_GetWindowFlags(slot.window) & SDL_WINDOW_MAXIMIZED) != 0) {
            slot.maximized_reported = true;
            m_pending.push_back(event);
            event = HostEvent{HostEventKind::Maximized, event.window, 0, 0, {}};
        }
        return true;
    case SDL_WINDOWEVENT_MOVED: {
        int top = 0;
        int left = 0;
        if (slot.window != nullptr) {
            // SDL reports where the client area sits, so the top and left border sizes are
            // subtracted to give the frame's top-left corner. If the sizes cannot be read they
            // stay 0, and the client position is reported.
            SDL_GetWindowBordersSize(slot.window, &top, &left, nullptr, nullptr);
        }
        event.kind = HostEventKind::Moved;
        event.a = w.data1 - left;
        event.b = w.data2 - top;
        return true;
    }
    default:
        return false;
    }
}

SDL_Window* SdlPresenter::Window(int32_t slot) const {
    return ValidSlot(slot) ? m_slots[static_cast<std::size_t>(slot)].window : nullptr;
}

// Runs the task at once when called on the main thread. From any other thread, the task is queued
// for CarryOutStaged and the caller waits at most 500 ms; after that the call returns even if the
// task runs later. Callers that read a result therefore keep it in a shared pointer.
void SdlPresenter::RunOnMain(std::function<void()> task) {
    if (std::this_thread::get_id() == m_main_thread) {
        task();
        return;
    }
    // The flag is shared so that the wrapper can still set it after a caller that stopped waiting
    // has returned.
    auto done = std::make_shared<bool>(false);
    std::unique_lock guard(m_lock);
    m_tasks.emplace_back([task = std::move(task), done, this] {
        task();
        // done is set under m_lock, the mutex under which the waiting caller checks it, so the
        // wake-up from CarryOutStaged cannot be missed.
        std::lock_guard inner(m_lock);
        *done = true;
    });
    // wait_for releases m_lock while it waits, which lets CarryOutStaged take the queue.
    m_tasks_done.wait_for(guard, std::chrono::milliseconds(500), [&] { return *done; });
}

void SdlPresenter::SetPictureRect(int32_t slot, const PictureRect& rect) {
    if (ValidSlot(slot)) {
        std::lock_guard guard(m_lock);
        // Taken under the lock because Draw reads it on the main thread.
        m_slots[static_cast<std::size_t>(slot)].picture_rect = rect;
    }
}

// Reports the outer frame. For example, a client area at (108,131) with a left border of 8 and a
// top border of 31 gives left 100 and top 100; frame_width is the left and right borders added
// together.
bool SdlPresenter::GetPlacement(int32_t slot, WindowPlacement& placement) const {
    SDL_Window* window = Window(slot);
    if (window == nullptr) {
        return false;
    }
    placement = WindowPlacement{};
    int x = 0;
    int y = 0;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    SDL_GetWindowPosition(window, &x, &y);
    // When SDL cannot give the border sizes they count as 0, and the frame equals the client area.
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
        top = left = bottom = right = 0;
    }
    SDL_GetWindowSize(window, &placement.client_width, &placement.client_height);
    placement.left = x - left;
    placement.top = y - top;
    placement.frame_width = left + right;
    placement.frame_height = top + bottom;
    const Uint32 flags = SDL_GetWindowFlags(window);
    placement.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
    placement.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    return true;
}

void SdlPresenter::SetClientSize(int32_t slot, int32_t width, int32_t height) {
    // Sizes that are not positive are ignored.
    if (width > 0 && height > 0) {
        RunOnMain([this, slot, width, height] {
            if (SDL_Window* window = Window(slot)) {
                SDL_SetWindowSize(window, width, height);
            }
        });
    }
}

void SdlPresenter::SetPosition(int32_t slot, int32_t left, int32_t top) {
    RunOnMain([this, slot, left, top] {
        if (SDL_Window* window = Window(slot)) {
            int border_top = 0;
            int border_left = 0;
            SDL_GetWindowBordersSize(window, &border_top, &border_left, nullptr, nullptr);
            // The inverse of the Moved translation: the caller gives the frame's corner, and the
            // borders are added back to place the client area.
            SDL_SetWindowPosition(window, left + border_left, top + border_top);
        }
    });
}

void SdlPresenter::SetSizeLimits(int32_t slot, int32_t min_width, int32_t min_height,
                                 int32_t max_width, int32_t max_height) {
    RunOnMain([=, this] {
        SDL_Window* window = Window(slot);
        if (window == nullptr) {
            return;
        }
        // A minimum that is not positive becomes 1.
        SDL_SetWindowMinimumSize(window, min_width > 0 ? min_width : 1,
                                 min_height > 0 ? min_height : 1);
        // SDL treats 0 as "no limit" only by convention of its backends; 16384 is beyond any
        // window the engine makes.
        SDL_SetWindowMaximumSize(window, max_width > 0 ? max_width : 16384,
                                 max_height > 0 ? max_height : 16384);
    });
}

void SdlPresenter::SetResizable(int32_t slot, bool resizable) {
    RunOnMain([this, slot, resizable] {
        if (SDL_Window* window = Window(slot)) {
            SDL_SetWindowResizable(window, resizable ? SDL_TRUE : SDL_FALSE);
        }
    });
}

void SdlPresenter::SetTitle(int32_t slot, const std::string& title_utf8) {
    RunOnMain([this, slot, title_utf8] {
        if (SDL_Window* window = Window(slot)) {
            SDL_SetWindowTitle(window, title_utf8.c_str());
        }
    });
}

void SdlPresenter::HideGameWindow(int32_t slot) {
    RunOnMain([this, slot] {
        if (SDL_Window* window = Window(slot)) {
            SDL_HideWindow(window);
            std::lock_guard guard(m_lock);
            m_slots[static_cast<std::size_t>(slot)].shown = false;
            // Clearing show_pending too keeps an earlier ShowGameWindow that has not been carried
            // out yet from showing the window again.
            m_slots[static_cast<std::size_t>(slot)].show_pending = false;
        }
    });
}

void SdlPresenter::MinimizeGameWindow(int32_t slot) {
    RunOnMain([this, slot] {
        if (SDL_Window* window = Window(slot)) {
            SDL_MinimizeWindow(window);
        }
    });
}

void SdlPresenter::MaximizeGameWindow(int32_t slot) {
    RunOnMain([this, slot] {
        if (SDL_Window* window = Window(slot)) {
            SDL_MaximizeWindow(window);
        }
    });
}

void SdlPresenter::RestoreGameWindow(int32_t slot) {
    RunOnMain([this, slot] {
        if (SDL_Window* window = Window(slot)) {
            SDL_RestoreWindow(window);
        }
    });
}

// SDL knows only "always on top"; the bottom and behind-the-main-window places end up as
// ordinary windows.
void SdlPresenter::SetOrder(int32_t slot, WindowOrder order) {
    RunOnMain([this, slot, order] {
        if (SDL_Window* window = Window(slot)) {
            // Only Topmost keeps the window always on top; every other order clears that, and
            // Normal also raises the window.
            SDL_SetWindowAlwaysOnTop(window, order == WindowOrder::Topmost ? SDL_TRUE : SDL_FALSE);
            if (order == WindowOrder::Normal) {
                SDL_RaiseWindow(window);
            }
        }
    });
}

void SdlPresenter::Flash(int32_t slot, int32_t count, int32_t) {
    RunOnMain([this, slot, count] {
        // The count only decides whether to flash at all; any positive count gives one brief
        // flash.
        if (SDL_Window* window = Window(slot); window != nullptr && count > 0) {
            SDL_FlashWindow(window, SDL_FLASH_BRIEFLY);
        }
    });
}

// Shapes are in window coordinates, as the rectangles were found in the picture: a window
// that shows its picture scaled keeps the shape at the picture's own size.
Status SdlPresenter::SetShape(int32_t slot, const std::vector<ShapeRun>& runs, int32_t, int32_t) {
    // Stays NotFound when the slot has no window, and also when RunOnMain stopped waiting before
    // the task ran.
    auto result = std::make_shared<Status>(Status::NotFound);
    RunOnMain([this, slot, runs, result] {
        SDL_Window* window = Window(slot);
        if (window == nullptr) {
            return;
        }
        switch (ShapeWindow(window, runs)) {
        case ShapeResult::Done:
            *result = Status::Ok;
            break;
        case ShapeResult::Unsupported:
            *result = Status::Unsupported;
            break;
        case ShapeResult::Failed:
            *result = Status::IoFailure;
            break;
        }
    });
    return *result;
}

// Records the cursor's desktop position and the window's position at the start, and FollowDrag
// then moves the window by how far the cursor has travelled.
void SdlPresenter::BeginDrag(int32_t slot) {
    RunOnMain([this, slot] {
        if (SDL_Window* window = Window(slot)) {
            Slot& s = m_slots[static_cast<std::size_t>(slot)];
            s.dragging = true;
            SDL_GetGlobalMouseState(&s.drag_mouse_x, &s.drag_mouse_y);
            SDL_GetWindowPosition(window, &s.drag_window_x, &s.drag_window_y);
        }
    });
}

// Moves a dragged window with the cursor until the left button comes up.
void SdlPresenter::FollowDrag(Slot& slot) {
    // Runs on each CarryOutStaged; a drag ends when the window is gone or the left button is no
    // longer held.
    if (!slot.dragging || slot.window == nullptr) {
        slot.dragging = false;
        return;
    }
    int x = 0;
    int y = 0;
    const Uint32 buttons = SDL_GetGlobalMouseState(&x, &y);
    if ((buttons & SDL_BUTTON_LMASK) == 0) {
        slot.dragging = false;
        return;
    }
    // For example, a drag that began with the cursor at (500,400) and the window at (100,100) puts
    // the window at (130,110) once the cursor reaches (530,410).
    SDL_SetWindowPosition(slot.window, slot.drag_window_x + x - slot.drag_mouse_x,
                          slot.drag_window_y + y - slot.drag_mouse_y);
}

std::vector<MonitorInfo> SdlPresenter::Monitors() {
    std::vector<MonitorInfo> monitors;
    const int count = SDL_GetNumVideoDisplays();
    // Reads at most 16 displays. A display whose bounds cannot be read still gets an empty entry,
    // so list positions match SDL's display indices.
    for (int i = 0; i < count && i < 16; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) == 0) {
            monitors.push_back({bounds.x, bounds.y, bounds.w, bounds.h});
        } else {
            monitors.push_back({});
        }
    }
    return monitors;
}

int32_t SdlPresenter::MonitorOfWindow(int32_t slot) {
    SDL_Window* window = Window(slot);
    // 0 when the slot has no window or SDL cannot tell which display holds it.
    const int index = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
    return index < 0 ? 0 : index;
}

std::vector<DisplayMode> SdlPresenter::DisplayModes(int32_t monitor) {
    std::vector<DisplayMode> modes;
    // A negative count, for a monitor that does not exist, leaves the list empty; at most 10000
    // modes are read.
    const int count = SDL_GetNumDisplayModes(monitor);
    for (int i = 0; i < count && i < 10000; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(monitor, i, &mode) == 0) {
            modes.push_back({mode.w, mode.h, static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format)),
                             mode.refresh_rate});
        }
    }
    return modes;
}

Status SdlPresenter::EnterFullScreen(int32_t slot, const FullScreenRequest& request) {
    // Shared so that the task can still write to it if RunOnMain stops waiting first; the answer
    // is IoFailure in that case.
    auto result = std::make_shared<Status>(Status::IoFailure);
    RunOnMain([this, slot, request, result] {
        SDL_Window* window = Window(slot);
        if (window == nullptr) {
            *result = Status::NotFound;
            return;
        }
        SDL_Rect bounds{0, 0, 0, 0};
        // The bounds stay zero if they cannot be read for the requested monitor.
        SDL_GetDisplayBounds(request.monitor, &bounds);
        Slot& s = m_slots[static_cast<std::size_t>(slot)];
        // The windowed position is saved for LeaveFullScreen.
        SDL_GetWindowPosition(window, &s.windowed_x, &s.windowed_y);
        if (!request.change_mode) {
            // Without a window manager the full-screen state alone changes nothing on
            // X11: cover the monitor ourselves first.
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
            SDL_SetWindowSize(window, bounds.w, bounds.h);
            *result = SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0
                          ? Status::Ok
                          : Status::IoFailure;
        } else {
            SDL_DisplayMode wanted{};
            wanted.w = request.mode.width;
            wanted.h = request.mode.height;
            SDL_DisplayMode closest;
            // Only an exact width and height are accepted: asking for 1366x768 where the closest
            // mode is 1360x768 fails instead of switching.
            if (SDL_GetClosestDisplayMode(request.monitor, &wanted, &closest) == nullptr ||
                closest.w != wanted.w || closest.h != wanted.h) {
                *result = Status::IoFailure;
                return;
            }
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
            if (SDL_SetWindowDisplayMode(window, &closest) != 0 ||
                SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
                // On failure the window is put back into windowed mode.
                SDL_SetWindowFullscreen(window, 0);
                *result = Status::IoFailure;
                return;
            }
            *result = Status::Ok;
        }
        if (*result == Status::Ok) {
            int w = 0;
            int h = 0;
            SDL_GetWindowSize(window, &w, &h);
            // After success the cursor is placed in the middle of the full-screen window.
            SDL_WarpMouseInWindow(window, w / 2, h / 2);
        }
    });
    return *result;
}

Status SdlPresenter::LeaveFullScreen(int32_t slot) {
    auto result = std::make_shared<Status>(Status::IoFailure);
    RunOnMain([this, slot, result] {
        SDL_Window* window = Window(slot);
        if (window == nullptr) {
            *result = Status::NotFound;
            return;
        }
        *result = SDL_SetWindowFullscreen(window, 0) == 0 ? Status::Ok : Status::IoFailure;
        const Slot& s = m_slots[static_cast<std::size_t>(slot)];
        SDL_SetWindowPosition(window, s.windowed_x, s.windowed_y);
    });
    return *result;
}

// Reads display 0 only. If its mode cannot be read, 1920x1080 is assumed and the other fields keep
// their defaults. If the usable area cannot be read, it is taken as the whole display size.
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
    const bool yes_no = buttons == MessageBoxButtons::YesNo;
    const DialogAnswer answer = ShowSdlMessageBox(
        m_presenter.MainWindow(), Utf8FromCp932(caption.bytes), Utf8FromCp932(text.bytes),
        yes_no ? DialogButtons::YesNo : DialogButtons::Ok, 1, DialogIcon::Information);
    // A box with only OK always answers Ok, whatever SDL returned.
    if (!yes_no) {
        return MessageBoxAnswer::Ok;
    }
    // With Yes and No, any answer except Yes, such as a box that failed or was closed, counts as
    // No.
    return answer == DialogAnswer::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

// SDL cannot show a disabled button, so an edit button without a location to open is left out;
// the button the author can press is the default, as in the original dialog.
ErrorDialogChoice SdlDesktop::ShowErrorDialog(const ErrorDialogSpec& spec) {
    const std::string message = Utf8FromCp932(spec.message.bytes);
    const std::string title = Utf8FromCp932(spec.caption.bytes);
    // The edit button is offered only when the spec asks for it and enables it.
    const bool can_edit = spec.edit_button && spec.edit_enabled;
    SDL_MessageBoxButtonData choices[2];
    int count = 0;
    if (can_edit) {
        // Button id 1 means Edit and id 0 means Exit; Return picks Edit and Escape picks Exit.
        choices[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "編集(E)"};
        choices[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "終了(X)"};
    } else {
        choices[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                                SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                            0, "終了(X)"};
    }
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.window = m_presenter.MainWindow();
    data.title = title.c_str();
    data.message = message.c_str();
    data.numbuttons = count;
    data.buttons = choices;
    int pressed = 0;
    // When SDL cannot show the box, the caption and message go to stderr and the answer is Exit.
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        std::fprintf(stderr, "dialog [%s]: %s\n", title.c_str(), message.c_str());
        pressed = 0;
    }
    return pressed == 1 ? ErrorDialogChoice::Edit : ErrorDialogChoice::Exit;
}

// Initialises only SDL's video and events; on failure the SDL error text is passed back through
// error and no platform is made.
std::unique_ptr<SdlPlatform> SdlPlatform::Create(InstanceGuard* guard, std::string& error) {
    // The engine handles SIGINT and SIGTERM itself (platform/posix/quit_signals.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The hint above must be set before SDL_Init, because SDL reads it while it initialises.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    return std::unique_ptr<SdlPlatform>(new SdlPlatform(guard));
}

// Teardown goes in this order: the GPU renderer is released while the main window still exists,
// then the shell, then every window, and SDL_Quit comes last, after all SDL objects are gone.
SdlPlatform::~SdlPlatform() {
    gpu.Release();
    shell.Release();
    for (int32_t slot = 0; slot < 4; ++slot) {
        presenter.DestroyGameWindow(slot);
    }
    SDL_Quit();
}

} // namespace vx::platform::sdl
