#pragma once

#include <string>

#include "platform/process.h"

namespace malvora {

/// True when this process may go on as the only launcher of the session; false when another
/// launcher runs (its browser window has then been brought forward).
bool claim_single_instance(const std::string& profile_directory);

/// Shows the splash picture until the engine shows its window, ends, or 12 seconds pass.
void show_splash(platform::Process& engine);

}  // namespace malvora
