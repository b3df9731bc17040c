#pragma once

#include <cstddef>

#include "base/result.h"

namespace malvora::platform {

/// Fills `buffer` from the system random source. A random-source error when the source
/// reports failure; the buffer's content is then unspecified.
Status fill_random(void* buffer, std::size_t size);

}  // namespace malvora::platform
