#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/window.h"

// Instruments of the tests and the fake engine: what a test observes of a process's windows
// and message boxes, the screen's size, and a window of the calling program's own. They live in a library of
// their own (malvora_window_testing), which the launcher never links.
namespace malvora::platform {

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

/// The caption and text of a message box shown by another process.
struct MessageBoxText {
    std::string caption;
    std::string text;
};

/// Finds a visible message box owned by process `pid`; nothing when there is none (always
/// nothing where message boxes are not windows).
std::optional<MessageBoxText> find_message_box(std::uint32_t pid);

/// Closes the message box of process `pid` as its OK button would. False when none was found.
bool close_message_box(std::uint32_t pid);

/// The texts of every top-level window (of any process) whose title holds `title_part`, each
/// followed by the texts of its controls in enumeration order, as the system gives them. Empty
/// where the system has no such controls (POSIX).
std::vector<std::string> titled_window_texts(const std::string& title_part);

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
