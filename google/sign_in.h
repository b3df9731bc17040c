#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "google/client_config.h"
#include "google/flow.h"

namespace malvora {

/// How long a sign-in's result can be seen and taken after its start.
inline constexpr std::chrono::seconds kGoogleSignInLifetime{180};

/// The run's Google sign-in record, owned by the home server thread, which alone reads or
/// changes it.
struct GoogleSignIn {
    /// Absent when google-oauth.json gives no client: every start fails.
    std::optional<GoogleClientConfig> client;
    /// Set at start-up and at every successful start.
    Clock::time_point started_at;
    /// The current sign-in, or none.
    std::shared_ptr<GoogleFlow> flow;
};

/// Starts a sign-in through the system's default web browser. With a flow still waiting and no more
/// than `kGoogleSignInLifetime` since `started_at`, succeeds and does nothing more. Otherwise binds
/// a non-blocking loopback listener, draws `state` and the PKCE verifier, opens the authorization
/// URL, makes a new waiting flow the current one (the flow it replaces is cancelled), sets
/// `started_at` to `now` and starts the sign-in thread with the listener and its own copies of the
/// secrets. Fails, leaving the record as it was, without a client, on a socket error, a
/// random-source failure or when the browser cannot be opened. When the thread cannot be created
/// the new flow is failed (its listener closed) and the start fails.
bool start_google_sign_in(GoogleSignIn& sign_in,
                          Clock::time_point now = Clock::now());

/// The status document the page polls: {"state":"expired"} when more than `kGoogleSignInLifetime`
/// has passed since `started_at` (exactly that long is still within), else "idle" without a flow,
/// "waiting", {"email":…,"state":"verified"} or "failed". The subject identifier is never in it.
Json google_status_document(const GoogleSignIn& sign_in,
                            Clock::time_point now = Clock::now());

/// Cancels the current flow and drops the home server's reference to it; `started_at` stays.
/// Its sign-in thread, if it still runs, closes its listener and ends at once.
void cancel_google_sign_in(GoogleSignIn& sign_in);

/// Copies of the verified identity while the current flow is verified and no more than
/// `kGoogleSignInLifetime` has passed since `started_at`; nothing otherwise. Leaves the flow
/// as it is.
std::optional<GoogleIdentity> take_verified_google_identity(
    const GoogleSignIn& sign_in, Clock::time_point now = Clock::now());

}  // namespace malvora
