#pragma once

#include "base/json.h"
#include "base/result.h"
#include "home_server/gate.h"
#include "home_server/server_context.h"

namespace malvora {

/// Stores the preferences request `request` (a JSON object without a string "action"): its
/// "profile" must be the signed-in user name (empty while nobody is signed in) and its "prefs"
/// an object, else the refusal. Writes {"eco":…,"shield":…} from prefs to machine.json in place
/// for the next start, then stores the whole prefs object (vault or inicio.json). Replies
/// "200 OK" "ok"; an error from either write closes the connection without a reply.
Result<Reply> store_preferences(ServerContext& context, const Json& request);

}  // namespace malvora
