#include "accounts/file_store.h"

#include <algorithm>
#include <cstdint>

#include "accounts/user_name.h"

namespace malvora {

namespace {

// A name is used as it stands only when the user-name rule accepts it unchanged: one that the
// rule would refuse, or would first trim or fold, names no account file.
bool is_account_name(std::string_view name) {
    const std::optional<std::string> valid = validate_user_name(name);
    return valid && *valid == name;
}

Result<std::string> account_file(const Profile& profile, std::string_view prefix, std::string_view name,
                                 std::string_view suffix) {
    if (!is_account_name(name)) return Error::invalid_data("not a user name");
    std::string file_name;
    file_name.append(prefix).append(name).append(suffix);
    return profile.file(file_name);
}

}  // namespace

Result<std::string> password_file_path(const Profile& profile, std::string_view name) {
    return account_file(profile, "account-", name, ".phc");
}

Result<std::string> identity_file_path(const Profile& profile, std::string_view name) {
    return account_file(profile, "account-", name, ".identity");
}

Result<std::string> vault_file_path(const Profile& profile, std::string_view name) {
    return account_file(profile, "user-", name, ".vault");
}

Result<std::string> legacy_preferences_path(const Profile& profile, std::string_view name) {
    auto vault = vault_file_path(profile, name);
    if (!vault) return vault.error();
    return replace_extension(*vault, "json");
}

}  // namespace malvora
