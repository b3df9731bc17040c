#pragma once

#include <chrono>
#include <string>

#include "base/result.h"
#include "platform/sockets.h"

namespace malvora {

/// How long the callback listener waits for the browser's redirect.
inline constexpr std::chrono::milliseconds kCallbackWait = std::chrono::seconds(120);

/// Serves the one-off loopback redirect of a sign-in on `listener` (non-blocking, bound to
/// `expected_host`) until a request passes `callback_code`, `wait` has passed or `cancel` is
/// raised. Between connections it waits up to 100 ms at a time for the next one. Connections
/// are served one at a time: each gets read and write time-outs of 1 s, is read for at most
/// 2 s and until its header block ends or 8,192 bytes are held, and is answered with the
/// plain-text reply "200 OK" (the code was found) or "400 Bad Request", then closed. Gives the
/// code, or fails on time-out, on an accept or wait error, when time-outs cannot be set, or at
/// once when `cancel` is raised (a connection being read then is closed without a reply). The
/// listener is closed before it returns, in every case.
Result<std::string> await_oauth_callback(platform::Listener listener, const std::string& expected_host,
                                         const std::string& expected_state, const platform::WakeSignal& cancel,
                                         std::chrono::milliseconds wait = kCallbackWait);

/// The whole reply the callback listener writes for a found code (`accepted`) or a rejected
/// request.
std::string callback_reply(bool accepted);

}  // namespace malvora
