#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "accounts/vault_key.h"
#include "google/sign_in.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "updates/page_document.h"

namespace malvora {

using Clock = std::chrono::steady_clock;

/// Everything the home server thread needs, built by start-up and moved into that thread,
/// which from then on owns it alone.
struct ServerContext {
    /// <profile>/inicio.json; the server's other profile files are named after it.
    std::string settings_path;
    /// The key a stored page document must be signed with: the update channel's.
    PagePublicKey channel_key = channel_public_key();
    Clock::time_point attempt_window_start;
    Clock::time_point launch_instant;
    /// Whole milliseconds from launch to the first native state, fixed at the first render.
    std::optional<std::uint64_t> startup_ms;
    /// Empty while nobody is signed in.
    std::string signed_in_user;
    /// "127.0.0.1:<port>", the only Host value served.
    std::string expected_host;
    /// "/inicio/<home token>", the only target served.
    std::string home_path;
    GoogleSignIn google;
    /// Present exactly while a user is signed in.
    std::optional<VaultKey> vault_key;
    bool eco = true;
    bool shield = true;
    std::uint8_t attempt_counter = 0;
    platform::Listener listener;
};

/// The path of `file_name` in the directory of `settings_path` (the profile directory).
inline std::string profile_file(const std::string& settings_path, std::string_view file_name) {
    return platform::join_path(platform::parent_path(settings_path), file_name);
}

}  // namespace malvora
