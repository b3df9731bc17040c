#pragma once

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

}  // namespace malvora::platform
