#include "platform/window.h"

// No window system is driven on POSIX yet: nothing is found, nothing is shown.
namespace malvora::platform {

std::optional<WindowRef> find_process_window(std::uint32_t pid) {
    (void)pid;
    return std::nullopt;
}

void bring_window_forward(WindowRef window) { (void)window; }

std::vector<WindowFacts> process_windows(std::uint32_t pid) {
    (void)pid;
    return {};
}

std::optional<ScreenSize> primary_screen_size() { return std::nullopt; }

Result<PlainWindow> PlainWindow::open(const std::string& title, bool minimised) {
    (void)title;
    (void)minimised;
    return Error::invalid_data("no window system");
}

PlainWindow::PlainWindow(PlainWindow&& other) noexcept : window_(other.window_), connection_(other.connection_) {
    other.window_ = 0;
    other.connection_ = nullptr;
}

PlainWindow& PlainWindow::operator=(PlainWindow&& other) noexcept {
    if (this != &other) {
        window_ = other.window_;
        connection_ = other.connection_;
        other.window_ = 0;
        other.connection_ = nullptr;
    }
    return *this;
}

PlainWindow::~PlainWindow() { release(); }

void PlainWindow::release() {}

void PlainWindow::pump_messages() {}

}  // namespace malvora::platform
