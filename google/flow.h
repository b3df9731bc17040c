#pragma once

#include <mutex>
#include <string>
#include <variant>

namespace malvora {

/// A Google account's verified address and subject identifier.
struct GoogleIdentity {
    std::string email;
    std::string sub;
};

/// The sign-in has been started and has not ended yet.
struct GoogleFlowWaiting {};
/// The sign-in ended with a verified identity.
struct GoogleFlowVerified {
    GoogleIdentity identity;
};
/// The sign-in ended without one (no redirect in time, a rejected exchange, any error).
struct GoogleFlowFailed {};

using GoogleFlowState = std::variant<GoogleFlowWaiting, GoogleFlowVerified, GoogleFlowFailed>;

/// The state of one Google sign-in, shared (through std::shared_ptr, whose count is atomic)
/// by the home server thread and the sign-in's own thread. The mutex is held only to copy or
/// replace the state, never across another operation.
struct GoogleFlow {
public:
    /// A copy of the current state.
    GoogleFlowState state() const {
        std::lock_guard lock(mutex_);
        return state_;
    }

    /// Stores the sign-in's final state in place of Waiting.
    void finish(GoogleFlowState final_state) {
        std::lock_guard lock(mutex_);
        state_ = std::move(final_state);
    }

private:
    mutable std::mutex mutex_;
    GoogleFlowState state_ = GoogleFlowWaiting{};
};

}  // namespace malvora
