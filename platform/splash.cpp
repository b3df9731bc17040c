#include "platform/splash.h"

// Ownership moves the same way on every platform; starting and releasing are each platform's.
namespace malvora::platform {

SplashWindow::SplashWindow(SplashWindow&& other) noexcept : window_(other.window_), picture_(other.picture_) {
    other.window_ = nullptr;
    other.picture_ = nullptr;
}

SplashWindow& SplashWindow::operator=(SplashWindow&& other) noexcept {
    if (this != &other) {
        release();
        window_ = other.window_;
        picture_ = other.picture_;
        other.window_ = nullptr;
        other.picture_ = nullptr;
    }
    return *this;
}

SplashWindow::~SplashWindow() { release(); }

}  // namespace malvora::platform
