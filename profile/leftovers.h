#pragma once

#include <string>
#include <string_view>

// The temporary files a launcher killed in the middle of a write leaves in the profile.
// Every write makes one of its own (see profile_writes.h) and renames it or removes it; one
// left by a crash is never read and never in the way, but they pile up, and one of a register
// that never finished holds a password's hash.
namespace malvora {

/// True when `file_name` is exactly a name the launcher gives its own temporary files:
/// `<stem>.<16 hex digits>.part` for the stems inicio, machine, ventana, estado, update,
/// user-<name> and account-<name>; `account-<name>.identity.<16 hex digits>.part`; the fixed
/// `update.part` of earlier versions; and `<lock>.<16 hex digits>.new` for the two lock files
/// (MalvoraBrowser03, accounts.lock), which earlier versions put in place that way. `<name>`
/// is a user name (3 to 22 of a-z, 0-9, _); the digits are lower-case.
bool is_leftover_temporary(std::string_view file_name);

/// Removes every file of the profile directory whose name `is_leftover_temporary`, and nothing
/// else. Only while this process holds the profile's lock, when no other write can be under
/// way. Never fails: what cannot be removed stays.
void remove_leftover_temporaries(const std::string& profile_directory);

}  // namespace malvora
