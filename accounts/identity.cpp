/*
 * Stores a user's identity record as a sealed file and reads back a short summary of it. Writing
 * goes from the session through write_identity to write_identity_of, which seals the record and
 * replaces the file; reading takes the reverse path and turns each failure into an empty object.
 * Both directions must build the same associated data from the user name, or the record no longer
 * opens.
 */
#include "accounts/identity.h"

#include "accounts/file_store.h"
#include "accounts/sealed.h"
#include "platform/files.h"

namespace malvora {

// For "abc" this gives 28 + 3 = 31 bytes. Changing the label or the order makes existing records
// unreadable.
std::string identity_associated_data(std::string_view user) {
    std::string data(kIdentityLabel);
    data.append(user);
    return data;
}

Json declared_email_record(const std::string& email) {
    return Json{{"email", email}, {"provider", "email"}, {"terms", kTermsDate}, {"verified", false}};
}

Json google_identity_record(const std::string& email, const std::string& sub) {
    return Json{{"email", email}, {"provider", "google"}, {"sub", sub}, {"terms", kTermsDate}, {"verified", true}};
}

Status write_identity(const AccountStore& store, const Json& record) {
    const AccountSession& session = store.session;
    // The key is tested as well as the name because it is dereferenced in the call below.
    if (!session.signed_in() || !session.vault_key) return Error::permission_denied("nobody is signed in");
    return write_identity_of(store.profile, session.user, *session.vault_key, record);
}

Status write_identity_of(const Profile& profile, const std::string& user, const VaultKey& key, const Json& record) {
    auto path = identity_file_path(profile, user);
    if (!path) return path.error();
    // Sealing finishes before the file is touched, so a failure here leaves the previous record in
    // place.
    auto sealed = seal(key, identity_associated_data(user), record);
    if (!sealed) return sealed.error();
    return write_replacing(*path, *sealed);
}

Json read_identity(const AccountStore& store) {
    if (!store.session.signed_in()) return Json::object();
    auto path_of_record = identity_file_path(store.profile, store.session.user);
    if (!path_of_record) return Json::object();
    const std::string& path = *path_of_record;
    if (!platform::file_exists(path)) return Json::object();
    // A file over the window is refused by what its first 4,097 bytes show.
    auto bytes = platform::read_file_at_most(path, kIdentityMaxBytes);
    if (!bytes) return Json::object();
    const AccountSession& session = store.session;
    auto record = open_sealed(session.vault_key, identity_associated_data(session.user), *bytes, kIdentityMaxBytes);
    if (!record) return Json::object();

    Json summary = Json::object();
    for (const char* key : {"email", "provider", "verified"}) {
        // Set to null first, so that the summary has all three keys even when the record lacks one
        // or is not an object: [1,2] gives three nulls, not {}.
        summary[key] = nullptr;
        if (!record->is_object()) continue;
        if (const auto found = record->find(key); found != record->end()) summary[key] = *found;
    }
    return summary;
}

}  // namespace malvora
