#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace malvora::platform {

/// Makes this process aware of each monitor's DPI (per-monitor, version 2) before it makes any
/// window, so the system does not stretch its windows into blurred bitmaps. Failure is
/// ignored: the process then runs with the system's default awareness. Nothing elsewhere.
void make_process_dpi_aware();

/// Shows a modal error box with no owner window (MB_OK | MB_ICONERROR), the process made
/// DPI-aware first, and returns when the user has closed it. Where there is no such box, the
/// text goes to standard error.
void show_error_box(const std::string& caption, const std::string& text);

/// Shows a modal information box with no owner window (MB_OK | MB_ICONINFORMATION), as
/// `show_error_box` does otherwise.
void show_notice_box(const std::string& caption, const std::string& text);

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

}  // namespace malvora::platform
