#pragma once

#include <string>
#include <string_view>

namespace malvora {

/// Google's OAuth 2.0 authorization endpoint.
inline constexpr std::string_view kGoogleAuthorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";

/// The authorization URL of one sign-in: the endpoint, "?" and the nine pairs client_id,
/// redirect_uri, response_type=code, scope="openid email", state, code_challenge,
/// code_challenge_method=S256, prompt=select_account, access_type=online, in that order,
/// written by `encode_pairs`.
std::string authorization_url(std::string_view client_id, std::string_view redirect_uri, std::string_view state,
                              std::string_view code_challenge);

}  // namespace malvora
