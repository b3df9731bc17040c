#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "platform/owned_handle.h"

namespace malvora::platform {

/// SHA-256 (FIPS 180-4) at the processor's speed. Linux: OpenSSL's libcrypto, which uses the
/// SHA instructions where the processor has them. Windows: those instructions directly when
/// the processor has them (Sha256Extensions), else the system's CNG. Move-only.
class Sha256 {
public:
    /// A fresh digest; an error when the system's provider cannot be opened.
    static Result<Sha256> start();
    /// Feeds `size` more bytes of the message.
    Status update(const void* bytes, std::size_t size);

    /// The digest of everything fed so far. The object cannot be fed again afterwards.
    Result<std::array<std::uint8_t, 32>> finish();

private:
    // A digest's state: the EVP_MD_CTX elsewhere, on Windows what holds the CNG hash or the
    // processor's own; each platform frees its kind.
    struct StateTraits {
        using Value = void*;
        static constexpr void* none() { return nullptr; }
        static void* adopted(void* state) { return state; }
        static void close(void* state);
    };
    Sha256() = default;
    OwnedHandle<StateTraits> state_;
};

}  // namespace malvora::platform
