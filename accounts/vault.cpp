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
Status migrate_legacy_preferences(AccountStore& store) {
    auto legacy_path = legacy_preferences_path(store.profile, store.session.user);
    if (!legacy_path) return legacy_path.error();
    auto vault_path = vault_file_path(store.profile, store.session.user);
    if (!vault_path) return vault_path.error();
    const std::string& legacy = *legacy_path;
    if (!platform::file_exists(legacy) || platform::file_exists(*vault_path)) return {};

    // Its text may hold white space that the vault's compact form drops, so it may be larger
    // than a vault's preferences; still, it is read only up to a bound.
    constexpr std::size_t kMaxLegacyPreferencesBytes = 1024 * 1024;
    auto text = platform::read_file_at_most(legacy, kMaxLegacyPreferencesBytes);
    if (!text) return text.error();
    auto value = parse_json(*text);
    if (!value) return Error::invalid_data("the legacy preferences file is not JSON");
    if (Status saved = save_preferences(store, *value); !saved) return saved;

    auto reloaded = load_preferences(store);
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

Status open_account_with_key(AccountStore& store, const std::string& name, const VaultKey& key) {
    store.session.user = name;
    store.session.vault_key = key;

    if (Status migrated = migrate_legacy_preferences(store); !migrated) return migrated;
    auto prefs = load_preferences(store);
    if (prefs) return {};
    if (!is_damaged_vault(prefs.error())) return prefs.error();
    // The right password and a vault that does not open: the user gets in, with fresh settings,
    // and the old file stays as it was for whoever wants to look at it.
    auto kept = keep_damaged_vault_aside(store);
    if (!kept) return kept.error();
    store.session.vault_kept_aside = true;
    return {};
}

bool is_damaged_vault(const Error& error) { return error.kind == ErrorKind::InvalidData; }

Result<std::string> keep_damaged_vault_aside(const AccountStore& store) {
    auto vault = vault_file_path(store.profile, store.session.user);
    if (!vault) return vault.error();
    constexpr int kKeptNames = 99;
    for (int n = 1; n <= kKeptNames; ++n) {
        std::string kept = *vault;
        kept.append(".damaged");
        if (n > 1) kept.append("-").append(std::to_string(n));
        if (platform::file_exists(kept)) continue;
        // Given only a name nothing has, so an earlier kept file is never replaced.
        Status given = platform::publish_new_file(*vault, kept);
        if (given) return kept;
        if (platform::file_exists(kept)) continue;  // taken meanwhile
        return given.error();
    }
    return Error::invalid_data("too many damaged vaults are kept already");
}

Result<Json> load_preferences(const AccountStore& store) {
    if (!store.session.signed_in()) return read_json_object(store.profile.settings_file());
    auto vault_path = vault_file_path(store.profile, store.session.user);
    if (!vault_path) return vault_path.error();
    const std::string& vault = *vault_path;
    // A signed-in user without a vault reads the missing vault path like a guest file: {}.
    if (!platform::file_exists(vault)) return read_json_object(vault);
    // A vault above its window never opens, so no more of it than that is read.
    auto bytes = platform::read_file_at_most(vault, kVaultMaxBytes);
    if (!bytes) return bytes.error();
    return open_sealed(store.session.vault_key, {}, *bytes, kVaultMaxBytes);
}

Status save_preferences(AccountStore& store, const Json& prefs) {
    // Nothing is written that the next load would refuse: a vault above its window would not
    // open, and a guest file above the settings limit would read as {}.
    if (store.session.signed_in()) {
        auto sealed = seal(store.session.vault_key, {}, prefs);
        if (!sealed) return sealed.error();
        if (sealed->size() > kVaultMaxBytes) return Error::invalid_data("the preferences are too large for the vault");
        auto vault = vault_file_path(store.profile, store.session.user);
        if (!vault) return vault.error();
        // A vault that does not open is kept, not overwritten by the first change made on the
        // page that shows its settings at their defaults.
        if (platform::file_exists(*vault)) {
            auto current = load_preferences(store);
            if (!current && !is_damaged_vault(current.error())) return current.error();
            if (!current) {
                auto kept = keep_damaged_vault_aside(store);
                if (!kept) return kept.error();
                store.session.vault_kept_aside = true;
            }
        }
        return write_replacing(*vault, *sealed);
    }
    const std::string text = to_compact_json(prefs);
    if (text.size() > kMaxSettingsFileBytes) return Error::invalid_data("the preferences are too large to store");
    return write_replacing(store.profile.settings_file(), text);
}

}  // namespace malvora
