#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace malvora {

/// The session-wide name that marks a running launcher.
inline constexpr const char* kSingleInstanceName = "Local\\MalvoraBrowser03";

/// True when this process may go on as the only launcher of the session; false when another
/// launcher runs, after bringing that one's browser window forward when it can be found
/// through the process id in <profile>/ventana. Makes the process DPI-aware first. The claim
/// is held until the process exits.
bool claim_single_instance(const std::string& profile_directory);

/// The engine's window: the first top-level window, in the window system's order, that
/// belongs to process `pid`, is shown and has no owner window.
std::optional<platform::WindowRef> find_engine_window(std::uint32_t pid);

/// The engine's process id that <profile>/ventana holds; nothing when the file is missing, is
/// no regular file, holds more than a process id can take, or does not parse.
std::optional<std::uint32_t> read_engine_process_id(const std::string& profile_directory);

/// The process id text of `ventana`: an optional single '+', then one or more decimal digits
/// and nothing else (no spaces, no line end), at most 4294967295.
std::optional<std::uint32_t> parse_process_id(std::string_view text);

}  // namespace malvora
