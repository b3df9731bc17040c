#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "profile/profile.h"
#include "profile/profile_writes.h"

// The account files of the profile directory, by name. They are written in the two ways of
// profile/profile_writes.h (exclusive create, atomic replace) and read with
// `platform::read_file_at_most`.
//
// Every account file lies directly in the profile directory. The callers pass validated user
// names; the builders
// check the user-name rule again (3 to 22 bytes of a-z, 0-9 and _), so that a name that
// slipped past validation can never hold a dot, a separator or anything else that would name
// another file. Such a name gives invalid data.
namespace malvora {

/// account-<name>.phc: the password's PHC string, created once and never rewritten.
Result<std::string> password_file_path(const Profile& profile, std::string_view name);

/// account-<name>.identity: the sealed identity record.
Result<std::string> identity_file_path(const Profile& profile, std::string_view name);

/// user-<name>.vault: the sealed preference vault.
Result<std::string> vault_file_path(const Profile& profile, std::string_view name);

/// user-<name>.json: the plain preferences file of older versions, the vault path with its
/// extension replaced by "json". Read once at sign-in and deleted.
Result<std::string> legacy_preferences_path(const Profile& profile, std::string_view name);

}  // namespace malvora
