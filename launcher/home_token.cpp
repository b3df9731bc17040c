#include "launcher/home_token.h"

#include "base/text.h"

namespace malvora {

std::string home_token(const std::array<std::uint8_t, 16>& random_bytes) {
    // Little-endian: the last byte holds the most significant digits.
    std::array<std::uint8_t, 16> big_endian;
    for (std::size_t i = 0; i < 16; ++i) big_endian[i] = random_bytes[15 - i];
    return to_hex(big_endian.data(), big_endian.size());
}

}  // namespace malvora
