#pragma once

#include "base/json.h"
#include "home_server/server_context.h"

namespace malvora {

/// The signed-in user's identity summary {"email","provider","verified"}, or {} when nobody
/// is signed in or there is no readable record. Never fails.
Json read_identity(const ServerContext& context);

}  // namespace malvora
