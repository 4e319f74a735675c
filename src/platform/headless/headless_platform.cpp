// The headless backend.
#include "platform/headless/headless_platform.h"

#include <cstdio>
#include <string>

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

} // namespace vx::platform::headless
