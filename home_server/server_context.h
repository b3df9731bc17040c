#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "accounts/account_store.h"
#include "base/clock.h"
#include "google/sign_in.h"
#include "platform/sockets.h"
#include "updates/page_document.h"

namespace malvora {

/// Everything the home server thread needs, built by start-up and moved into that thread,
/// which from then on owns it alone. The handlers below it take only the parts they use.
struct ServerContext {
    /// A guest context of `profile`, both flags on; start-up fills in the rest.
    explicit ServerContext(Profile profile) : accounts(std::move(profile)) {}

    /// The profile whose files the server reads and writes.
    const Profile& profile() const { return accounts.profile; }

    /// The key a stored page document must be signed with: the update channel's.
    PagePublicKey channel_key = channel_public_key();
    /// Where each render reads and checks the stored page document; kept for the whole run so
    /// that a render of a stored page allocates nothing for it.
    PageBuffers page_buffers;
    Clock::time_point launch_instant;
    /// Whole milliseconds from launch to the first native state, fixed at the first render.
    std::optional<std::uint64_t> startup_ms;
    /// "127.0.0.1:<port>", the only Host value served.
    std::string expected_host;
    /// "/inicio/<home token>", the only target served.
    std::string home_path;
    /// The profile's accounts: the signed-in user, their vault key and the sign-in attempt
    /// window.
    AccountStore accounts;
    GoogleSignIn google;
    bool eco = true;
    bool shield = true;
    platform::Listener listener;
};

}  // namespace malvora
