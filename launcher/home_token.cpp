#include "launcher/home_token.h"

#include "base/text.h"

namespace malvora {

std::string home_token(const std::array<std::uint8_t, kHomeTokenBytes>& random_bytes) {
    // Little-endian: the last byte holds the most significant digits.
    std::array<std::uint8_t, kHomeTokenBytes> big_endian;
    for (std::size_t i = 0; i < kHomeTokenBytes; ++i) big_endian[i] = random_bytes[kHomeTokenBytes - 1 - i];
    return to_hex(big_endian.data(), big_endian.size());
}

}  // namespace malvora
