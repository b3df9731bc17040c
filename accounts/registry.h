#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "accounts/account_store.h"
#include "accounts/google_link.h"
#include "accounts/user_name.h"
#include "base/json.h"
#include "base/result.h"

namespace malvora {

/// The length of the attempt window.
inline constexpr auto kAttemptWindow = std::chrono::seconds(60);
/// The register and login requests (and any other action text but logout and set_email)
/// processed per window, whatever their outcome; later ones are answered "invalid" at once.
inline constexpr std::uint8_t kAttemptsPerWindow = 5;

/// Handles an account action posted by the page: "register", "login", "logout", "set_email";
/// any other action text (a missing one reads as empty) passes the attempt gate and the field
/// checks like a sign-in and is then answered "invalid". The account files lie in
/// `store.profile`; `google` links to the run's Google sign-in, whose verified identity a
/// register with provider "google" takes and whose flow a successful register, login or logout
/// drops.
/// `now` is the current instant of the clock the attempt window is measured on.
///
/// A register leaves either no account or a whole one, even when it fails or the process is
/// killed: it writes the identity record first and publishes the password file last, in a
/// turn that registers on the profile take one at a time (see `kRegisterLockFile`).
///
/// Replies "ok" or "invalid". Errors (the caller closes the connection without a reply): the
/// random source failed, the register's turn did not come, or the identity record or the
/// password file could not be written during register (no account then); the sign-in step
/// failed during register or login (signed out then, and the new account stays whole); the
/// identity record failed during set_email (still signed in).
Result<std::string> handle_account_action(AccountStore& store, GoogleLink& google, const Json& request,
                                          Clock::time_point now);

}  // namespace malvora
