/*
 * Draws the random secrets of a sign-in and derives from a verifier the challenge that may be
 * shown in a URL.
 */
#include "google/pkce.h"

#include <sodium.h>

#include <array>

#include "base/text.h"
#include "platform/random.h"

namespace malvora {

std::optional<std::string> random_hex_secret() {
    std::array<unsigned char, 32> bytes;
    std::optional<std::string> out;
    if (platform::fill_random(bytes.data(), bytes.size())) out = to_hex(bytes.data(), bytes.size());
    // Runs after a failed fill too, since the buffer may then hold part of a secret.
    sodium_memzero(bytes.data(), bytes.size());
    return out;
}

std::string code_challenge_for(std::string_view code_verifier) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(code_verifier.data()),
                       code_verifier.size());
    constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The length from libsodium counts the terminating zero: 32 digest bytes need 43 characters
    // plus 1, so 44 are allotted and the resize below cuts the text to 43.
    std::string text(sodium_base64_encoded_len(digest.size(), kVariant), '\0');
    sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), kVariant);
    text.resize(text.find('\0'));
    return text;
}

}  // namespace malvora
