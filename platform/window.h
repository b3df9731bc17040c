#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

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

/// What a test observes of a top-level window.
struct WindowFacts {
    WindowRef ref;
    std::string class_name;
    std::string title;
    int left = 0, top = 0, width = 0, height = 0;
    std::uint32_t style = 0, ex_style = 0;  ///< Windows styles; 0 elsewhere
    bool visible = false;
    bool minimised = false;
    bool owned = false;
    bool foreground = false;
};

/// Every top-level window of process `pid`, shown or not, in enumeration order.
std::vector<WindowFacts> process_windows(std::uint32_t pid);

/// The primary screen's size in pixels; nothing without a window system.
struct ScreenSize {
    int width = 0, height = 0;
};
std::optional<ScreenSize> primary_screen_size();

/// A plain top-level window of this process (a stand-in program's main window). Move-only;
/// destroyed when the object goes.
class PlainWindow {
public:
    /// Shows a new window titled `title`, minimised when asked.
    static Result<PlainWindow> open(const std::string& title, bool minimised);
    PlainWindow(PlainWindow&& other) noexcept;
    PlainWindow& operator=(PlainWindow&& other) noexcept;
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;
    ~PlainWindow();

    /// Handles every message or event waiting for this window, without blocking.
    void pump_messages();

private:
    PlainWindow() = default;
    void release();
    std::uint64_t window_ = 0;
    void* connection_ = nullptr;  // the X display on POSIX; unused on Windows
};

}  // namespace malvora::platform
