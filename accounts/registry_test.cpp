#include "accounts/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "accounts/file_store.h"
#include "accounts/identity.h"
#include "accounts/password_hash.h"
#include "accounts/sealed.h"
#include "accounts/vault.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"

namespace malvora {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

const std::string kPassword = "contraseña segura";
// Made by the reference argon2 command: p=4, t=3, m=4096, an 8-byte salt, a 20-byte hash.
const std::string kOtherParameters = "$argon2id$v=19$m=4096,t=3,p=4$c2FsdHNhbHQ$jb5qU8nfbaspq8sRPa7RvL7JabY";
const std::string kOtherParametersPassword = "passwordpassword";

// The run's Google sign-in as the registry meets it: the identity it verified, if any, and
// how often its flow was dropped.
class FakeGoogleLink final : public GoogleLink {
public:
    std::optional<GoogleIdentity> take_verified_identity() override { return verified; }
    void drop_flow() override { ++drops; }

    std::optional<GoogleIdentity> verified;
    int drops = 0;
};

const GoogleIdentity kVerified{"Ana.Perez@example.com", "10769150350006150715113082367"};

class RegistryTest : public ::testing::Test {
protected:
    Result<std::string> act(const Json& request) {
        return handle_account_action(store, google, request, now);
    }

    // The reply of an action that must not fail with an error.
    std::string answer(const Json& request) {
        auto reply = act(request);
        if (!reply) return "error: " + reply.error().text();
        return *reply;
    }

    // The page's request: all six members, the given ones replacing the defaults.
    static Json form(const std::string& action, const std::string& name, const std::string& password,
                     const Json& changes = Json::object()) {
        Json request = {{"action", action},  {"name", name},      {"password", password},
                        {"email", "ana@example.org"}, {"accept", true}, {"provider", "email"}};
        request.update(changes);
        return request;
    }

    // The next attempt window: 60 s after the current one began.
    void next_window() { now = session.attempt_window_start + 60s; }

    std::string phc_path(const std::string& name) const { return password_file_path(settings, name).value(); }
    std::string text_of(const std::string& path) const {
        auto text = platform::read_file(path);
        return text ? *text : "<missing>";
    }

    void sign_out() { ASSERT_EQ(answer({{"action", "logout"}}), "ok"); }

