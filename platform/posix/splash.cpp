#include "platform/splash.h"

// No window system is driven on POSIX yet: there is no splash.
namespace malvora::platform {

std::optional<SplashWindow> SplashWindow::show() { return std::nullopt; }

SplashWindow::SplashWindow(SplashWindow&& other) noexcept : window_(other.window_), picture_(other.picture_) {
    other.window_ = nullptr;
    other.picture_ = nullptr;
}

SplashWindow& SplashWindow::operator=(SplashWindow&& other) noexcept {
    if (this != &other) {
        window_ = other.window_;
        picture_ = other.picture_;
        other.window_ = nullptr;
        other.picture_ = nullptr;
    }
    return *this;
}

SplashWindow::~SplashWindow() { release(); }

void SplashWindow::release() {}

void SplashWindow::pump_messages() {}

}  // namespace malvora::platform
