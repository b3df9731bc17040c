#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace malvora {

/// 32 fresh bytes from the system random source as 64 lowercase hexadecimal characters: a
/// sign-in's `state` or its PKCE code verifier. Nothing when the random source fails.
std::optional<std::string> random_hex_secret();

/// The PKCE S256 challenge of `code_verifier`: SHA-256 of its bytes in unpadded Base64url
/// (43 characters).
std::string code_challenge_for(std::string_view code_verifier);

}  // namespace malvora
