#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"
#include "home_server/gate.h"
#include "home_server/server_context.h"

// The actions the page posts: the Google ones go to the run's sign-in, every other to the
// profile's accounts, which reach the sign-in through a link of their own.
namespace malvora {

/// Answers the posted `request`, whose "action" member is the text `action`: "google_status"
/// (while nobody is signed in) with the sign-in's status document, "google_cancel" and
/// "google_start" (while nobody is signed in) with "ok" or "invalid"; any other with the
/// account registry's answer. An error means: close the connection without a reply.
Result<Reply> dispatch_action(ServerContext& context, const Json& request, const std::string& action);

}  // namespace malvora
