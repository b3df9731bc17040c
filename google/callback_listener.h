#pragma once

#include <chrono>
#include <string>

#include "base/result.h"
#include "platform/sockets.h"

namespace malvora {

/// How long the callback listener waits for the browser's redirect.
inline constexpr std::chrono::milliseconds kCallbackWait = std::chrono::seconds(120);

/// Serves the one-off loopback redirect of a sign-in on `listener` (non-blocking, bound to
/// `expected_host`) until a request passes `callback_code` or `wait` has passed. Connections
/// are served one at a time: each gets read and write time-outs of 1 s, is read for at most
/// 2 s and until its header block ends or 8,192 bytes are held, and is answered with the
/// plain-text reply "200 OK" (the code was found) or "400 Bad Request", then closed. Gives the
/// code, or fails on time-out, on an accept error or when time-outs cannot be set. The
/// listener is closed before it returns, in every case.
Result<std::string> await_oauth_callback(platform::Listener listener, const std::string& expected_host,
                                         const std::string& expected_state,
                                         std::chrono::milliseconds wait = kCallbackWait);

/// The whole reply the callback listener writes for a found code (`accepted`) or a rejected
/// request.
std::string callback_reply(bool accepted);

}  // namespace malvora
