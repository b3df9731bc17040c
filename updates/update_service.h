#pragma once

#include <string>

namespace malvora {

/// Starts the update thread when canal.txt in the installation directory configures the
/// channel; returns at once.
void start_updates(std::string installation_directory, std::string settings_path);

}  // namespace malvora
