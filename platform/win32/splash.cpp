#include "platform/win32/win32.h"

#include "platform/splash.h"
#include "resources/resource_ids.h"

namespace malvora::platform {

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 248;

}  // namespace

std::optional<SplashWindow> SplashWindow::show() {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    const HANDLE picture = LoadImageW(module, MAKEINTRESOURCEW(MALVORA_BITMAP_SPLASH), IMAGE_BITMAP, 0, 0,
                                      LR_DEFAULTCOLOR);
    if (picture == nullptr) return std::nullopt;
    // Integer division truncates toward zero, also for a screen smaller than the picture.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    const HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"STATIC", nullptr,
                                        WS_POPUP | SS_BITMAP, x, y, kWidth, kHeight, nullptr, nullptr, module, nullptr);
    if (window == nullptr) {
        DeleteObject(picture);
        return std::nullopt;
    }
    SendMessageW(window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    SplashWindow splash;
    splash.window_ = window;
    splash.picture_ = picture;
    return splash;
}

void SplashWindow::release() {
    // The static control does not own a bitmap given by STM_SETIMAGE: it is freed here, after
    // the window that shows it.
    if (window_ != nullptr) DestroyWindow(static_cast<HWND>(window_));
    if (picture_ != nullptr) DeleteObject(static_cast<HGDIOBJ>(picture_));
    window_ = nullptr;
    picture_ = nullptr;
}

void SplashWindow::pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace malvora::platform
