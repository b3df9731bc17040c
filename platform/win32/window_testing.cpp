#include "platform/win32/win32.h"

#include <algorithm>
#include <vector>

#include "platform/win32/window_handle.h"
#include "platform/window_testing.h"

namespace malvora::platform {

namespace {

using win32::as_hwnd;
using win32::as_ref;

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

struct AllWindows {
    DWORD pid;
    std::vector<WindowFacts> found;
};

BOOL CALLBACK collect_window(HWND window, LPARAM context) {
    auto* all = reinterpret_cast<AllWindows*>(context);
    DWORD owner_pid = 0;
    GetWindowThreadProcessId(window, &owner_pid);
    if (owner_pid != all->pid) return TRUE;
    WindowFacts facts;
    facts.ref = as_ref(window);
    wchar_t name[256];
    const int name_length = GetClassNameW(window, name, static_cast<int>(sizeof name / sizeof name[0]));
    if (name_length > 0) facts.class_name = win32::to_utf8(std::wstring_view(name, static_cast<std::size_t>(name_length)));
    const int title_length = GetWindowTextW(window, name, static_cast<int>(sizeof name / sizeof name[0]));
    if (title_length > 0) facts.title = win32::to_utf8(std::wstring_view(name, static_cast<std::size_t>(title_length)));
    RECT rect{};
    if (GetWindowRect(window, &rect)) {
        facts.left = rect.left;
        facts.top = rect.top;
        facts.width = rect.right - rect.left;
        facts.height = rect.bottom - rect.top;
    }
    facts.style = static_cast<std::uint32_t>(GetWindowLongW(window, GWL_STYLE));
    facts.ex_style = static_cast<std::uint32_t>(GetWindowLongW(window, GWL_EXSTYLE));
    facts.visible = IsWindowVisible(window) != FALSE;
    facts.minimised = IsIconic(window) != FALSE;
    facts.owned = GetWindow(window, GW_OWNER) != nullptr;
    facts.foreground = GetForegroundWindow() == window;
    all->found.push_back(std::move(facts));
    return TRUE;
}

constexpr wchar_t kPlainWindowClass[] = L"MalvoraPlainWindow";

std::string window_text(HWND window) {
    // WM_GETTEXT reaches the controls of another process too (GetWindowTextW does not).
    wchar_t text[4096];
    const LRESULT length = SendMessageW(window, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text));
    return length > 0 ? win32::to_utf8(std::wstring_view(text, static_cast<std::size_t>(length))) : std::string();
}

struct TitledTexts {
    std::string title_part;
    std::vector<std::string> texts;
};

BOOL CALLBACK collect_control_text(HWND control, LPARAM context) {
    reinterpret_cast<TitledTexts*>(context)->texts.push_back(window_text(control));
    return TRUE;
}

BOOL CALLBACK collect_titled_window(HWND window, LPARAM context) {
    auto* found = reinterpret_cast<TitledTexts*>(context);
    const std::string title = window_text(window);
    if (title.find(found->title_part) == std::string::npos) return TRUE;
    found->texts.push_back(title);
    EnumChildWindows(window, collect_control_text, context);
    return TRUE;
}

}  // namespace

std::vector<WindowFacts> process_windows(std::uint32_t pid) {
    AllWindows all{static_cast<DWORD>(pid), {}};
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&all));
    return std::move(all.found);
}

std::vector<std::string> titled_window_texts(const std::string& title_part) {
    TitledTexts found{title_part, {}};
    EnumWindows(collect_titled_window, reinterpret_cast<LPARAM>(&found));
    return std::move(found.texts);
}

std::optional<ScreenSize> primary_screen_size() {
    return ScreenSize{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

Result<PlainWindow> PlainWindow::open(const std::string& title, bool minimised) {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = module;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kPlainWindowClass;
    // A second window of the same process finds the class registered already.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return win32::last_os_error();
    const std::wstring wide_title = win32::to_utf16(title);
    const HWND window = CreateWindowExW(0, kPlainWindowClass, wide_title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                        CW_USEDEFAULT, 640, 480, nullptr, nullptr, module, nullptr);
    if (window == nullptr) return win32::last_os_error();
    ShowWindow(window, minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
    UpdateWindow(window);
    PlainWindow result;
    result.window_ = as_ref(window).id;
    return result;
}

void PlainWindow::release() {
    if (window_ != 0) DestroyWindow(as_hwnd(WindowRef{window_}));
    window_ = 0;
}

void PlainWindow::pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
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
        result.caption = win32::to_utf8(caption);
    }
    std::wstring text = control_text(GetDlgItem(box, message_box_text_id));
    // Not every system gives the text that id (Wine does not); the first static control with
    // text is then the message.
    if (text.empty()) {
        StaticSearch search;
        EnumChildWindows(box, first_static_text, reinterpret_cast<LPARAM>(&search));
        text = std::move(search.text);
    }
    result.text = win32::to_utf8(text);
    return result;
}

bool close_message_box(std::uint32_t pid) {
    const HWND box = find_box_window(pid);
    if (box == nullptr) return false;
    if (PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0)) return true;
    return PostMessageW(box, WM_CLOSE, 0, 0) != 0;
}

}  // namespace malvora::platform
