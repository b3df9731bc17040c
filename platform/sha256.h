#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/result.h"

namespace malvora::platform {

/// SHA-256 (FIPS 180-4) at the processor's speed. Linux: OpenSSL's libcrypto, which uses the
/// SHA instructions where the processor has them. Windows: those instructions directly when
/// the processor has them (Sha256Extensions), else the system's CNG. Move-only.
class Sha256 {
public:
    /// A fresh digest; an error when the system's provider cannot be opened.
    static Result<Sha256> start();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

    /// Feeds `size` more bytes of the message.
    Status update(const void* bytes, std::size_t size);

    /// The digest of everything fed so far. The object cannot be fed again afterwards.
    Result<std::array<std::uint8_t, 32>> finish();

private:
    Sha256() = default;
    void release();
    void* state_ = nullptr;  // BCRYPT_HASH_HANDLE on Windows, EVP_MD_CTX* elsewhere
};

}  // namespace malvora::platform
