#pragma once

#include <string>
#include <string_view>

#include "accounts/account_store.h"
#include "base/email_address.h"
#include "base/json.h"
#include "base/result.h"

// The identity record: account-<name>.identity, a sealed file under the signed-in user's vault
// key whose associated data is the identity label followed by the user name, so a record
// moved to another account's file name, or opened under another key, does not authenticate.
namespace malvora {

/// The 28-byte label that starts the identity record's associated data.
inline constexpr std::string_view kIdentityLabel = "malvora/account-identity/v1:";
static_assert(kIdentityLabel.size() == 28);

/// The terms date every identity record carries.
inline constexpr std::string_view kTermsDate = "2026-12-18";

/// The associated data of `user`'s identity record: the label, then the name.
std::string identity_associated_data(std::string_view user);

/// The record of an address the user declared: {"email","provider":"email","terms",
/// "verified":false}.
Json declared_email_record(const std::string& email);

/// The record of an address Google verified: {"email","provider":"google","sub","terms",
/// "verified":true}.
Json google_identity_record(const std::string& email, const std::string& sub);

/// Seals `record` for the signed-in user and replaces account-<name>.identity (see
/// `write_replacing`). Errors: nobody is signed in or no key is held (permission denied), the
/// random source or the cipher failed, the write failed; nothing is written then.
Status write_identity(const AccountStore& store, const Json& record);

/// The same for `user` under `key`, whether or not anybody is signed in: a register writes
/// the record before the account's password file exists.
Status write_identity_of(const Profile& profile, const std::string& user, const VaultKey& key, const Json& record);

/// The signed-in user's identity summary: exactly "email", "provider" and "verified" copied
/// from the record (null for each it lacks, all three null when it is not an object), or {}
/// when nobody is signed in or the record is missing, over `kIdentityMaxBytes` (not read then),
/// unreadable, from another key or another account's name, altered, or not JSON. Never fails,
/// and never changes the file.
Json read_identity(const AccountStore& store);

}  // namespace malvora
