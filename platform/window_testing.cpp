#include "platform/window_testing.h"

// Ownership moves the same way on every platform; starting and releasing are each platform's.
namespace malvora::platform {

PlainWindow::PlainWindow(PlainWindow&& other) noexcept : window_(other.window_), connection_(other.connection_) {
    other.window_ = 0;
    other.connection_ = nullptr;
}

PlainWindow& PlainWindow::operator=(PlainWindow&& other) noexcept {
    if (this != &other) {
        release();
        window_ = other.window_;
        connection_ = other.connection_;
        other.window_ = 0;
        other.connection_ = nullptr;
    }
    return *this;
}

PlainWindow::~PlainWindow() { release(); }

}  // namespace malvora::platform
