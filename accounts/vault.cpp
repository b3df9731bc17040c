#include "accounts/vault.h"

#include <cstdint>

#include <sodium.h>

#include "accounts/argon2_core.h"
#include "accounts/file_store.h"
#include "accounts/password_hash.h"
#include "accounts/sealed.h"
#include "platform/files.h"
#include "profile/settings_file.h"

namespace malvora {

namespace {

// Folds user-<name>.json of older versions into a new vault. The legacy file is deleted only
// once the vault has been written and opens again to the same value, so a value that cannot
// become a loadable vault (too large, say) fails the sign-in and stays where it was.
Status migrate_legacy_preferences(AccountSession& session, const std::string& settings_path) {
    auto legacy_path = legacy_preferences_path(settings_path, session.user);
    if (!legacy_path) return legacy_path.error();
    auto vault_path = vault_file_path(settings_path, session.user);
    if (!vault_path) return vault_path.error();
    const std::string& legacy = *legacy_path;
    if (!file_exists(legacy) || file_exists(*vault_path)) return {};

    // Its text may hold white space that the vault's compact form drops, so it may be larger
    // than a vault's preferences; still, it is read only up to a bound.
    constexpr std::size_t kMaxLegacyPreferencesBytes = 1024 * 1024;
    auto text = platform::read_file_at_most(legacy, kMaxLegacyPreferencesBytes);
    if (!text) return text.error();
    auto value = parse_json(*text);
    if (!value) return Error::invalid_data("the legacy preferences file is not JSON");
    if (Status saved = save_preferences(session, settings_path, *value); !saved) return saved;

    auto reloaded = load_preferences(session, settings_path);
    if (!reloaded) return reloaded.error();
    if (*reloaded != *value) return Error::invalid_data("the migrated vault does not hold the legacy preferences");
    return platform::remove_file(legacy);
}

}  // namespace

// The key always uses the account hasher's parameters, whatever the PHC string in the file names.
Result<VaultKey> derive_vault_key(std::string_view password, std::string_view password_file) {
    // sodium_init picks the fastest Argon2 block function for this processor (a third less
    // time than the portable one it starts with). A failure leaves the portable code in place,
    // which computes the same bytes.
    [[maybe_unused]] const int initialised = sodium_init();
    std::uint8_t bytes[VaultKey::kSize];
    const int rc = argon2id_hash_raw(kAccountHasherPasses, kAccountHasherMemoryKiB, kAccountHasherLanes,
                                     password.data(), password.size(), password_file.data(), password_file.size(),
                                     bytes, sizeof bytes);
    if (rc != 0) {
        sodium_memzero(bytes, sizeof bytes);
        return Error::invalid_data("the vault key cannot be derived from this password file");
    }
    VaultKey key(bytes);
    sodium_memzero(bytes, sizeof bytes);
    return key;
}

Status open_account_with_key(AccountSession& session, const std::string& settings_path, const std::string& name,
                             const VaultKey& key) {
    session.user = name;
    session.vault_key = key;

    if (Status migrated = migrate_legacy_preferences(session, settings_path); !migrated) return migrated;
    auto prefs = load_preferences(session, settings_path);
    if (prefs) return {};
    if (!is_damaged_vault(prefs.error())) return prefs.error();
    // The right password and a vault that does not open: the user gets in, with fresh settings,
    // and the old file stays as it was for whoever wants to look at it.
    auto kept = keep_damaged_vault_aside(session, settings_path);
    if (!kept) return kept.error();
    session.vault_kept_aside = true;
    return {};
}

bool is_damaged_vault(const Error& error) { return error.kind == ErrorKind::InvalidData; }

Result<std::string> keep_damaged_vault_aside(const AccountSession& session, const std::string& settings_path) {
    auto vault = vault_file_path(settings_path, session.user);
    if (!vault) return vault.error();
    constexpr int kKeptNames = 99;
    for (int n = 1; n <= kKeptNames; ++n) {
        std::string kept = *vault;
        kept.append(".damaged");
        if (n > 1) kept.append("-").append(std::to_string(n));
        if (file_exists(kept)) continue;
        // Given only a name nothing has, so an earlier kept file is never replaced.
        Status given = platform::publish_new_file(*vault, kept);
        if (given) return kept;
        if (file_exists(kept)) continue;  // taken meanwhile
        return given.error();
    }
    return Error::invalid_data("too many damaged vaults are kept already");
}

Result<Json> load_preferences(const AccountSession& session, const std::string& settings_path) {
    if (!session.signed_in()) return read_json_object(settings_path);
    auto vault_path = vault_file_path(settings_path, session.user);
    if (!vault_path) return vault_path.error();
    const std::string& vault = *vault_path;
    // A signed-in user without a vault reads the missing vault path like a guest file: {}.
    if (!file_exists(vault)) return read_json_object(vault);
    // A vault above its window never opens, so no more of it than that is read.
    auto bytes = platform::read_file_at_most(vault, kVaultMaxBytes);
    if (!bytes) return bytes.error();
    return open_sealed(session.vault_key, {}, *bytes, kVaultMaxBytes);
}

Status save_preferences(AccountSession& session, const std::string& settings_path, const Json& prefs) {
    // Nothing is written that the next load would refuse: a vault above its window would not
    // open, and a guest file above the settings limit would read as {}.
    if (session.signed_in()) {
        auto sealed = seal(session.vault_key, {}, prefs);
        if (!sealed) return sealed.error();
        if (sealed->size() > kVaultMaxBytes) return Error::invalid_data("the preferences are too large for the vault");
        auto vault = vault_file_path(settings_path, session.user);
        if (!vault) return vault.error();
        // A vault that does not open is kept, not overwritten by the first change made on the
        // page that shows its settings at their defaults.
        if (file_exists(*vault)) {
            auto current = load_preferences(session, settings_path);
            if (!current && !is_damaged_vault(current.error())) return current.error();
            if (!current) {
                auto kept = keep_damaged_vault_aside(session, settings_path);
                if (!kept) return kept.error();
                session.vault_kept_aside = true;
            }
        }
        return write_replacing(*vault, *sealed);
    }
    const std::string text = to_compact_json(prefs);
    if (text.size() > kMaxSettingsFileBytes) return Error::invalid_data("the preferences are too large to store");
    return write_replacing(settings_path, text);
}

}  // namespace malvora
