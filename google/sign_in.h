#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "google/client_config.h"

namespace malvora {

/// The state of one Google sign-in, shared with the thread that completes it.
struct GoogleFlow;

/// The run's Google sign-in record, owned by the home server thread.
struct GoogleSignIn {
    std::optional<GoogleClientConfig> client;
    std::chrono::steady_clock::time_point started_at;
    std::shared_ptr<GoogleFlow> flow;
};

/// Starts a sign-in through the system's web browser. False when it cannot start.
bool start_google_sign_in(GoogleSignIn& sign_in);

/// The status document the page polls: {"state":"idle"}, "waiting", "verified" (with
/// "email"), "failed", or "expired" once more than 180 s have passed since `started_at`.
Json google_status_document(const GoogleSignIn& sign_in);

/// Drops the home server's reference to the current flow.
void cancel_google_sign_in(GoogleSignIn& sign_in);

/// A Google account's verified address and subject identifier.
struct GoogleIdentity {
    std::string email;
    std::string sub;
};

/// Copies of the verified identity while the current flow is verified and no more than 180 s
/// have passed since `started_at`; nothing otherwise. Leaves the flow as it is.
std::optional<GoogleIdentity> take_verified_google_identity(const GoogleSignIn& sign_in);

}  // namespace malvora
