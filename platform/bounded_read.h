#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace malvora::platform {

/// One read of up to `size` bytes into `buffer`: the count read, 0 at the end.
using ReadPiece = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

/// Reads pieces until the end and returns the bytes. More than `limit` bytes are invalid
/// data with the message `too_long`; at most `limit` + 1 bytes are ever asked for, so a
/// source that never ends, or grows meanwhile, costs no more. A failed read's error is
/// returned as it is.
Result<std::string> read_at_most(const ReadPiece& read, std::size_t limit, std::string_view too_long);

}  // namespace malvora::platform
