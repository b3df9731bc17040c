#include "platform/win32/win32.h"

#include <algorithm>

#include "platform/ui.h"

namespace malvora::platform {

namespace {

using win32::to_utf16;
using win32::to_utf8;

// The static control that holds a message box's text has this id.
constexpr int message_box_text_id = 0xFFFF;
// A window of another process answers WM_GETTEXT through that process's message loop; one
// that does not answer within this time is taken to have no text.
constexpr UINT text_timeout_ms = 2000;

bool class_is(HWND window, const wchar_t* name) {
    wchar_t buffer[64];
    const int n = GetClassNameW(window, buffer, static_cast<int>(sizeof buffer / sizeof buffer[0]));
    return n > 0 && CompareStringOrdinal(buffer, n, name, -1, TRUE) == CSTR_EQUAL;
}

// The text of a control, which may belong to another process: GetWindowTextW does not ask
// another process's controls for their text, so WM_GETTEXT is sent, with a time limit.
std::wstring control_text(HWND control) {
    if (control == nullptr) return std::wstring();
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, text_timeout_ms, &length) ||
        length == 0)
        return std::wstring();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, text_timeout_ms, &copied))
        return std::wstring();
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(copied), text.size() - 1));
    return text;
}

struct BoxSearch {
    DWORD pid;
    HWND found = nullptr;
};

BOOL CALLBACK match_box(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<BoxSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid || !IsWindowVisible(window) || !class_is(window, L"#32770")) return TRUE;
    search->found = window;
    return FALSE;
}

struct StaticSearch {
    std::wstring text;
};

BOOL CALLBACK first_static_text(HWND child, LPARAM context) {
    auto* search = reinterpret_cast<StaticSearch*>(context);
    if (!class_is(child, L"Static")) return TRUE;
    search->text = control_text(child);
    return search->text.empty() ? TRUE : FALSE;
}

// The first visible top-level dialog window of process `pid` (message boxes are dialogs of
// the class "#32770").
HWND find_box_window(std::uint32_t pid) {
    BoxSearch search{static_cast<DWORD>(pid)};
    EnumWindows(match_box, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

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

std::optional<MessageBoxText> find_message_box(std::uint32_t pid) {
    const HWND box = find_box_window(pid);
    if (box == nullptr) return std::nullopt;
    MessageBoxText result;
    // A top-level window's caption is kept by the system; GetWindowTextW reads it for any process.
    const int caption_length = GetWindowTextLengthW(box);
    if (caption_length > 0) {
        std::wstring caption(static_cast<std::size_t>(caption_length) + 1, L'\0');
        const int n = GetWindowTextW(box, caption.data(), static_cast<int>(caption.size()));
        caption.resize(static_cast<std::size_t>(n > 0 ? n : 0));
        result.caption = to_utf8(caption);
    }
    std::wstring text = control_text(GetDlgItem(box, message_box_text_id));
    // Not every system gives the text that id (Wine does not); the first static control with
    // text is then the message.
    if (text.empty()) {
        StaticSearch search;
        EnumChildWindows(box, first_static_text, reinterpret_cast<LPARAM>(&search));
        text = std::move(search.text);
    }
    result.text = to_utf8(text);
    return result;
}

bool close_message_box(std::uint32_t pid) {
    const HWND box = find_box_window(pid);
    if (box == nullptr) return false;
    if (PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0)) return true;
    return PostMessageW(box, WM_CLOSE, 0, 0) != 0;
}

}  // namespace malvora::platform
