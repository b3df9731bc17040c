#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/vault_key.h"
#include "base/json.h"
#include "base/result.h"

// The sealed file: one JSON value encrypted with XChaCha20-Poly1305 under a vault key.
//
//   offset 0       24 bytes  nonce, fresh from the system random source for every write
//   offset 24      n bytes   ciphertext of the value's compact JSON text (n = its length)
//   offset 24 + n  16 bytes  Poly1305 tag
//
// The associated data is not stored: the reader supplies the same bytes the writer used.
namespace malvora {

inline constexpr std::size_t kSealedNonceBytes = 24;
inline constexpr std::size_t kSealedTagBytes = 16;
/// The smallest sealed file (an empty plaintext).
inline constexpr std::size_t kSealedMinBytes = kSealedNonceBytes + kSealedTagBytes;
/// The largest preference vault that is opened.
inline constexpr std::size_t kVaultMaxBytes = 17000;
/// The largest identity record that is opened.
inline constexpr std::size_t kIdentityMaxBytes = 4096;

/// Seals the compact JSON text of `value` under `key` with `associated_data`. Errors: the
/// random source failed (random source), no key is held (permission denied), the cipher
/// refused (invalid data). The working copy of the key is zeroed on every path.
Result<std::string> seal(const std::optional<VaultKey>& key, std::string_view associated_data, const Json& value);

/// Opens a sealed file's bytes and parses the plaintext as one JSON value of any type. Errors:
/// fewer than 40 bytes or more than `largest_size` (invalid data, checked before anything
/// else), no key is held (permission denied), the tag does not verify for this key,
/// associated data and content (invalid data), the plaintext is not JSON (invalid data).
Result<Json> open_sealed(const std::optional<VaultKey>& key, std::string_view associated_data,
                         std::string_view file_bytes, std::size_t largest_size);

}  // namespace malvora
