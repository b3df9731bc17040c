#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "accounts/vault_key.h"
#include "base/clock.h"

namespace malvora {

/// The local account state of one run: who is signed in, the key that opens their files, and
/// the sign-in attempts of the current attempt window. Lives only in memory, so a restart
/// signs everybody out and starts a fresh window.
struct AccountSession {
    /// Empty while nobody is signed in; otherwise a name accepted by `validate_user_name`.
    std::string user;
    /// Present exactly while a user is signed in.
    std::optional<VaultKey> vault_key;
    /// Attempts counted in the current window, 0 to 5; only a new window sets it back to 0.
    std::uint8_t attempt_counter = 0;
    /// Start of the current attempt window: the moment the session record was made, until
    /// the first attempt 60 s or more later opens a new window.
    Clock::time_point attempt_window_start = Clock::now();

    /// True once this sign-in found the user's vault damaged and kept it aside, so that the page
    /// can say why the settings are fresh. Cleared by signing out.
    bool vault_kept_aside = false;

    bool signed_in() const { return !user.empty(); }

    /// Forgets the user and overwrites the key held.
    void sign_out() {
        user.clear();
        vault_key.reset();
        vault_kept_aside = false;
    }
};

}  // namespace malvora
