#include "google/sign_in_worker.h"

#include "base/secret_text.h"
#include "google/callback_listener.h"
#include "google/token_exchange.h"

namespace malvora {

// Runs for moved-from tasks too, where a short string may have left its bytes behind.
GoogleSignInTask::~GoogleSignInTask() {
    wipe_secret(state);
    wipe_secret(client_secret);
    wipe_secret(code_verifier);
}

void google_sign_in_worker(GoogleSignInTask task) {
    GoogleFlowState outcome = GoogleFlowFailed{};
    // Nothing may escape a thread's body; an exception (memory) is one more failure.
    try {
        auto code =
            await_oauth_callback(std::move(task.listener), task.expected_host, task.state, task.flow->cancelled());
        // A cancelled flow's result is read by nobody: no exchange for it.
        if (code && !task.flow->cancelled().raised()) {
            WipeOnExit wipe_code(*code);
            auto identity = exchange_code_for_identity(task.client_id, task.client_secret, task.redirect_uri,
                                                       task.code_verifier, *code);
            if (identity) outcome = GoogleFlowVerified{std::move(*identity)};
        }
    } catch (...) {
        outcome = GoogleFlowFailed{};
    }
    task.flow->finish(std::move(outcome));
}

}  // namespace malvora
