#pragma once

// A window reference as the HWND it stands for, and back: shared by the launcher's window
// calls and the tests' window instruments.

#include "platform/win32/win32.h"

#include <cstdint>

#include "platform/window.h"

namespace malvora::platform::win32 {

inline HWND as_hwnd(WindowRef window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.id)); }

inline WindowRef as_ref(HWND window) {
    return WindowRef{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window))};
}

}  // namespace malvora::platform::win32
