#include "google/sign_in.h"

#include <system_error>
#include <thread>

#include "base/secret_text.h"
#include "google/authorization_url.h"
#include "google/pkce.h"
#include "google/sign_in_worker.h"
#include "platform/browser.h"
#include "platform/sockets.h"

namespace malvora {

namespace {

constexpr int kCallbackBacklog = 128;

// The limit is inclusive: an age of 180 s passes and one nanosecond more does not. A `now` before
// the start gives a negative age, which passes too.
bool within_lifetime(const GoogleSignIn& sign_in, Clock::time_point now) {
    return now - sign_in.started_at <= kGoogleSignInLifetime;
}

bool is_waiting(const std::shared_ptr<GoogleFlow>& flow) {
    return flow && std::holds_alternative<GoogleFlowWaiting>(flow->state());
}

}  // namespace

bool start_google_sign_in(GoogleSignIn& sign_in, Clock::time_point now) {
    if (!sign_in.client) return false;
    // A sign-in in progress keeps its listener and its browser window.
    if (within_lifetime(sign_in, now) && is_waiting(sign_in.flow)) return true;

    GoogleSignInTask task;
    auto listener = platform::Listener::bind_loopback(0, kCallbackBacklog);
    if (!listener) return false;
    if (!listener->set_nonblocking()) return false;
    auto port = listener->local_port();
    if (!port) return false;
    // What ends this sign-in's thread early when the flow is dropped or replaced.
    auto cancel = platform::WakeSignal::open();
    if (!cancel) return false;
    task.listener = std::move(*listener);
    task.expected_host = "127.0.0.1:" + std::to_string(*port);
    task.redirect_uri = "http://" + task.expected_host + "/oauth-callback";

    auto state = random_hex_secret();
    if (!state) return false;
    task.state = std::move(*state);
    auto verifier = random_hex_secret();
    if (!verifier) return false;
    task.code_verifier = std::move(*verifier);

    std::string url = authorization_url(sign_in.client->client_id, task.redirect_uri, task.state,
                                        code_challenge_for(task.code_verifier));
    const bool opened = platform::open_in_default_browser(url).ok();
    wipe_secret(url);  // it holds the state
    if (!opened) return false;

    task.client_id = sign_in.client->client_id;
    task.client_secret = sign_in.client->client_secret;
    auto flow = std::make_shared<GoogleFlow>(std::move(*cancel));
    task.flow = flow;
    // One sign-in at a time: the one replaced stops listening now, not after its 120 s.
    if (sign_in.flow) sign_in.flow->cancel();
    sign_in.flow = flow;
    sign_in.started_at = now;
    try {
        std::thread(google_sign_in_worker, std::move(task)).detach();
    } catch (const std::system_error&) {
        // The task went with the failed thread, its listener closed; the flow must not be
        // left waiting for a redirect nobody serves.
        flow->finish(GoogleFlowFailed{});
        return false;
    }
    return true;
}

Json google_status_document(const GoogleSignIn& sign_in, Clock::time_point now) {
    if (!within_lifetime(sign_in, now)) return Json{{"state", "expired"}};
    if (!sign_in.flow) return Json{{"state", "idle"}};
    // All tests below look at this one copy, so a thread finishing in between cannot mix two
    // states in one answer.
    const GoogleFlowState state = sign_in.flow->state();
    if (std::holds_alternative<GoogleFlowWaiting>(state)) return Json{{"state", "waiting"}};
    if (const auto* verified = std::get_if<GoogleFlowVerified>(&state))
        return Json{{"email", verified->identity.email}, {"state", "verified"}};
    return Json{{"state", "failed"}};
}

void cancel_google_sign_in(GoogleSignIn& sign_in) {
    if (sign_in.flow) sign_in.flow->cancel();
    sign_in.flow.reset();
}

std::optional<GoogleIdentity> take_verified_google_identity(const GoogleSignIn& sign_in, Clock::time_point now) {
    if (!within_lifetime(sign_in, now) || !sign_in.flow) return std::nullopt;
    GoogleFlowState state = sign_in.flow->state();
    // Moves out of the local copy, so the flow keeps its identity and a second call gives it
    // again.
    if (auto* verified = std::get_if<GoogleFlowVerified>(&state)) return std::move(verified->identity);
    return std::nullopt;
}

}  // namespace malvora
