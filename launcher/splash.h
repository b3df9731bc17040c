#pragma once

#include "platform/process.h"

namespace malvora {

/// Shows the splash picture until the engine shows its window, the engine ends, or 12 whole
/// seconds pass, checking every 45 milliseconds. Never fails: without the picture or its
/// window it returns at once.
void show_splash(platform::Process& engine);

}  // namespace malvora
