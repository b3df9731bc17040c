#include "platform/win32/win32.h"

#include "platform/win32/window_handle.h"
#include "platform/window.h"

namespace malvora::platform {

namespace {

using win32::as_hwnd;
using win32::as_ref;

struct EngineWindowSearch {
    DWORD pid;
    HWND found = nullptr;
};

BOOL CALLBACK match_engine_window(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<EngineWindowSearch*>(context);
    DWORD owner_pid = 0;
    GetWindowThreadProcessId(window, &owner_pid);
    if (owner_pid != search->pid) return TRUE;
    if (!IsWindowVisible(window)) return TRUE;
    // Skips windows that have an owner, such as dialogs, so that they are not taken for the main
    // window.
    if (GetWindow(window, GW_OWNER) != nullptr) return TRUE;
    search->found = window;
    return FALSE;  // the first match ends the enumeration
}

}  // namespace

std::optional<WindowRef> find_process_window(std::uint32_t pid) {
    EngineWindowSearch search{static_cast<DWORD>(pid)};
    EnumWindows(match_engine_window, reinterpret_cast<LPARAM>(&search));
    // The result of EnumWindows cannot tell failure from success here, since it is also FALSE when
    // the callback stops at a match.
    if (search.found == nullptr) return std::nullopt;
    return as_ref(search.found);
}

void bring_window_forward(WindowRef window) {
    const HWND target = as_hwnd(window);
    // ShowWindow on another process's window waits for that process to handle it: a hung,
    // minimised engine would hang this launcher too. The asynchronous call only posts it.
    if (IsIconic(target)) ShowWindowAsync(target, SW_RESTORE);
    SetForegroundWindow(target);
}

// Succeeds only if the calling process may itself set the foreground window.
bool allow_foreground_window(std::uint32_t pid) { return AllowSetForegroundWindow(static_cast<DWORD>(pid)) != FALSE; }

}  // namespace malvora::platform
