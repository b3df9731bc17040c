#include "accounts/vault.h"

#include <gtest/gtest.h>

#include "accounts/file_store.h"
#include "accounts/password_hash.h"
#include "accounts/sealed.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"

namespace malvora {
namespace {

using test_support::TempDir;

// A password file as registration writes it: the PHC string of "passwordpassword".
const std::string kPasswordFile =
    "$argon2id$v=19$m=19456,t=2,p=1$lFCTlHDT44gT3NyfwP8bOA$49Hv4kLIEIx8tx48oYEWeu/AWB+DfYBr5nmPD8i3Iis";
const std::string kPassword = "passwordpassword";

// The sign-in after the password was checked, as the registry does it: the key derived from
// the password file, then the account opened with it.
Status open_account(AccountStore& store, const std::string& name, const std::string& password) {
    auto password_file = password_file_path(store.profile, name);
    if (!password_file) return password_file.error();
    auto salt = platform::read_file_at_most(*password_file, kPasswordFileMaxBytes);
    if (!salt) return salt.error();
    auto key = derive_vault_key(password, *salt);
    if (!key) return key.error();
    return open_account_with_key(store, name, *key);
}

// An object whose compact JSON text is exactly `size` bytes: {"k":"ppp..."}.
Json object_of_compact_size(std::size_t size) { return Json{{"k", std::string(size - 8, 'p')}}; }

class VaultTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }
    std::string bytes_of(const std::string& name) const { return platform::read_file(file(name)).value(); }

    // A failed ASSERT_TRUE returns from this helper only, so the calling test still runs on after
    // it.
    void add_account(const std::string& name, const std::string& password_file = kPasswordFile) {
        ASSERT_TRUE(create_exclusive(password_file_path(settings, name).value(), password_file));
    }

    void sign_out() { session.sign_out(); }

    TempDir dir;
    AccountStore store{Profile(dir.path())};
    AccountSession& session = store.session;
    const Profile& settings = store.profile;
};

TEST_F(VaultTest, KeyIsArgon2idOfThePasswordSaltedWithThePasswordFile) {
    add_account("abc");
    ASSERT_EQ(kPasswordFile.size(), 97u);
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    EXPECT_EQ(session.user, "abc");
    ASSERT_TRUE(session.vault_key.has_value());
    EXPECT_EQ(to_hex(session.vault_key->data(), VaultKey::kSize),
              "5d237368172e7d2d27df0fb7415d23d379b1b58e07048c2ff3087717a4ae8dfc");

    // Another password gives another key; the key replaces the one held.
    ASSERT_TRUE(open_account(store, "abc", kPassword + "!"));
    EXPECT_NE(to_hex(session.vault_key->data(), VaultKey::kSize),
              "5d237368172e7d2d27df0fb7415d23d379b1b58e07048c2ff3087717a4ae8dfc");
}

TEST_F(VaultTest, SignInWithoutAUsablePasswordFileChangesNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> password_file;  // none: no file at all
        ErrorKind kind;
    };
    const Case cases[] = {
        {"nofile", std::nullopt, ErrorKind::Os},
        {"empty", std::string(), ErrorKind::InvalidData},
        {"seven", std::string("1234567"), ErrorKind::InvalidData},  // under Argon2's 8-byte salt minimum
    };
    for (const Case& c : cases) {
        if (c.password_file) add_account(c.name, *c.password_file);
        Status opened = open_account(store, c.name, kPassword);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error().kind, c.kind) << c.name;
        EXPECT_EQ(session.user, "") << c.name;
        EXPECT_FALSE(session.vault_key.has_value()) << c.name;
    }
    add_account("eight", "12345678");
    EXPECT_TRUE(open_account(store, "eight", kPassword));
    EXPECT_EQ(session.user, "eight");
}

