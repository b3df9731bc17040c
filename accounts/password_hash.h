#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

// The account hasher and the PHC strings of the password files.
//
// New password files always carry exactly our parameters:
//   $argon2id$v=19$m=19456,t=2,p=1$<16 salt bytes>$<32 hash bytes>
// with both byte strings in unpadded standard Base64 (22 and 43 characters), 97 bytes in all.
// A stored string with other parameters still verifies, within fixed bounds on its cost and
// sizes, so a damaged or hostile file can never make a sign-in allocate or compute without
// limit.
namespace malvora {

/// The account hasher: Argon2id, version 19, 19,456 KiB, 2 passes, 1 lane, 32 output bytes.
/// The vault key is derived with these same parameters.
inline constexpr std::uint32_t kAccountHasherMemoryKiB = 19456;
inline constexpr std::uint32_t kAccountHasherPasses = 2;
inline constexpr std::uint32_t kAccountHasherLanes = 1;
inline constexpr std::size_t kAccountHasherSaltBytes = 16;
inline constexpr std::size_t kAccountHasherHashBytes = 32;
/// The length of the PHC string a new password file holds.
inline constexpr std::size_t kPasswordFileBytes = 97;

/// The largest password file that is read; anything longer is not a PHC string of ours.
inline constexpr std::size_t kPasswordFileMaxBytes = 512;

/// The cost and size bounds a stored PHC string must keep to be verified at all.
inline constexpr std::uint32_t kPhcMaxMemoryKiB = 262144;
inline constexpr std::uint32_t kPhcMaxPasses = 16;
inline constexpr std::uint32_t kPhcMaxLanes = 8;
inline constexpr std::size_t kPhcMinSaltBytes = 8;
inline constexpr std::size_t kPhcMaxSaltBytes = 64;
inline constexpr std::size_t kPhcMinHashBytes = 16;
inline constexpr std::size_t kPhcMaxHashBytes = 64;

/// A parsed Argon2id PHC string (version 19 only).
struct PhcString {
    std::uint32_t memory_kib = 0;
    std::uint32_t passes = 0;
    std::uint32_t lanes = 0;
    std::string salt;  ///< decoded bytes
    std::string hash;  ///< decoded bytes
};

/// Reads `$argon2id$v=19$m=M,t=T,p=P$SALT$HASH`: decimal numbers without sign or leading
/// zeros, SALT and HASH in canonical unpadded standard Base64, nothing before or after.
/// Nothing when the text has another form, names another algorithm or version, or leaves
/// the bounds: 1 <= t <= 16, 1 <= p <= 8, 8p <= m <= 262,144, salt 8..64 and hash 16..64
/// bytes, at most 512 bytes in all.
std::optional<PhcString> parse_phc_string(std::string_view text);

/// The PHC string of `password` under the account hasher with a fresh 16-byte salt from the
/// system random source. Errors: the random source failed (random source), the hasher could
/// not run (invalid data; for example, no memory).
Result<std::string> hash_new_password(std::string_view password);

/// The PHC string of the account hasher for this salt and hash (22 + 43 Base64 characters).
std::string format_phc_string(std::string_view salt, std::string_view hash);

/// True when `password` hashes, under the parameters and salt written in `stored`, to the
/// stored hash; compared in constant time.
bool verify_password(const PhcString& stored, std::string_view password);

}  // namespace malvora
