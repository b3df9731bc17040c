#pragma once

#include <memory>
#include <string>

#include "google/flow.h"
#include "platform/sockets.h"

namespace malvora {

/// What one sign-in thread owns: the callback listener, its own copies of the values the
/// start made or holds, and its reference to the flow. The secrets are wiped when it goes.
struct GoogleSignInTask {
    platform::Listener listener;
    std::string expected_host;
    std::string state;
    std::string client_id;
    std::string client_secret;
    std::string redirect_uri;
    std::string code_verifier;
    std::shared_ptr<GoogleFlow> flow;

    GoogleSignInTask() = default;
    GoogleSignInTask(GoogleSignInTask&&) = default;
    GoogleSignInTask& operator=(GoogleSignInTask&&) = delete;
    GoogleSignInTask(const GoogleSignInTask&) = delete;
    GoogleSignInTask& operator=(const GoogleSignInTask&) = delete;
    ~GoogleSignInTask();
};

/// The body of a sign-in thread: waits for the browser's redirect, exchanges the code for the
/// identity and stores Verified or Failed in the flow, once. Every problem ends in Failed;
/// nothing is reported otherwise. A cancel of the flow ends the wait at once and skips the
/// exchange.
void google_sign_in_worker(GoogleSignInTask task);

}  // namespace malvora