TEST_F(VaultTest, FreshAccountReadsEmptyUntilTheFirstSaveCreatesTheVault) {
    add_account("abc");
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    EXPECT_EQ(load_preferences(store).value(), Json::object());
    EXPECT_FALSE(platform::file_exists(file("user-abc.vault")));

    const Json prefs = {{"engine", "duck"}, {"links", Json::array({"https://example.org/"})}, {"eco", false}};
    ASSERT_TRUE(save_preferences(store, prefs));
    EXPECT_FALSE(platform::file_exists(file("user-abc.part")));
    EXPECT_EQ(load_preferences(store).value(), prefs);
    // The vault is a sealed file under the user's key with empty associated data.
    EXPECT_EQ(open_sealed(session.vault_key, "", bytes_of("user-abc.vault"), kVaultMaxBytes).value(), prefs);
    EXPECT_FALSE(platform::file_exists(file("inicio.json")));

    // The next sign-in derives the same key and opens the same vault.
    sign_out();
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    EXPECT_EQ(load_preferences(store).value(), prefs);
}

TEST_F(VaultTest, MigrationOfTheLegacyPreferencesFile) {
    const std::string big_object = to_compact_json(object_of_compact_size(16960));
    const std::string too_big_object = to_compact_json(object_of_compact_size(16961));
    struct Case {
        const char* name;
        std::string legacy;
        bool signs_in;
        bool migrates;  // the vault then holds the legacy value and the legacy file is gone
    };
    const Case cases[] = {
        {"object", R"({"engine":"duck","eco":false})", true, true},
        {"array", "[1, 2,\n 3]\n", true, true},  // any JSON type; the vault holds the compact text
        {"spaced", std::string(10000, ' ') + R"({"a":1})" + std::string(10000, '\n'), true, true},
        {"largest", big_object, true, true},
        {"toolarge", too_big_object, false, false},
        {"notjson", R"({"engine":)", false, false},
        {"bom", "\xEF\xBB\xBF{}", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sign_out();
        add_account(c.name);
        const std::string legacy_name = std::string("user-") + c.name + ".json";
        const std::string vault_name = std::string("user-") + c.name + ".vault";
        const std::string part_name = std::string("user-") + c.name + ".part";
        ASSERT_TRUE(platform::write_file(file(legacy_name), c.legacy));

        Status opened = open_account(store, c.name, kPassword);
        EXPECT_EQ(opened.ok(), c.signs_in);
        if (!opened) {
            EXPECT_EQ(opened.error().kind, ErrorKind::InvalidData);
        }
        if (c.migrates) {
            EXPECT_FALSE(platform::file_exists(file(legacy_name)));
            EXPECT_EQ(load_preferences(store).value(), Json::parse(c.legacy));
        } else {
            // Nothing is lost: the legacy file stays as it was and no vault was written.
            EXPECT_EQ(bytes_of(legacy_name), c.legacy);
            EXPECT_FALSE(platform::file_exists(file(vault_name)));
            EXPECT_FALSE(platform::file_exists(file(part_name)));
        }
    }
}

TEST_F(VaultTest, FailedMigrationFailsEverySignInUntilTheFileIsFixed) {
    add_account("abc");
    ASSERT_TRUE(platform::write_file(file("user-abc.json"), "not json"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        sign_out();
        EXPECT_FALSE(open_account(store, "abc", kPassword));
        EXPECT_EQ(bytes_of("user-abc.json"), "not json");
    }
    ASSERT_TRUE(platform::write_file(file("user-abc.json"), R"({"fixed":true})"));
    sign_out();
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    EXPECT_EQ(load_preferences(store).value(), Json({{"fixed", true}}));
    EXPECT_FALSE(platform::file_exists(file("user-abc.json")));
}

TEST_F(VaultTest, WithAVaultPresentTheLegacyFileIsLeftAlone) {
    add_account("abc");
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    ASSERT_TRUE(save_preferences(store, Json{{"from", "vault"}}));
    sign_out();
    ASSERT_TRUE(platform::write_file(file("user-abc.json"), R"({"from":"legacy"})"));

    ASSERT_TRUE(open_account(store, "abc", kPassword));
    EXPECT_EQ(load_preferences(store).value(), Json({{"from", "vault"}}));
    EXPECT_EQ(bytes_of("user-abc.json"), R"({"from":"legacy"})");
}

// A vault that does not open (altered, cut short, too large, sealed under another key) does not
// lock its user out: with the right password the sign-in goes through with fresh settings,
// and the old file is kept aside byte for byte under a name that says so, next to any kept
// earlier. The password file and the identity record are never touched.
TEST_F(VaultTest, VaultThatDoesNotOpenIsKeptAsideAndTheSignInStartsFresh) {
    // abd has the same password but a password file of its own, hence another key.
    add_account("abc");
    add_account("abd", "$argon2id$v=19$m=19456,t=2,p=1$AAAAAAAAAAAAAAAAAAAAAA$49Hv4kLIEIx8tx48oYEWeu/AWB+DfYBr5nmPD8i3Iis");
    ASSERT_TRUE(platform::write_file(file("account-abd.identity"), std::string(64, 'i')));
    const std::string password_file = bytes_of("account-abd.phc"), identity = bytes_of("account-abd.identity");
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    ASSERT_TRUE(save_preferences(store, Json{{"engine", "duck"}}));
    const std::string abc_vault = bytes_of("user-abc.vault");
    sign_out();

    std::string altered = abc_vault;
    altered[30] = static_cast<char>(altered[30] ^ 0x80);
    const std::pair<const char*, std::string> vaults[] = {
        {"another account's", abc_vault},
        {"altered", altered},
        {"shorter than a sealed file", std::string(39, 'v')},
        {"over the window", std::string(17001, 'v')},
    };
    std::vector<std::pair<std::string, std::string>> kept;  // name, bytes
    for (const auto& [what, vault] : vaults) {
        ASSERT_TRUE(platform::write_file(file("user-abd.vault"), vault));
        Status opened = open_account(store, "abd", kPassword);
        ASSERT_TRUE(opened) << what << ": " << opened.error().text();
        EXPECT_EQ(session.user, "abd") << what;
        EXPECT_TRUE(session.vault_kept_aside) << what;
        EXPECT_EQ(load_preferences(store).value(), Json::object()) << what;
        EXPECT_FALSE(platform::file_exists(file("user-abd.vault"))) << what;
        kept.emplace_back(kept.empty() ? "user-abd.vault.damaged" : "user-abd.vault.damaged-" + std::to_string(kept.size() + 1),
                          vault);
        for (const auto& [name, bytes] : kept) EXPECT_EQ(bytes_of(name), bytes) << what << ": " << name;
        EXPECT_EQ(bytes_of("account-abd.phc"), password_file) << what;
        EXPECT_EQ(bytes_of("account-abd.identity"), identity) << what;
        sign_out();
        EXPECT_FALSE(session.vault_kept_aside);
    }
    // The fresh settings are the user's own from now on.
    ASSERT_TRUE(open_account(store, "abd", kPassword));
    ASSERT_TRUE(save_preferences(store, Json{{"engine", "ddg"}}));
    sign_out();
    ASSERT_TRUE(open_account(store, "abd", kPassword));
    EXPECT_FALSE(session.vault_kept_aside);
    EXPECT_EQ(load_preferences(store).value(), Json({{"engine", "ddg"}}));
}

// Damaged while its user is signed in: the first change saved keeps the damaged file aside
// rather than overwriting it.
TEST_F(VaultTest, ASaveOverAVaultThatDoesNotOpenKeepsItAside) {
    add_account("abc");
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    ASSERT_TRUE(platform::write_file(file("user-abc.vault"), std::string(60, 'x')));
    auto loaded = load_preferences(store);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(is_damaged_vault(loaded.error()));
    ASSERT_TRUE(save_preferences(store, Json{{"engine", "duck"}}));
    EXPECT_TRUE(session.vault_kept_aside);
    EXPECT_EQ(bytes_of("user-abc.vault.damaged"), std::string(60, 'x'));
    EXPECT_EQ(load_preferences(store).value(), Json({{"engine", "duck"}}));
    // A vault that opens is replaced as usual, nothing more kept.
    ASSERT_TRUE(save_preferences(store, Json{{"engine", "ddg"}}));
    EXPECT_FALSE(platform::file_exists(file("user-abc.vault.damaged-2")));
}

TEST_F(VaultTest, VaultHoldingAnArrayLoadsAsThatArray) {
    add_account("abc");
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    const Json array = Json::array({"a", 1, nullptr});
    ASSERT_TRUE(save_preferences(store, array));
    sign_out();
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    EXPECT_EQ(load_preferences(store).value(), array);
}

TEST_F(VaultTest, GuestPreferencesSurviveASignInAndOut) {
    const Json guest = {{"engine", "duck"}, {"eco", true}};
    ASSERT_TRUE(save_preferences(store, guest));
    const std::string saved = bytes_of("inicio.json");
    EXPECT_EQ(saved, R"({"eco":true,"engine":"duck"})");
    EXPECT_FALSE(platform::file_exists(file("inicio.part")));

    add_account("abc");
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    EXPECT_EQ(load_preferences(store).value(), Json::object());
    ASSERT_TRUE(save_preferences(store, Json{{"engine", "user's own"}}));
    EXPECT_EQ(bytes_of("inicio.json"), saved);

    sign_out();
    EXPECT_EQ(bytes_of("inicio.json"), saved);
    EXPECT_EQ(load_preferences(store).value(), guest);
}

TEST_F(VaultTest, DamagedGuestFileReadsEmptyAndIsReplacedByTheNextSave) {
    const std::string damaged[] = {"{\"engine\":", "[1]", "\xEF\xBB\xBF{}", "{\"a\":1}" + std::string(16384, ' ')};
    for (const std::string& bytes : damaged) {
        ASSERT_TRUE(platform::write_file(file("inicio.json"), bytes));
        EXPECT_EQ(load_preferences(store).value(), Json::object());
    }
    ASSERT_TRUE(save_preferences(store, Json{{"a", 1}}));
    EXPECT_EQ(load_preferences(store).value(), Json({{"a", 1}}));
}

TEST_F(VaultTest, SaveRefusesWhatTheNextLoadWouldRefuse) {
    // Guest: inicio.json is read only up to 16,384 bytes.
    ASSERT_TRUE(save_preferences(store, object_of_compact_size(16384)));
    EXPECT_EQ(load_preferences(store).value(), object_of_compact_size(16384));
    const std::string guest_file = bytes_of("inicio.json");
    Status guest_too_large = save_preferences(store, object_of_compact_size(16385));
    ASSERT_FALSE(guest_too_large);
    EXPECT_EQ(guest_too_large.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(bytes_of("inicio.json"), guest_file);
    EXPECT_FALSE(platform::file_exists(file("inicio.part")));

    // Signed in: the vault opens only up to 17,000 bytes, 16,960 of them JSON text.
    add_account("abc");
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    ASSERT_TRUE(save_preferences(store, object_of_compact_size(16960)));
    EXPECT_EQ(platform::read_file(file("user-abc.vault"))->size(), 17000u);
    EXPECT_EQ(load_preferences(store).value(), object_of_compact_size(16960));
    const std::string vault_file = bytes_of("user-abc.vault");
    Status vault_too_large = save_preferences(store, object_of_compact_size(16961));
    ASSERT_FALSE(vault_too_large);
    EXPECT_EQ(vault_too_large.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(bytes_of("user-abc.vault"), vault_file);
    EXPECT_FALSE(platform::file_exists(file("user-abc.part")));
    EXPECT_EQ(bytes_of("inicio.json"), guest_file);
}

TEST_F(VaultTest, SignedInWithoutAKeyIsPermissionDenied) {
    add_account("abc");
    ASSERT_TRUE(open_account(store, "abc", kPassword));
    ASSERT_TRUE(save_preferences(store, Json::object()));
    const std::string vault_file = bytes_of("user-abc.vault");
    session.vault_key.reset();

    Status saved = save_preferences(store, Json{{"a", 1}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::PermissionDenied);
    EXPECT_EQ(bytes_of("user-abc.vault"), vault_file);
    auto loaded = load_preferences(store);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ErrorKind::PermissionDenied);
}

}  // namespace
}  // namespace malvora
