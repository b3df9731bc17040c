#pragma once

#include <cstdint>
#include <optional>

// Top-level windows of other processes: finding the engine's window by its process id and
// bringing it forward. Where there is no window system (a POSIX system without a reachable X
// display, or without libX11), nothing is ever found.
namespace malvora::platform {

/// A top-level window of some process, as the window system names it.
struct WindowRef {
    std::uint64_t id = 0;
};

/// The first top-level window, in the window system's enumeration order, that belongs to
/// process `pid`, is shown (on Windows visible, which a minimised window still is; on X11
/// mapped or minimised) and has no owner window. Stops at the first match.
std::optional<WindowRef> find_process_window(std::uint32_t pid);

/// Restores the window if it is minimised, then asks for it to become the foreground window.
void bring_window_forward(WindowRef window);

/// Lets process `pid` bring its own window to the front. On Windows only the foreground
/// process may do that, so the launcher, which the user has just started and which is in the
/// foreground, hands the right on to the engine it starts (AllowSetForegroundWindow); true when
/// the system grants it. Elsewhere there is no such rule: nothing to do, and true.
bool allow_foreground_window(std::uint32_t pid);

}  // namespace malvora::platform