    TempDir dir;
    AccountStore store{Profile(dir.path())};
    AccountSession& session = store.session;
    Profile& settings = store.profile;
    FakeGoogleLink google;
    Clock::time_point now = session.attempt_window_start;
};

TEST(UserName, TrimmedLowerCasedAndRestricted) {
    struct Case {
        std::string posted;
        std::optional<std::string> prepared;
    };
    const Case cases[] = {
        {" Ana_99 ", "ana_99"},
        {"\xC2\xA0" "ANA\xE3\x80\x80", "ana"},  // no-break space, ideographic space
        {"\tabc\r\n", "abc"},
        {"abc", "abc"},
        {"ab", std::nullopt},
        {"  ab  ", std::nullopt},  // two bytes once trimmed
        {std::string(22, 'z'), std::string(22, 'z')},
        {std::string(23, 'z'), std::nullopt},
        {"a.bc", std::nullopt},
        {"..", std::nullopt},
        {"a/bc", std::nullopt},
        {"a\\bc", std::nullopt},
        {"ana-99", std::nullopt},
        {"a bc", std::nullopt},
        {"jos\xC3\xA9", std::nullopt},            // é
        {"\xC3\x80" "bc", std::nullopt},          // À is not lower-cased into range
        {"\xE2\x80\x8B" "abc", std::nullopt},     // a zero-width space is no white space
        {std::string("abc\0", 4), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(validate_user_name(c.posted), c.prepared) << c.posted;
}

TEST_F(RegistryTest, RegisterSignsInWithOurPasswordFileAndTheIdentityRecord) {
    EXPECT_EQ(answer(form("register", " Ana_99 ", kPassword, {{"email", " Ana@Example.org\t"}})), "ok");
    EXPECT_EQ(session.user, "ana_99");
    EXPECT_TRUE(session.vault_key.has_value());
    EXPECT_EQ(session.attempt_counter, 1);  // counted, and not set back by the success

    const std::string stored = text_of(phc_path("ana_99"));
    ASSERT_EQ(stored.size(), kPasswordFileBytes);
    const auto phc = parse_phc_string(stored);
    ASSERT_TRUE(phc);
    EXPECT_EQ(stored.substr(0, 31), "$argon2id$v=19$m=19456,t=2,p=1$");
    EXPECT_TRUE(verify_password(*phc, kPassword));
    EXPECT_EQ(read_identity(store),
              Json::parse(R"({"email":"Ana@Example.org","provider":"email","verified":false})"));

    // Signed in: login and register are refused without being counted.
    EXPECT_EQ(answer(form("login", "ana_99", kPassword)), "invalid");
    EXPECT_EQ(answer(form("register", "other", kPassword)), "invalid");
    EXPECT_EQ(session.attempt_counter, 1);
    EXPECT_FALSE(platform::file_exists(phc_path("other")));

    sign_out();
    EXPECT_EQ(session.user, "");
    EXPECT_FALSE(session.vault_key.has_value());
    EXPECT_EQ(answer({{"action", "logout"}}), "ok");  // also with nobody signed in

    // The same account under another spelling; the name is taken for a new one.
    EXPECT_EQ(answer(form("register", "ANA_99", kPassword + "2")), "invalid");
    EXPECT_EQ(text_of(phc_path("ana_99")), stored);
    EXPECT_EQ(answer(form("login", "ANA_99", kPassword)), "ok");
    EXPECT_EQ(session.user, "ana_99");
    EXPECT_EQ(read_identity(store)["email"], "Ana@Example.org");
}

TEST_F(RegistryTest, PasswordLengthsAreCountedInBytes) {
    struct Case {
        const char* name;
        std::string password;
        bool accepted;
    };
    const Case cases[] = {
        {"nine", std::string(9, 'p'), false},
        {"ten", std::string(10, 'p'), true},
        {"maximal", std::string(128, 'p'), true},
        {"toolong", std::string(129, 'p'), false},
        {"twobyte", "\xC3\xB1\xC3\xB1\xC3\xB1\xC3\xB1\xC3\xB1", true},  // ñññññ: five characters, ten bytes
        {"twobytenine", "\xC3\xB1\xC3\xB1\xC3\xB1\xC3\xB1p", false},
    };
    for (const Case& c : cases) {
        next_window();
        EXPECT_EQ(answer(form("register", c.name, c.password)), c.accepted ? "ok" : "invalid") << c.name;
        EXPECT_EQ(platform::file_exists(phc_path(c.name)), c.accepted) << c.name;
        sign_out();
    }
    // Not trimmed: the spaces are part of the password.
    next_window();
    ASSERT_EQ(answer(form("register", "spaced", " password1 ")), "ok");
    sign_out();
    EXPECT_EQ(answer(form("login", "spaced", "password1  ")), "invalid");
    EXPECT_EQ(answer(form("login", "spaced", " password1 ")), "ok");
}

TEST_F(RegistryTest, RegisterRefusesBadTermsProviderOrAddressAndStoresNothing) {
    const struct {
        const char* what;
        Json changes;
    } cases[] = {
        {"accept as text", {{"accept", "true"}}},
        {"accept as number", {{"accept", 1}}},
        {"accept false", {{"accept", false}}},
        {"accept missing", {{"accept", nullptr}}},
        {"provider missing", {{"provider", nullptr}}},
        {"provider in capitals", {{"provider", "Email"}}},
        {"provider a number", {{"provider", 5}}},
        {"google without a verified flow", {{"provider", "google"}}},
        {"address without a dot", {{"email", "ana@localhost"}}},
        {"address missing", {{"email", nullptr}}},
    };
    for (const auto& c : cases) {
        next_window();
        Json request = form("register", "ana", kPassword);
        for (const auto& [key, value] : c.changes.items()) {
            if (value.is_null()) request.erase(key);
            else request[key] = value;
        }
        EXPECT_EQ(answer(request), "invalid") << c.what;
        EXPECT_EQ(session.user, "") << c.what;
        EXPECT_FALSE(platform::file_exists(phc_path("ana"))) << c.what;
        EXPECT_FALSE(platform::file_exists(identity_file_path(settings, "ana").value())) << c.what;
    }
}

TEST_F(RegistryTest, ARegisterWithGoogleStoresTheIdentityGoogleVerified) {
    google.verified = kVerified;
    ASSERT_EQ(answer(form("register", "ana_g", kPassword, {{"provider", "google"}, {"email", "ignored@example.com"}})),
              "ok");
    EXPECT_EQ(session.user, "ana_g");
    EXPECT_EQ(read_identity(store),
              Json::parse(R"({"email":"Ana.Perez@example.com","provider":"google","verified":true})"));
    const Json stored = open_sealed(*session.vault_key, identity_associated_data("ana_g"),
                                    text_of(identity_file_path(settings, "ana_g").value()), kIdentityMaxBytes)
                            .value();
    EXPECT_EQ(stored, google_identity_record(kVerified.email, kVerified.sub));
    EXPECT_EQ(google.drops, 1);
}

// Once somebody signs in or out, a Google sign-in under way is for nobody: a successful
// register or login, or any logout, drops it. Nothing else does, so a refused attempt leaves
// a verified identity for the next.
TEST_F(RegistryTest, TheGoogleFlowIsDroppedBySigningInOrOut) {
    ASSERT_EQ(answer(form("register", "ana", kPassword)), "ok");
    sign_out();
    ASSERT_TRUE(create_exclusive(phc_path("bob"), hash_new_password(kPassword).value()));  // no record yet
    google.verified = kVerified;
    const struct {
        const char* what;
        const char* signed_in_as;
        Json request;
        const char* reply;
        bool dropped;
    } cases[] = {
        {"register", nullptr, form("register", "newcomer", kPassword), "ok", true},
        {"register with google", nullptr, form("register", "gina", kPassword, {{"provider", "google"}}), "ok", true},
        {"login", nullptr, form("login", "ana", kPassword), "ok", true},
        {"logout", "ana", {{"action", "logout"}}, "ok", true},
        {"logout with nobody signed in", nullptr, {{"action", "logout"}}, "ok", true},
        {"wrong password", nullptr, form("login", "ana", "wrong password"), "invalid", false},
        {"register of a taken name", nullptr, form("register", "ana", kPassword, {{"provider", "google"}}), "invalid", false},
        {"register without the terms", nullptr, form("register", "other", kPassword, {{"accept", false}}), "invalid", false},
        {"login while signed in", "ana", form("login", "bob", kPassword), "invalid", false},
        {"set_email", "bob", {{"action", "set_email"}, {"email", "bob@example.org"}, {"accept", true}}, "ok", false},
        {"another action", nullptr, form("google_status", "ana", kPassword), "invalid", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        next_window();
        if (c.signed_in_as) {
            ASSERT_EQ(answer(form("login", c.signed_in_as, kPassword)), "ok");
        }
        const int before = google.drops;
        EXPECT_EQ(answer(c.request), c.reply);
        EXPECT_EQ(google.drops - before, c.dropped ? 1 : 0);
        if (session.signed_in()) sign_out();
    }
}

TEST_F(RegistryTest, LoginVerifiesTheStoredStringWithinItsBounds) {
    ASSERT_TRUE(create_exclusive(phc_path("elsewhere"), kOtherParameters));
    EXPECT_EQ(answer(form("login", "elsewhere", kOtherParametersPassword + "!")), "invalid");
    EXPECT_EQ(answer(form("login", "elsewhere", kOtherParametersPassword)), "ok");
    EXPECT_EQ(session.user, "elsewhere");
    sign_out();

    const std::string ours = hash_new_password(kPassword).value();
    const struct {
        const char* name;
        std::string file;
    } damaged[] = {
        {"empty", ""},
        {"line_end", ours + "\n"},
        {"padded", ours + std::string(512 - ours.size(), ' ')},
        {"oversized", ours + std::string(100000, 'A')},
        {"not_utf8", ours.substr(0, 96) + "\xFF"},
        {"argon2i", "$argon2i" + ours.substr(9)},
        {"huge_memory", "$argon2id$v=19$m=4194304,t=2,p=1" + ours.substr(30)},
    };
    for (const auto& c : damaged) {
        next_window();
        ASSERT_TRUE(create_exclusive(phc_path(c.name), c.file));
        EXPECT_EQ(answer(form("login", c.name, kPassword)), "invalid") << c.name;
        EXPECT_EQ(session.user, "") << c.name;
        EXPECT_EQ(text_of(phc_path(c.name)), c.file) << c.name;
    }
    next_window();
    EXPECT_EQ(answer(form("login", "nobody", kPassword)), "invalid");
    // A directory in the password file's place reads as no file.
    ASSERT_TRUE(platform::create_directories(phc_path("folder")));
    EXPECT_EQ(answer(form("login", "folder", kPassword)), "invalid");
}

TEST_F(RegistryTest, FiveAttemptsPerWindowTheSixthWithoutAnyFileOrHashing) {
    ASSERT_EQ(answer(form("register", "ana", kPassword)), "ok");
    sign_out();
    const Clock::time_point start = session.attempt_window_start;

    // Anything but set_email and logout counts, well formed or not.
    EXPECT_EQ(answer(form("login", "ana", "wrong password")), "invalid");
    EXPECT_EQ(answer(form("login", "a", "short")), "invalid");
    EXPECT_EQ(answer(form("nonsense", "ana", kPassword)), "invalid");
    EXPECT_EQ(answer({{"name", "ana"}, {"password", kPassword}}), "invalid");  // no action at all
    EXPECT_EQ(answer(form("google_status", "ana", kPassword)), "invalid");
    EXPECT_EQ(session.attempt_counter, 5);
    EXPECT_EQ(answer({{"action", "logout"}}), "ok");
    EXPECT_EQ(answer({{"action", "set_email"}}), "invalid");
    EXPECT_EQ(session.attempt_counter, 5);

    // The sixth is refused before anything is read: the right password does not sign in and a
    // new account is not created.
    now = start + 59999ms;
    EXPECT_EQ(answer(form("login", "ana", kPassword)), "invalid");
    EXPECT_EQ(answer(form("register", "newcomer", kPassword)), "invalid");
    EXPECT_EQ(session.user, "");
    EXPECT_FALSE(platform::file_exists(phc_path("newcomer")));
    EXPECT_EQ(session.attempt_counter, 5);
    EXPECT_EQ(session.attempt_window_start, start);

    // 60 s after the window began a new one begins with that attempt.
    now = start + 60s;
    EXPECT_EQ(answer(form("login", "ana", kPassword)), "ok");
    EXPECT_EQ(session.attempt_window_start, now);
    EXPECT_EQ(session.attempt_counter, 1);  // the successful sign-in counts like any other
    sign_out();

    // Four more fill the window; only the next window lets the right password through.
    const Clock::time_point second = session.attempt_window_start;
    now += 10s;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(answer(form("login", "ana", "wrong password")), "invalid") << i;
    EXPECT_EQ(answer(form("login", "ana", kPassword)), "invalid");
    now = second + 60s;
    EXPECT_EQ(answer(form("login", "ana", kPassword)), "ok");
}

// Guesses at another's password with a successful sign-in of one's own in between: the
// success does not give the guesser a fresh set of attempts.
TEST_F(RegistryTest, ASuccessBetweenGuessesLeavesThemCounted) {
    struct Case {
        const char* between;
        Json request;
    };
    const Case cases[] = {
        {"a login to one's own account", form("login", "mine", kPassword)},
        {"a new register", form("register", "newcomer", kPassword)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        TempDir scratch;
        settings = Profile(scratch.path());
        session = AccountSession();
        now = session.attempt_window_start;
        ASSERT_TRUE(create_exclusive(phc_path("victim"), hash_new_password("the victim's password").value()));
        ASSERT_TRUE(create_exclusive(phc_path("mine"), hash_new_password(kPassword).value()));

        for (int i = 0; i < 4; ++i) EXPECT_EQ(answer(form("login", "victim", "guess number " + std::to_string(i))), "invalid");
        now += 1s;
        EXPECT_EQ(answer(c.request), "ok");
        sign_out();
        for (int i = 4; i < 8; ++i) EXPECT_EQ(answer(form("login", "victim", "guess number " + std::to_string(i))), "invalid");
        EXPECT_EQ(answer(form("login", "victim", "the victim's password")), "invalid");
        EXPECT_EQ(session.user, "");
        EXPECT_EQ(session.attempt_counter, 5);

        // The window still ends 60 s after it began.
        now = session.attempt_window_start + 60s;
        EXPECT_EQ(answer(form("login", "victim", "the victim's password")), "ok");
    }
}

// An empty password file is what a register killed halfway left in earlier builds. It holds no
// password and gives no key, so it holds no name either, whatever lies beside it: a record or a
// vault there is sealed under a key that no password file gives.
TEST_F(RegistryTest, AnEmptyPasswordFileDoesNotHoldTheName) {
    const char* besides[] = {nullptr, "user-%.vault", "account-%.identity"};
    int n = 0;
    for (const char* beside : besides) {
        next_window();
        const std::string name = "left_" + std::to_string(n++);
        SCOPED_TRACE(name);
        ASSERT_TRUE(platform::write_file(phc_path(name), ""));
        if (beside) {
            std::string file = beside;
            file.replace(file.find('%'), 1, name);
            ASSERT_TRUE(platform::write_file(dir.file(file), std::string(100, 's')));
        }
        ASSERT_EQ(answer(form("register", name, kPassword)), "ok");
        EXPECT_EQ(session.user, name);
        const auto phc = parse_phc_string(text_of(phc_path(name)));
        ASSERT_TRUE(phc);
        EXPECT_TRUE(verify_password(*phc, kPassword));
        EXPECT_EQ(read_identity(store)["email"], "ana@example.org");
        sign_out();
        EXPECT_EQ(answer(form("login", name, kPassword)), "ok");
        sign_out();
    }
    // A password file that is not empty always holds its name.
    next_window();
    ASSERT_TRUE(platform::write_file(phc_path("short"), "$"));
    EXPECT_EQ(answer(form("register", "short", kPassword)), "invalid");
    EXPECT_EQ(text_of(phc_path("short")), "$");
}

TEST_F(RegistryTest, SetEmailCompletesAnAccountThatHasNoRecordOnce) {
    EXPECT_EQ(answer(form("set_email", "", "")), "invalid");  // nobody signed in

    // An account from a password file alone, as when the record's write failed at register.
    ASSERT_TRUE(create_exclusive(phc_path("bob"), hash_new_password(kPassword).value()));
    ASSERT_EQ(answer(form("login", "bob", kPassword)), "ok");
    EXPECT_EQ(read_identity(store), Json::object());

    const Json set = {{"action", "set_email"}, {"email", "  bob@example.org "}, {"accept", true}};
    const auto with = [&](const Json& changes) {
        Json request = set;
        request.update(changes);
        return request;
    };
    for (const Json& refused : {with({{"accept", "true"}}), with({{"accept", 1}}), with({{"email", "bob@@example.org"}}),
                                with({{"email", 7}})})
        EXPECT_EQ(answer(refused), "invalid") << refused.dump();
    EXPECT_FALSE(platform::file_exists(identity_file_path(settings, "bob").value()));

    EXPECT_EQ(answer(set), "ok");
    EXPECT_EQ(session.user, "bob");
    EXPECT_EQ(read_identity(store),
              Json::parse(R"({"email":"bob@example.org","provider":"email","verified":false})"));
    const std::string record = text_of(identity_file_path(settings, "bob").value());
    EXPECT_EQ(answer(with({{"email", "other@example.org"}})), "invalid");
    EXPECT_EQ(text_of(identity_file_path(settings, "bob").value()), record);

    // A record that no longer opens still blocks set_email, and stays as it is.
    ASSERT_TRUE(platform::write_file(identity_file_path(settings, "bob").value(), "damaged"));
    EXPECT_EQ(read_identity(store), Json::object());
    EXPECT_EQ(answer(set), "invalid");
    EXPECT_EQ(text_of(identity_file_path(settings, "bob").value()), "damaged");
}

TEST_F(RegistryTest, CopiedAccountFilesSignInButTheIdentityStaysWithItsName) {
    ASSERT_EQ(answer(form("register", "abc", kPassword)), "ok");
    sign_out();
    for (const auto& [from, to] : {std::pair{phc_path("abc"), phc_path("abd")},
                                   std::pair{identity_file_path(settings, "abc").value(), identity_file_path(settings, "abd").value()}})
        ASSERT_TRUE(platform::write_file(to, text_of(from)));
    const std::string copied = text_of(identity_file_path(settings, "abd").value());

    EXPECT_EQ(answer(form("login", "abd", kPassword)), "ok");
    EXPECT_EQ(read_identity(store), Json::object());
    EXPECT_EQ(text_of(identity_file_path(settings, "abd").value()), copied);
    sign_out();
    EXPECT_EQ(answer(form("login", "abc", kPassword)), "ok");
    EXPECT_EQ(read_identity(store)["email"], "ana@example.org");
}

TEST_F(RegistryTest, FailuresAfterThePasswordFileEndSignedOutWithAnError) {
    // The sign-in step fails: older preferences that are not JSON cannot be folded into the
    // vault. The account is whole all the same, and the old file stays.
    const std::string legacy = legacy_preferences_path(settings, "eve").value();
    ASSERT_TRUE(platform::write_file(legacy, "{not json"));
    auto reply = act(form("register", "eve", kPassword));
    EXPECT_FALSE(reply);
    EXPECT_EQ(session.user, "");
    EXPECT_FALSE(session.vault_key.has_value());
    EXPECT_EQ(text_of(phc_path("eve")).size(), kPasswordFileBytes);
    EXPECT_TRUE(platform::file_exists(identity_file_path(settings, "eve").value()));
    EXPECT_EQ(text_of(legacy), "{not json");

    // The password file cannot be created at all: nothing is left behind.
    next_window();
    const Profile missing(dir.file("gone"));
    settings = missing;
    reply = act(form("register", "gus", kPassword));
    EXPECT_FALSE(reply);
    EXPECT_EQ(session.user, "");
    EXPECT_FALSE(platform::file_exists(password_file_path(missing, "gus").value()));
}

// Whatever a register writes besides the password file is in place before the password file
// has its name, so a register that fails (or is killed) before that leaves no account at all,
// and files that such a register left do not block the name nor pass to the next password.
TEST_F(RegistryTest, ARegisterEitherLeavesAWholeAccountOrNone) {
    // The identity record cannot be written: a folder holds its name. No password file.
    ASSERT_TRUE(platform::create_directories(platform::join_path(identity_file_path(settings, "fay").value(), "inside")));
    auto reply = act(form("register", "fay", kPassword));
    EXPECT_FALSE(reply);
    EXPECT_EQ(session.user, "");
    EXPECT_FALSE(session.vault_key.has_value());
    EXPECT_FALSE(platform::file_exists(phc_path("fay")));

    // What an unfinished register left beside a free name: an identity record and a vault
    // under a key that no password file gives any more.
    next_window();
    const std::string identity = identity_file_path(settings, "eve").value();
    const std::string vault = vault_file_path(settings, "eve").value();
    ASSERT_TRUE(platform::write_file(identity, std::string(100, 'i')));
    ASSERT_TRUE(platform::write_file(vault, std::string(100, 'v')));
    ASSERT_EQ(answer(form("register", "eve", kPassword, {{"email", "eve@example.org"}})), "ok");
    EXPECT_EQ(read_identity(store),
              Json::parse(R"({"email":"eve@example.org","provider":"email","verified":false})"));
    EXPECT_FALSE(platform::file_exists(vault));
    ASSERT_TRUE(save_preferences(store, Json{{"engine", "google"}}));
    sign_out();
    EXPECT_EQ(answer(form("login", "eve", kPassword)), "ok");
    EXPECT_EQ(load_preferences(store).value(), Json({{"engine", "google"}}));
    EXPECT_EQ(read_identity(store)["email"], "eve@example.org");
}

// Two registers of one name at the same moment, by two servers on one profile (two launchers
// or two sessions): exactly one gets "ok", and it holds its own password and its own record.
TEST_F(RegistryTest, ConcurrentRegistersOfOneNameLeaveOneWholeAccount) {
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "twin_" + std::to_string(round);
        SCOPED_TRACE(name);
        struct Side {
            AccountStore store{Profile(std::string())};
            AccountSession& session = store.session;
            FakeGoogleLink google;
            std::string password;
            std::string email;
            Result<std::string> reply = std::string();
        };
        Side sides[2];
        for (int i = 0; i < 2; ++i) {
            sides[i].store.profile = settings;
            sides[i].password = "clave numero " + std::to_string(i) + " de " + name;
            sides[i].email = "twin" + std::to_string(i) + "@example.org";
        }
        std::atomic<int> ready{0};
        std::thread threads[2];
        for (int i = 0; i < 2; ++i) {
            threads[i] = std::thread([&, i] {
                Side& side = sides[i];
                ++ready;
                while (ready.load() < 2) std::this_thread::yield();
                side.reply = handle_account_action(side.store, side.google,
                                                   form("register", name, side.password, {{"email", side.email}}),
                                                   side.session.attempt_window_start);
            });
        }
        for (std::thread& thread : threads) thread.join();

        int winners = 0;
        for (Side& side : sides) {
            if (!side.reply || *side.reply != "ok") {
                EXPECT_EQ(side.session.user, "");
                continue;
            }
            ++winners;
            EXPECT_EQ(side.session.user, name);
            const auto phc = parse_phc_string(text_of(phc_path(name)));
            ASSERT_TRUE(phc);
            EXPECT_TRUE(verify_password(*phc, side.password)) << "the winner holds another's password";
            EXPECT_EQ(read_identity(side.store)["email"], side.email);
        }
        EXPECT_EQ(winners, 1);
    }
}

// The name is checked and taken in a turn that registers on one profile take one at a time,
// across processes: while another holds the turn, a register takes nothing, and gives up with
// an error when the turn does not come.
TEST_F(RegistryTest, ARegisterWaitsForTheTurnOfAnotherOnTheProfile) {
    auto held = platform::FileLock::try_lock(dir.file(std::string(kRegisterLockFile)));
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->has_value());
    auto reply = act(form("register", "kim", kPassword));
    EXPECT_FALSE(reply);
    EXPECT_EQ(session.user, "");
    EXPECT_FALSE(platform::file_exists(phc_path("kim")));
    EXPECT_FALSE(platform::file_exists(identity_file_path(settings, "kim").value()));

    held->reset();
    next_window();
    EXPECT_EQ(answer(form("register", "kim", kPassword)), "ok");
}

// A turn that another holds for a moment is waited for: the register goes on once it is given
// back, and takes the name. The turn is held for 100 ms beyond what a register takes before
// it asks for the turn (its hashing, timed on a first register), so it is asked for while held.
TEST_F(RegistryTest, ARegisterTakesTheTurnThatAnotherGivesBackSoon) {
    const auto first = std::chrono::steady_clock::now();
    ASSERT_EQ(answer(form("register", "lee", kPassword)), "ok");
    const auto hashing = std::chrono::steady_clock::now() - first;
    sign_out();
    next_window();

    auto held = platform::FileLock::try_lock(dir.file(std::string(kRegisterLockFile)));
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->has_value());
    std::atomic<bool> given_back = false;
    std::thread holder([&] {
        std::this_thread::sleep_for(hashing + 100ms);
        held->reset();
        given_back = true;
    });
    const std::string reply = answer(form("register", "kim", kPassword));
    holder.join();
    ASSERT_TRUE(given_back);
    EXPECT_EQ(reply, "ok");
    EXPECT_EQ(session.user, "kim");
    EXPECT_TRUE(platform::file_exists(phc_path("kim")));
}

// A crash may leave the temporary files of a register or a save behind, and anyone may put a
// link or a folder where the fixed temporary names would be: none of them is written to,
// followed or in the way.
TEST_F(RegistryTest, FilesAtTheFixedTemporaryNamesAreNeitherFollowedNorInTheWay) {
    namespace fs = std::filesystem;
    TempDir outside;
    const std::string target = outside.file("elsewhere");
    ASSERT_TRUE(platform::write_file(target, "not to be touched"));
    const char* temporaries[] = {"account-%.part", "account-%.identity.part", "user-%.part", "inicio.part"};
    for (const bool as_link : {true, false}) {
        for (std::size_t i = 0; i < std::size(temporaries); ++i) {
            next_window();
            const char* pattern = temporaries[i];
            const std::string name = std::string(as_link ? "link_" : "dir_") + std::to_string(i);
            SCOPED_TRACE(name + " " + pattern);
            std::string planted = pattern;
            if (planted.find('%') != std::string::npos) planted.replace(planted.find('%'), 1, name);
            planted = dir.file(planted);
            std::error_code error;
            if (as_link) {
                fs::create_symlink(fs::u8path(target), fs::u8path(planted), error);
                if (error) {
                    // Windows grants symbolic links only to some users.
                    std::printf("no symbolic link made (%s); that case is skipped\n", error.message().c_str());
                    continue;
                }
            } else {
                fs::remove(fs::u8path(planted), error);
                ASSERT_TRUE(platform::create_directories(platform::join_path(planted, "inside")));
            }

            ASSERT_EQ(answer(form("register", name, kPassword)), "ok");
            ASSERT_TRUE(save_preferences(store, Json{{"n", name}}));
            sign_out();
            ASSERT_TRUE(save_preferences(store, Json{{"guest", name}}));
            EXPECT_EQ(answer(form("login", name, kPassword)), "ok");
            EXPECT_EQ(load_preferences(store).value(), Json({{"n", name}}));
            EXPECT_EQ(read_identity(store)["email"], "ana@example.org");
            sign_out();
            EXPECT_EQ(load_preferences(store).value(), Json({{"guest", name}}));

            EXPECT_EQ(text_of(target), "not to be touched");
            EXPECT_EQ(as_link ? fs::is_symlink(fs::u8path(planted)) : fs::is_directory(fs::u8path(planted)), true);
            fs::remove_all(fs::u8path(planted), error);
        }
    }
    // No temporary file of ours stays behind.
    for (const auto& entry : fs::directory_iterator(fs::u8path(dir.path())))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path().filename().string();
}

}  // namespace
}  // namespace malvora
