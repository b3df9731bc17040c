#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace malvora::platform {

/// SHA-256 (FIPS 180-4) on the x86 SHA extensions, for systems whose own library does not use
/// them. Only to be used when `available()` says the processor has them.
class Sha256Extensions {
public:
    /// True when this processor has the SHA extensions (and SSSE3 and SSE4.1, which the
    /// rounds use too).
    static bool available();

    Sha256Extensions();
    void update(const void* bytes, std::size_t size);
    std::array<std::uint8_t, 32> finish();

private:
    std::uint32_t state_[8];
    unsigned char pending_[64];
    std::size_t pending_size_ = 0;
    std::uint64_t total_bytes_ = 0;
};

}  // namespace malvora::platform
