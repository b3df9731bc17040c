#pragma once

#include <cstddef>

namespace malvora::platform {

/// Fills `buffer` from the system random source. Returns false when the source reports
/// failure; the buffer's content is then unspecified.
bool fill_random(void* buffer, std::size_t size);

}  // namespace malvora::platform
