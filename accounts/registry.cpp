#include "accounts/registry.h"

#include <system_error>
#include <thread>

#include "accounts/file_store.h"
#include "accounts/identity.h"
#include "accounts/password_hash.h"
#include "accounts/vault.h"
#include "base/email_address.h"
#include "base/text.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace malvora {

namespace {

constexpr std::size_t kMinPasswordBytes = 10;
constexpr std::size_t kMaxPasswordBytes = 128;

const std::string kOk = "ok";
const std::string kInvalid = "invalid";

// A member of the request as text; a missing member, or one of another JSON type, reads as
// the empty text.
std::string string_member(const Json& request, const char* key) {
    const auto found = request.find(key);
    if (found == request.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

// True only for the JSON literal true: the text "true" or the number 1 do not accept.
bool accepted(const Json& request) {
    const auto found = request.find("accept");
    return found != request.end() && found->is_boolean() && found->get<bool>();
}

std::string posted_email(const Json& request) {
    return std::string(trim_unicode_white_space(string_member(request, "email")));
}

// The attempt gate, before any member but "action" is read. True when this attempt may go on;
// it then counts, whatever becomes of it.
bool admit_attempt(AccountSession& session, Clock::time_point now) {
    if (now - session.attempt_window_start >= kAttemptWindow) {
        session.attempt_window_start = now;
        session.attempt_counter = 0;
    } else if (session.attempt_counter >= kAttemptsPerWindow) {
        return false;
    }
    if (session.signed_in()) return false;
    ++session.attempt_counter;
    return true;
}

// A sign-in that has already set the user and key, then failed: nobody stays signed in.
Result<std::string> signed_out_with(AccountSession& session, const Error& error) {
    session.sign_out();
    return error;
}

// A successful register or login: the Google flow, if any, is done with. The attempt stays
// counted: were a success to set the counter back, signing in to an account of one's own
// between guesses would allow any number of guesses at another's password.
Result<std::string> signed_in(GoogleLink& google) {
    google.drop_flow();
    return kOk;
}

// A password file holds its name unless it is empty: an empty one is what a register of an
// earlier build left when it was killed between creating the file and filling it. It holds no
// password and gives no key, so no account has it.
bool holds_an_account(const std::string& password_path) {
    return platform::file_exists(password_path) && !platform::read_file_at_most(password_path, 0);
}

// Registers on one profile take turns, in this server and in any other on the same profile
// (a second launcher, another session): the name is checked and taken in one turn. A turn
// takes a few milliseconds of file writes, so waiting for one is short; the wait is bounded.
constexpr int kTurnAttempts = 200;
constexpr auto kTurnPause = std::chrono::milliseconds(10);

Result<platform::FileLock> take_register_turn(const Profile& profile) {
    const std::string path = profile.register_lock_file();
    for (int attempt = 1;; ++attempt) {
        auto lock = platform::FileLock::try_lock(path);
        if (!lock) return lock.error();
        if (*lock) return std::move(**lock);
        if (attempt == kTurnAttempts) return Error::other("another register holds the profile");
        std::this_thread::sleep_for(kTurnPause);
    }
}

// Gives `name` its account: the identity record first, the password file last. Publishing the
// password file is what makes the account, so until then there is none, and a register killed
// before it leaves the name free; once the name is taken, the record is already there beside
// it. A record or a vault found beside a free name is one a register like this left, sealed
// under a key that no password file gives; the record is replaced, the vault removed, so that
// neither passes to the new password. Answers "invalid" when the name was taken meanwhile.
Result<std::string> publish_account(const Profile& profile, const std::string& name,
                                    const std::string& password_file, const std::string& phc, const VaultKey& key,
                                    const Json& record) {
    auto vault = vault_file_path(profile, name);
    if (!vault) return vault.error();

    auto turn = take_register_turn(profile);
    if (!turn) return turn.error();
    if (holds_an_account(password_file)) return kInvalid;
    if (platform::file_exists(*vault)) {
        if (Status removed = platform::remove_file(*vault); !removed) return removed.error();
    }
    if (Status written = write_identity_of(profile, name, key, record); !written) return written.error();
    // An empty leftover is replaced in one rename, so the name never goes free in between.
    Status created = platform::file_exists(password_file) ? write_replacing(password_file, phc)
                                                          : create_exclusive(password_file, phc);
    if (!created) return created.error();
    return kOk;
}

Result<std::string> register_account(AccountStore& store, GoogleLink& google, const Json& request,
                                     const std::string& name, const std::string& password) {
    auto password_file = password_file_path(store.profile, name);
    if (!password_file) return password_file.error();
    // A taken name is refused before the costly hash; the register's turn checks it again.
    if (holds_an_account(*password_file)) return kInvalid;
    if (!accepted(request)) return kInvalid;

    Json record;
    const std::string provider = string_member(request, "provider");
    if (provider == "google") {
        const std::optional<GoogleIdentity> identity = google.take_verified_identity();
        if (!identity) return kInvalid;
        record = google_identity_record(identity->email, identity->sub);
    } else if (provider == "email") {
        const std::string email = posted_email(request);
        if (!validate_email(email)) return kInvalid;
        record = declared_email_record(email);
    } else {
        return kInvalid;
    }

    auto phc = hash_new_password(password);
    if (!phc) return phc.error();
    // The key comes from the password and the password file's bytes alone, so the record can
    // be sealed before the file exists.
    auto key = derive_vault_key(password, *phc);
    if (!key) return key.error();
    auto published = publish_account(store.profile, name, *password_file, *phc, *key, record);
    if (!published || *published != kOk) return published;
    if (Status opened = open_account_with_key(store, name, *key); !opened)
        return signed_out_with(store.session, opened.error());
    return signed_in(google);
}

Result<std::string> login(AccountStore& store, GoogleLink& google, const std::string& name,
                          const std::string& password) {
    // A missing, unreadable, oversized or non-UTF-8 file reads as the empty text, which is no
    // PHC string.
    auto password_file = password_file_path(store.profile, name);
    if (!password_file) return password_file.error();
    auto text = platform::read_file_at_most(*password_file, kPasswordFileMaxBytes);
    const std::string stored = text && is_valid_utf8(*text) ? *text : std::string();
    const std::optional<PhcString> phc = parse_phc_string(stored);
    if (!phc) return kInvalid;

    // The vault key needs nothing but the password and the file's bytes, so it is derived on a
    // second core while the password is checked: a sign-in then costs one evaluation's time
    // instead of two. A wrong password's key is never used, and is zeroed when it goes.
    Result<VaultKey> key = Error::invalid_data("the vault key was not derived");
    std::thread deriving;
    try {
        deriving = std::thread([&key, &password, &stored] { key = derive_vault_key(password, stored); });
    } catch (const std::system_error&) {
        // No second thread: the key is derived after the check instead.
    }
    const bool verified = verify_password(*phc, password);
    if (deriving.joinable()) deriving.join();
    else if (verified) key = derive_vault_key(password, stored);
    if (!verified) return kInvalid;

    if (!key) return signed_out_with(store.session, key.error());
    if (Status opened = open_account_with_key(store, name, *key); !opened)
        return signed_out_with(store.session, opened.error());
    return signed_in(google);
}

Result<std::string> logout(AccountSession& session, GoogleLink& google) {
    session.sign_out();
    google.drop_flow();
    return kOk;
}

Result<std::string> set_email(AccountStore& store, const Json& request) {
    if (!store.session.signed_in()) return kInvalid;
    // An address, once stored, is never replaced; a record that no longer opens still counts.
    auto identity_file = identity_file_path(store.profile, store.session.user);
    if (!identity_file) return identity_file.error();
    if (platform::file_exists(*identity_file)) return kInvalid;
    if (!accepted(request)) return kInvalid;
    const std::string email = posted_email(request);
    if (!validate_email(email)) return kInvalid;
    if (Status written = write_identity(store, declared_email_record(email)); !written)
        return written.error();
    return kOk;
}

}  // namespace

Result<std::string> handle_account_action(AccountStore& store, GoogleLink& google, const Json& request,
                                          Clock::time_point now) {
    const std::string action = string_member(request, "action");
    if (action == "set_email") return set_email(store, request);
    if (action == "logout") return logout(store.session, google);

    if (!admit_attempt(store.session, now)) return kInvalid;
    const std::optional<std::string> name = validate_user_name(string_member(request, "name"));
    const std::string password = string_member(request, "password");
    if (!name || password.size() < kMinPasswordBytes || password.size() > kMaxPasswordBytes) return kInvalid;
    if (action == "login") return login(store, google, *name, password);
    if (action == "register") return register_account(store, google, request, *name, password);
    return kInvalid;
}

}  // namespace malvora
