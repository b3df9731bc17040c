#include "google/sign_in.h"

namespace malvora {

// Until the authorization flow exists no flow is ever created: a start fails and the status
// is idle, then expired.
struct GoogleFlow {};

namespace {
constexpr auto kSignInLifetime = std::chrono::seconds(180);
}

bool start_google_sign_in(GoogleSignIn& sign_in) {
    (void)sign_in;
    return false;
}

Json google_status_document(const GoogleSignIn& sign_in) {
    if (std::chrono::steady_clock::now() - sign_in.started_at > kSignInLifetime) return Json{{"state", "expired"}};
    return Json{{"state", "idle"}};
}

void cancel_google_sign_in(GoogleSignIn& sign_in) { sign_in.flow.reset(); }

std::optional<GoogleIdentity> take_verified_google_identity(const GoogleSignIn&) { return std::nullopt; }

}  // namespace malvora
