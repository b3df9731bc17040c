#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"
#include "home_server/server_context.h"

namespace malvora {

/// Handles an account action posted by the page ("register", "login", "logout",
/// "set_email", and the Google actions while someone is signed in). The reply body is
/// "ok" or "invalid"; an I/O error closes the connection without a reply.
Result<std::string> handle_account_action(ServerContext& context, const Json& request);

}  // namespace malvora
