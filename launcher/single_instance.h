#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/window.h"
#include "profile/profile.h"

namespace malvora {

/// The session-wide name that marks a running launcher.
inline constexpr const char* kSingleInstanceName = "Local\\MalvoraBrowser03";

/// What a second launcher says when the profile's launcher runs in another session, whose
/// browser window it cannot bring forward.
inline constexpr const char* kOpenInAnotherSession =
    "Malvora ya está abierto con este perfil en otra sesión.\nCerralo en esa sesión para abrirlo acá.";

/// True when this process may go on as the only launcher of the session and of its profile;
/// false when another launcher runs, after bringing that one's browser window forward when it
/// can be found through the process id in <profile>/ventana, or, where that one runs in
/// another session and no window of it is found, after telling the user so in a box. An error
/// when the profile's lock cannot be taken: the launcher never runs without it. Makes the
/// process DPI-aware first. The claim is held until the process exits.
Result<bool> claim_single_instance(const Profile& profile);

/// The engine's window: the first top-level window, in the window system's order, that
/// belongs to process `pid`, is shown and has no owner window.
std::optional<platform::WindowRef> find_engine_window(std::uint32_t pid);

/// The engine's process id that <profile>/ventana holds; nothing when the file is missing, is
/// no regular file, holds more than a process id can take, or does not parse.
std::optional<std::uint32_t> read_engine_process_id(const Profile& profile);

/// The process id text of `ventana`: an optional single '+', then one or more decimal digits
/// and nothing else (no spaces, no line end), at most 4294967295.
std::optional<std::uint32_t> parse_process_id(std::string_view text);

}  // namespace malvora
