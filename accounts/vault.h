#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "accounts/account_store.h"

namespace malvora {

/// The vault key of `password` for the password file holding `password_file`: Argon2id of the
/// account hasher with the file's bytes as salt. Invalid data when it cannot be derived (for
/// example, a file under Argon2's 8-byte salt minimum).
Result<VaultKey> derive_vault_key(std::string_view password, std::string_view password_file);

/// The sign-in step after the password has been checked, for a key already derived from the
/// password file: makes `name` the signed-in user with `key`, folds a legacy
/// user-<name>.json into the vault and test-reads the preferences. A vault that does not
/// open (damaged, altered, sealed under another key: invalid data) does not lock the user
/// out: it is kept aside as it stands (`keep_damaged_vault_aside`), the user starts with
/// fresh settings and `vault_kept_aside` is set. On an error the user and key stay set; the
/// caller signs the user out. Every account file lies in `store.profile`.
Status open_account_with_key(AccountStore& store, const std::string& name, const VaultKey& key);

/// The signed-in user's vault, or the guest preferences (inicio.json) when nobody is signed
/// in; {} when the file is missing. An unreadable or damaged vault is an error.
Result<Json> load_preferences(const AccountStore& store);

/// Stores the preferences in the signed-in user's vault, or in inicio.json for the guest,
/// by atomic replace. A vault there that does not open is kept aside first (and
/// `vault_kept_aside` set), never overwritten.
Status save_preferences(AccountStore& store, const Json& prefs);

/// Gives the signed-in user's vault, which does not open, a name of its own that says so,
/// byte for byte as it stands: user-<name>.vault.damaged, or .damaged-2 up to .damaged-99
/// where earlier ones are kept already (none is ever replaced). The password file and the
/// identity record are not touched. Returns the name given.
Result<std::string> keep_damaged_vault_aside(const AccountStore& store);

/// True for the error of a vault that does not open: one a sign-in keeps aside rather than
/// failing on (a read error of the file system is none of these).
bool is_damaged_vault(const Error& error);

}  // namespace malvora
