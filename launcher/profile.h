#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace malvora {

/// <base>/MalvoraBrowser/perfil5-prueba, where <base> is LOCALAPPDATA unchanged when set to
/// anything but the empty text, else the installation directory. An empty value counts as
/// unset: it would make a relative profile path, which the engine resolves against its own
/// folder, so launcher and engine would use different profiles.
std::string profile_directory(const std::string& installation_directory,
                              const std::optional<std::string>& local_app_data);

/// The two start-up settings of machine.json.
struct StartupFlags {
    bool eco = true;
    bool shield = true;
};

/// Each flag is on unless the settings object holds exactly the JSON literal false under
/// its key ("eco", "shield").
StartupFlags startup_flags(const Json& machine_settings);

}  // namespace malvora
