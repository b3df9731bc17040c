#pragma once

#include "home_server/server_context.h"

namespace malvora {

/// The home server thread's body: accepts and serves one connection at a time.
void serve_home(ServerContext context);

}  // namespace malvora
