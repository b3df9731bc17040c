#include "platform/win32/win32.h"

#include "platform/ui.h"

namespace malvora::platform {

// The newest awareness call the system has. Each one is looked up, not imported, so that the
// program still loads where it is missing: SetProcessDpiAwarenessContext exists from Windows 10
// version 1703 on, SetProcessDpiAwareness (shcore.dll) from Windows 8.1 on; SetProcessDPIAware
// (system DPI only) is everywhere the program runs.
void make_process_dpi_aware() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT context);
    using SetAwareness = HRESULT(WINAPI*)(int awareness);
    constexpr int process_per_monitor_dpi_aware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE

    if (const HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        if (const FARPROC address = GetProcAddress(user32, "SetProcessDpiAwarenessContext")) {
            reinterpret_cast<SetContext>(reinterpret_cast<void*>(address))(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
            return;
        }
    }
    if (const HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        if (const FARPROC address = GetProcAddress(shcore, "SetProcessDpiAwareness")) {
            reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(address))(process_per_monitor_dpi_aware);
            return;
        }
    }
    SetProcessDPIAware();
}

namespace {

using win32::to_utf16;

void show_box(const std::string& caption, const std::string& text, UINT icon) {
    // A box shown before the single-instance claim (which makes the process DPI-aware) would
    // otherwise be stretched blurry on a high-DPI screen; a second call changes nothing.
    make_process_dpi_aware();
    const std::wstring wide_caption = to_utf16(caption);
    const std::wstring wide_text = to_utf16(text);
    MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_OK | icon);
}

}  // namespace

void show_error_box(const std::string& caption, const std::string& text) { show_box(caption, text, MB_ICONERROR); }

void show_notice_box(const std::string& caption, const std::string& text) {
    show_box(caption, text, MB_ICONINFORMATION);
}

}  // namespace malvora::platform
