#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "google/flow.h"

namespace malvora {

/// Google's OAuth 2.0 token endpoint and its OpenID Connect user-info endpoint.
inline constexpr std::string_view kGoogleTokenEndpoint = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kGoogleUserInfoEndpoint = "https://openidconnect.googleapis.com/v1/userinfo";

/// Redeems an authorization code: a POST of the token request to the token endpoint, then a
/// GET of the user info with the access token, both through the system curl with every secret
/// on its standard input. Gives the address exactly as Google sent it and the subject
/// identifier, or fails on any problem (the fetch, a bad access token, or a user info whose
/// "email" `validate_email` refuses, whose "sub" is not 1 to 255 bytes without control
/// characters, or whose "email_verified" is not the JSON value true). No retry.
Result<GoogleIdentity> exchange_code_for_identity(std::string_view client_id, std::string_view client_secret,
                                                  std::string_view redirect_uri, std::string_view code_verifier,
                                                  std::string_view code);

/// The token request body: code, client_id, client_secret, redirect_uri,
/// grant_type=authorization_code and code_verifier, written by `encode_pairs`.
std::string token_request_body(std::string_view client_id, std::string_view client_secret,
                               std::string_view redirect_uri, std::string_view code_verifier, std::string_view code);

/// The token response's "access_token" when it is a string of 1 to 8,191 bytes, each an ASCII
/// letter or digit or one of "-._~+/="; nothing otherwise.
std::optional<std::string> access_token_of(const Json& token_response);

/// The one-line curl configuration that sends `access_token` as a bearer token:
/// header = "Authorization: Bearer <token>" and a line feed.
std::string bearer_header_config(std::string_view access_token);

/// The identity in a user-info response, tested in this order: "email" a string that
/// `validate_email` accepts, "sub" a string of 1 to 255 bytes without control characters,
/// "email_verified" the JSON value true. Nothing when a test fails.
std::optional<GoogleIdentity> identity_of(const Json& user_info);

}  // namespace malvora
