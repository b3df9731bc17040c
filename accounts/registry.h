#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "accounts/google_link.h"
#include "accounts/session.h"
#include "base/json.h"
#include "base/result.h"

namespace malvora {

/// The length of the attempt window.
inline constexpr auto kAttemptWindow = std::chrono::seconds(60);
/// The register and login requests (and any other action text but logout and set_email)
/// processed per window, whatever their outcome; later ones are answered "invalid" at once.
inline constexpr std::uint8_t kAttemptsPerWindow = 5;

/// The file in the profile directory whose lock a register holds while it checks and takes
/// the name, so that registers of one profile take turns across servers and processes.
inline constexpr std::string_view kRegisterLockFile = "accounts.lock";

/// Handles an account action posted by the page: "register", "login", "logout", "set_email";
/// any other action text (a missing one reads as empty) passes the attempt gate and the field
/// checks like a sign-in and is then answered "invalid". The account files lie next to
/// `settings_path`; `google` links to the run's Google sign-in, whose verified identity a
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
Result<std::string> handle_account_action(AccountSession& session, const std::string& settings_path,
                                          GoogleLink& google, const Json& request, Clock::time_point now);

/// The name as an account is known by: leading and trailing Unicode white space removed, A-Z
/// folded to a-z, then 3 to 22 bytes of a-z, 0-9 and _; nothing for any other name.
std::optional<std::string> validate_user_name(std::string_view name);

}  // namespace malvora
