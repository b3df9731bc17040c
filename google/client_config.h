#pragma once

#include <optional>
#include <string>

namespace malvora {

/// The OAuth client of this installation, from google-oauth.json next to the launcher.
struct GoogleClientConfig {
    std::string client_id;
    std::string client_secret;
};

/// Reads the installation's Google client configuration; nothing when it is missing or
/// invalid, which leaves Google sign-in unavailable.
std::optional<GoogleClientConfig> load_google_client(const std::string& installation_directory);

}  // namespace malvora
