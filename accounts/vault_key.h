#pragma once

#include <array>
#include <cstdint>

namespace malvora {

/// The 32-byte key that seals a signed-in user's files. Its bytes are overwritten with zeros
/// when the key is destroyed or replaced.
class VaultKey {
public:
    static constexpr std::size_t kSize = 32;

    VaultKey() { bytes_.fill(0); }
    explicit VaultKey(const std::uint8_t (&bytes)[kSize]);
    VaultKey(const VaultKey& other) : bytes_(other.bytes_) {}
    VaultKey& operator=(const VaultKey& other);
    ~VaultKey();

    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }

private:
    std::array<std::uint8_t, kSize> bytes_;
};

}  // namespace malvora
