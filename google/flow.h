#pragma once

#include <mutex>
#include <string>
#include <variant>

#include "base/google_identity.h"
#include "platform/sockets.h"

namespace malvora {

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
///
/// The home server ends a flow it drops or replaces with `cancel`: the sign-in thread's waits
/// watch the flow's wake signal, so its listener stops and closes at once and the thread ends
/// without an exchange. The signal is atomic and needs no lock.
struct GoogleFlow {
public:
    /// A flow whose cancel only sets the flag (its sign-in thread sees it between waits).
    GoogleFlow() = default;
    /// A flow whose cancel wakes its sign-in thread's waits through `wake`.
    explicit GoogleFlow(platform::WakeSignal wake) : cancel_(std::move(wake)) {}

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

    /// Tells the sign-in thread to stop; its result would be read by nobody.
    void cancel() { cancel_.raise(); }

    /// Raised by `cancel`; the sign-in thread's waits watch it.
    const platform::WakeSignal& cancelled() const { return cancel_; }

private:
    platform::WakeSignal cancel_;
    mutable std::mutex mutex_;
    GoogleFlowState state_ = GoogleFlowWaiting{};
};

}  // namespace malvora
