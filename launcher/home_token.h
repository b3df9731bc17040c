#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace malvora {

/// The home token: the 16 random bytes read as one unsigned 128-bit little-endian integer,
/// written as 32 lowercase hexadecimal digits (zero-padded on the left).
std::string home_token(const std::array<std::uint8_t, 16>& random_bytes);

}  // namespace malvora
