#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"
#include "accounts/session.h"

namespace malvora {

/// Sign-in step after the password has been checked: derives the vault key from the password
/// with the password file's bytes as salt, makes `name` the signed-in user, folds a legacy
/// user-<name>.json into the vault, and test-reads the preferences. On an error after the
/// user was set, the caller signs the user out. Every account file lies next to
/// `settings_path` (<profile>/inicio.json).
Status open_account(AccountSession& session, const std::string& settings_path, const std::string& name,
                    const std::string& password);

/// The signed-in user's vault, or the guest preferences (inicio.json) when nobody is signed
/// in; {} when the file is missing. An unreadable or damaged vault is an error.
Result<Json> load_preferences(const AccountSession& session, const std::string& settings_path);

/// Stores the preferences in the signed-in user's vault, or in inicio.json for the guest,
/// by atomic replace.
Status save_preferences(const AccountSession& session, const std::string& settings_path, const Json& prefs);

}  // namespace malvora
