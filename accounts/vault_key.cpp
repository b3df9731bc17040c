/*
 * Copies key bytes in and wipes them on destruction with sodium_memzero, which an optimiser may
 * not drop as it can memset.
 */
#include "accounts/vault_key.h"

#include <cstring>

#include <sodium.h>

namespace malvora {

VaultKey::VaultKey(const std::uint8_t (&bytes)[kSize]) { std::memcpy(bytes_.data(), bytes, kSize); }

VaultKey& VaultKey::operator=(const VaultKey& other) {
    bytes_ = other.bytes_;
    return *this;
}

VaultKey::~VaultKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

}  // namespace malvora
