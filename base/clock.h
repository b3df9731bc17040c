#pragma once

#include <chrono>

namespace malvora {

/// The clock every interval of the program is measured on: monotonic, so that a change of the
/// system's time neither ends a wait early nor stretches it.
using Clock = std::chrono::steady_clock;

}  // namespace malvora
