#pragma once

#include <optional>

namespace malvora::platform {

/// The splash picture (480 x 248 pixels) in a borderless window centred on the primary
/// screen, shown without taking the focus and without a taskbar button. Move-only; the
/// window goes when the object goes.
class SplashWindow {
public:
    /// Shows the splash; nothing when the picture cannot be loaded or the window cannot be
    /// made (or there is no window system).
    static std::optional<SplashWindow> show();
    SplashWindow(SplashWindow&& other) noexcept;
    SplashWindow& operator=(SplashWindow&& other) noexcept;
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;
    ~SplashWindow();

    /// Takes and handles every message waiting for this thread, without blocking.
    void pump_messages();

private:
    SplashWindow() = default;
    void release();
    void* window_ = nullptr;
    void* picture_ = nullptr;
};

}  // namespace malvora::platform
