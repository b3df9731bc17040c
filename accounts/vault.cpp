#include "accounts/vault.h"

#include <cstdint>

#include <sodium.h>

#include "accounts/argon2_core.h"
#include "accounts/file_store.h"
#include "accounts/sealed.h"
#include "platform/files.h"

namespace malvora {

namespace {

// The account hasher's parameters. The vault key always uses these, whatever the PHC string
// in the password file names.
constexpr std::uint32_t kArgonPasses = 2;
constexpr std::uint32_t kArgonMemoryKiB = 19456;
constexpr std::uint32_t kArgonLanes = 1;

bool signed_in(const ServerContext& context) { return !context.signed_in_user.empty(); }

// Raw Argon2id output over the password, with the password file's bytes as the salt.
Result<VaultKey> derive_vault_key(const std::string& password, const std::string& salt) {
    // sodium_init picks the fastest Argon2 block function for this processor (a third less
    // time than the portable one it starts with). A failure leaves the portable code in place,
    // which computes the same bytes.
    [[maybe_unused]] const int initialised = sodium_init();
    std::uint8_t bytes[VaultKey::kSize];
    const int rc = argon2id_hash_raw(kArgonPasses, kArgonMemoryKiB, kArgonLanes, password.data(), password.size(),
                                     salt.data(), salt.size(), bytes, sizeof bytes);
    if (rc != 0) {
        sodium_memzero(bytes, sizeof bytes);
        return Error::invalid_data("the vault key cannot be derived from this password file");
    }
    VaultKey key(bytes);
    sodium_memzero(bytes, sizeof bytes);
    return key;
}

// Folds user-<name>.json of older versions into a new vault. The legacy file is deleted only
// once the vault has been written and opens again to the same value, so a value that cannot
// become a loadable vault (too large, say) fails the sign-in and stays where it was.
Status migrate_legacy_preferences(ServerContext& context) {
    auto legacy_path = legacy_preferences_path(context.settings_path, context.signed_in_user);
    if (!legacy_path) return legacy_path.error();
    auto vault_path = vault_file_path(context.settings_path, context.signed_in_user);
    if (!vault_path) return vault_path.error();
    const std::string& legacy = *legacy_path;
    if (!file_exists(legacy) || file_exists(*vault_path)) return {};

    auto text = read_whole_file(legacy);
    if (!text) return text.error();
    auto value = parse_json(*text);
    if (!value) return Error::invalid_data("the legacy preferences file is not JSON");
    if (Status saved = save_preferences(context, *value); !saved) return saved;

    auto reloaded = load_preferences(context);
    if (!reloaded) return reloaded.error();
    if (*reloaded != *value) return Error::invalid_data("the migrated vault does not hold the legacy preferences");
    return platform::remove_file(legacy);
}

}  // namespace

Status open_account(ServerContext& context, const std::string& name, const std::string& password) {
    auto password_file = password_file_path(context.settings_path, name);
    if (!password_file) return password_file.error();
    auto salt = read_whole_file(*password_file);
    if (!salt) return salt.error();
    auto key = derive_vault_key(password, *salt);
    if (!key) return key.error();

    context.signed_in_user = name;
    context.vault_key = *key;

    if (Status migrated = migrate_legacy_preferences(context); !migrated) return migrated;
    auto prefs = load_preferences(context);
    if (!prefs) return prefs.error();
    return {};
}

Result<Json> load_preferences(const ServerContext& context) {
    if (!signed_in(context)) return read_json_object(context.settings_path);
    auto vault_path = vault_file_path(context.settings_path, context.signed_in_user);
    if (!vault_path) return vault_path.error();
    const std::string& vault = *vault_path;
    // A signed-in user without a vault reads the missing vault path like a guest file: {}.
    if (!file_exists(vault)) return read_json_object(vault);
    auto bytes = read_whole_file(vault);
    if (!bytes) return bytes.error();
    return open_sealed(context.vault_key, {}, *bytes, kVaultMaxBytes);
}

Status save_preferences(const ServerContext& context, const Json& prefs) {
    // Nothing is written that the next load would refuse: a vault above its window would not
    // open, and a guest file above the settings limit would read as {}.
    if (signed_in(context)) {
        auto sealed = seal(context.vault_key, {}, prefs);
        if (!sealed) return sealed.error();
        if (sealed->size() > kVaultMaxBytes) return Error::invalid_data("the preferences are too large for the vault");
        auto vault = vault_file_path(context.settings_path, context.signed_in_user);
        if (!vault) return vault.error();
        return write_replacing(*vault, *sealed);
    }
    const std::string text = to_compact_json(prefs);
    if (text.size() > kMaxSettingsFileBytes) return Error::invalid_data("the preferences are too large to store");
    return write_replacing(context.settings_path, text);
}

}  // namespace malvora
