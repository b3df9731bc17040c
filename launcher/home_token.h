#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace malvora {

/// How many random bytes a home token is made of.
inline constexpr std::size_t kHomeTokenBytes = 16;

/// The home token: the 16 random bytes read as one unsigned 128-bit little-endian integer,
/// written as 32 lowercase hexadecimal digits (zero-padded on the left).
std::string home_token(const std::array<std::uint8_t, kHomeTokenBytes>& random_bytes);

}  // namespace malvora
