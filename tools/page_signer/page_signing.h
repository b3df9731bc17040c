#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updates/page_document.h"

// The maker's side of the page documents: the signing key file, signing, verifying.
namespace malvora::page_signing {

/// A signing key: the 32-byte Ed25519 seed and the libsodium secret key made from it (seed
/// then public key). Zeroed when it goes.
class SigningKey {
public:
    /// A fresh key from libsodium's random source.
    static SigningKey generate();
    /// The key written in a key file: 64 hexadecimal digits of the seed, white space around
    /// them allowed.
    static Result<SigningKey> from_file_text(std::string_view text);

    SigningKey(const SigningKey& other);
    SigningKey& operator=(const SigningKey&) = delete;
    ~SigningKey();

    PagePublicKey public_key() const;
    /// The key file's text: the seed's 64 lowercase hexadecimal digits and a line feed.
    std::string file_text() const;
    /// The 64-byte Ed25519 signature of `message`.
    PageSignature sign(std::string_view message) const;

private:
    SigningKey() = default;
    std::array<std::uint8_t, 64> secret_{};
};

/// Writes a fresh key to `secret_key_path`, a new file that only the current user may read;
/// an existing file is never overwritten (its error is returned). Gives the public key.
Result<PagePublicKey> make_key_file(const std::string& secret_key_path);

/// Reads the key written by `make_key_file`.
Result<SigningKey> read_key_file(const std::string& secret_key_path);

/// Reads a version as the launcher reads it: decimal digits only, no sign, no leading zero,
/// fitting in 64 bits, at least 500.
std::optional<std::uint64_t> parse_version(std::string_view text);

/// The page document JSON (compact, keys sorted: html, sig, version) for `html` at
/// `version`, signed with `key`. Refuses html that is not UTF-8 or lacks the native-state
/// placeholder, a version below 500, and a document above 500,000 bytes; the document made
/// is checked with the launcher's own loader before it is returned.
Result<std::string> sign_page_document(std::string_view html, std::uint64_t version, const SigningKey& key);

/// The public key written as 64 hexadecimal digits, white space around them allowed.
std::optional<PagePublicKey> parse_public_key(std::string_view text);

}  // namespace malvora::page_signing
