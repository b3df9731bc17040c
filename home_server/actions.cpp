/*
 * Routes a posted action either straight to the run's Google sign-in or to the account registry,
 * which gets a `SignInLink` to read or drop that same sign-in.
 */
#include "home_server/actions.h"

#include <optional>

#include "accounts/registry.h"
#include "base/clock.h"
#include "google/sign_in.h"

namespace malvora {

namespace {

// The run's Google sign-in as the account registry sees it.
class SignInLink final : public GoogleLink {
public:
    explicit SignInLink(GoogleSignIn& sign_in) : sign_in_(sign_in) {}

    std::optional<GoogleIdentity> take_verified_identity() override { return take_verified_google_identity(sign_in_); }

    void drop_flow() override { cancel_google_sign_in(sign_in_); }

private:
    GoogleSignIn& sign_in_;
};

}  // namespace

Result<Reply> dispatch_action(ServerContext& context, const Json& request, const std::string& action) {
    const bool signed_in = context.accounts.session.signed_in();
    // While somebody is signed in, this action and "google_start" match no branch here and fall
    // through to the account registry; "google_cancel" is handled in either case.
    if (action == "google_status" && !signed_in) return ok_reply(to_compact_json(google_status_document(context.google)));
    if (action == "google_cancel") {
        cancel_google_sign_in(context.google);
        return ok_reply("ok");
    }
    if (action == "google_start" && !signed_in) return ok_reply(start_google_sign_in(context.google) ? "ok" : "invalid");
    // Holds only a reference to the sign-in in `context`, so making one per request is cheap and
    // keeps no state.
    SignInLink google(context.google);
    auto answer = handle_account_action(context.accounts, google, request, Clock::now());
    if (!answer) return answer.error();
    return ok_reply(std::move(*answer));
}

}  // namespace malvora
