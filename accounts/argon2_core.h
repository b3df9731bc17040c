#pragma once

#include <cstddef>
#include <cstdint>

// libsodium's public crypto_pwhash takes a salt of exactly 16 bytes, but the vault key is
// derived with the whole password file (normally 97 bytes) as its salt. libsodium's own
// Argon2 core takes any salt of 8 bytes or more (ARGON2_SALT_TOO_SHORT below that). The
// static library exports it, but the installed headers do not declare it, so its one
// prototype lives here, as crypto_pwhash/argon2/argon2.h in libsodium's source declares it.
// Returns 0 (ARGON2_OK) on success, a negative Argon2 error code otherwise.
extern "C" int argon2id_hash_raw(const std::uint32_t t_cost, const std::uint32_t m_cost,
                                 const std::uint32_t parallelism, const void* pwd, const std::size_t pwdlen,
                                 const void* salt, const std::size_t saltlen, void* hash, const std::size_t hashlen);
