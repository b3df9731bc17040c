#pragma once

#include <string>

#include "profile/profile.h"

namespace malvora {

/// Starts the update thread when canal.txt in the installation directory configures the
/// channel, and returns at once; otherwise writes "Canal sin configurar" to estado.txt. The
/// thread checks the channel at once and then every six hours, forever, writing each
/// status to estado.txt; nobody waits for it. If the thread cannot be created,
/// "No se pudo comprobar" is written so that the page never shows an earlier run's status.
/// Write failures are ignored.
void start_update_service(std::string installation_directory, Profile profile);

}  // namespace malvora
