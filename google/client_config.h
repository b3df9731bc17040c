#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace malvora {

/// The OAuth client of this installation, from google-oauth.json next to the launcher. The
/// secret is sent nowhere but in the body of the token request.
struct GoogleClientConfig {
    std::string client_id;
    std::string client_secret;
};

/// The domain every Google OAuth client identifier ends with (27 bytes).
inline constexpr std::string_view kGoogleClientIdSuffix = ".apps.googleusercontent.com";

/// Reads `installation_directory`/google-oauth.json (at most 16,384 bytes) and gives the
/// client found at "installed" → "client_id" and "client_secret" when both pass the rules:
/// the identifier ends with the Google suffix, does not begin with "REEMPLAZAR" and is at
/// most 256 bytes; the secret is 1 to 256 bytes and not exactly "REEMPLAZAR"; every byte of
/// both is an ASCII letter or digit, "-", ".", "_" or "~". Nothing otherwise, which leaves
/// Google sign-in unavailable; no fault of the file is reported.
std::optional<GoogleClientConfig> load_google_client(const std::string& installation_directory);

}  // namespace malvora
