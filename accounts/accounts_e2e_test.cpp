// The real launcher with the fake engine kept open: a test talks to the launcher's home server
// as the page does, through a local account's whole life.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "accounts/password_hash.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"
#include "tests/test_server.h"

namespace malvora {
namespace {

using test_support::Installation;
using test_support::TempDir;

// A launcher run on its own thread whose engine stays until the run is ended. Ending it (or
// leaving the scope) lets the engine exit, and waits for the launcher.
class RunningLauncher {
public:
    RunningLauncher(const Installation& installation, const TempDir& dir, const std::string& local)
        : stay_(dir.file("stay")) {
        thread_ = std::thread([this, &installation, &dir, local] {
            result_ = test_support::run_with_engine_record(installation, dir, local, {}, {{"MALVORA_FAKE_STAY", stay_}});
        });
        const std::optional<Json> record = test_support::wait_for_json_file(dir.file("record.json"));
        if (!record) return;
        for (const Json& arg : (*record)["args"]) {
            const std::string text = arg.get<std::string>();
            if (text.rfind("--malvora-home=http://", 0) != 0) continue;
            const std::string url = text.substr(22);  // 127.0.0.1:<port>/inicio/<token>
            host_ = url.substr(0, url.find('/'));
            path_ = url.substr(host_.size());
            port_ = static_cast<std::uint16_t>(std::stoul(host_.substr(host_.find(':') + 1)));
        }
    }
    ~RunningLauncher() { end(); }

    const test_support::EngineRun& end() {
        if (thread_.joinable()) {
            (void)platform::write_file(stay_, "");
            thread_.join();
        }
        return result_;
    }

    bool serving() const { return port_ != 0; }

    std::string exchange(const std::string& request) const {
        auto socket = platform::connect_loopback(port_);
        if (!socket) return "";
        test_support::send_text(*socket, request);
        return test_support::receive_all(*socket);
    }

    // The page's GET, and the native state in the page it got.
    Json native_state() const {
        const std::string raw = exchange("GET " + path_ + " HTTP/1.1\r\nHost: " + host_ +
                                         "\r\nSec-Fetch-Dest: document\r\n\r\n");
        std::smatch match;
        if (!std::regex_search(raw, match, std::regex(R"((\{"api":303,.*?"version":[0-9]+\}))"))) return nullptr;
        return parse_json(match[1].str()).value_or(nullptr);
    }

    // The body of the reply to the page's POST of `body`; "<closed>" when there was none.
    std::string post(const Json& body) const {
        const std::string text = to_compact_json(body);
        const std::string raw = exchange("POST " + path_ + " HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" +
                                         host_ + "\r\nX-Malvora: preferences\r\nContent-Length: " +
                                         std::to_string(text.size()) + "\r\n\r\n" + text);
        const auto reply = test_support::parse_reply(raw);
        return reply.complete ? reply.body : "<closed>";
    }

private:
    // Taken before the run's thread starts, so that the wait for the engine's record counts
    // from when the session is this test's, not while another test's launcher still has it.
    test_support::LauncherSession session_;
    std::string stay_;
    std::thread thread_;
    test_support::EngineRun result_;
    std::string host_;
    std::string path_;
    std::uint16_t port_ = 0;
};

Json account_action(const std::string& action, const std::string& name, const std::string& password) {
    return {{"action", action},          {"name", name},   {"password", password},
            {"email", "ana@example.org"}, {"accept", true}, {"provider", "email"}};
}

TEST(AccountsEndToEnd, AccountLifeThroughTheRealLauncher) {
    TempDir dir;
    Installation installation(dir.path());
    const std::string local = dir.file("local");
    const std::string profile = test_support::profile_under(local);
    const std::string password = "contraseña segura";
    RunningLauncher launcher(installation, dir, local);
    ASSERT_TRUE(launcher.serving());

    Json state = launcher.native_state();
    EXPECT_EQ(state["user"], "");
    EXPECT_EQ(state["identity"], Json::object());

    // Register: signed in at once, with the identity summary and an empty vault.
    EXPECT_EQ(launcher.post(account_action("register", " Ana_99 ", password)), "ok");
    state = launcher.native_state();
    EXPECT_EQ(state["user"], "ana_99");
    EXPECT_EQ(state["identity"], Json::parse(R"({"email":"ana@example.org","provider":"email","verified":false})"));
    EXPECT_EQ(state["prefs"], Json::object());

    // Preferences go into the vault, not into the guest file.
    const Json prefs = {{"engine", "ddg"}, {"eco", true}, {"shield", true}};
    EXPECT_EQ(launcher.post({{"profile", "ana_99"}, {"prefs", prefs}}), "ok");
    EXPECT_EQ(launcher.native_state()["prefs"], prefs);

    EXPECT_EQ(launcher.post({{"action", "logout"}}), "ok");
    state = launcher.native_state();
    EXPECT_EQ(state["user"], "");
    EXPECT_EQ(state["identity"], Json::object());
    EXPECT_EQ(state["prefs"], Json::object());

    // A wrong password, then the right one under another spelling of the name.
    EXPECT_EQ(launcher.post(account_action("login", "ana_99", "contraseña mala")), "invalid");
    EXPECT_EQ(launcher.post(account_action("login", "ANA_99", password)), "ok");
    state = launcher.native_state();
    EXPECT_EQ(state["user"], "ana_99");
    EXPECT_EQ(state["prefs"], prefs);
    EXPECT_EQ(state["identity"]["email"], "ana@example.org");
    EXPECT_EQ(launcher.post(account_action("login", "ana_99", password)), "invalid");  // already signed in
    EXPECT_EQ(launcher.post({{"action", "logout"}}), "ok");

    // Five attempts per minute: the sixth is refused even with the right password.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(launcher.post(account_action("login", "ana_99", "contraseña mala")), "invalid");
    EXPECT_EQ(launcher.post(account_action("login", "ana_99", password)), "invalid");
    EXPECT_EQ(launcher.native_state()["user"], "");

    const test_support::EngineRun& run = launcher.end();
    EXPECT_TRUE(run.run.finished);
    EXPECT_EQ(run.run.exit_code, 0u);
    EXPECT_FALSE(run.run.box_text) << run.run.box_text.value_or("");

    // What the profile keeps: the password file, the sealed record and the vault, nothing in
    // the clear and no leftover temporary file.
    const auto file = [&](const char* name) { return platform::join_path(profile, name); };
    const auto phc = platform::read_file(file("account-ana_99.phc"));
    ASSERT_TRUE(phc);
    EXPECT_EQ(phc->size(), 97u);
    EXPECT_EQ(phc->rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u);
    const auto identity = platform::read_file(file("account-ana_99.identity"));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->find("ana@example.org"), std::string::npos);
    EXPECT_TRUE(platform::file_exists(file("user-ana_99.vault")));
    for (const char* absent : {"inicio.json", "user-ana_99.part", "account-ana_99.identity.part"})
        EXPECT_FALSE(platform::file_exists(file(absent))) << absent;
}

// A vault overwritten with garbage while its user is signed in: the page still comes, with the
// settings at their defaults and a notice, and signing out works. After a restart the right
// password signs in, the damaged file kept aside as it was, and the account goes on.
TEST(AccountsEndToEnd, ADamagedVaultDoesNotLockItsUserOut) {
    TempDir dir;
    Installation installation(dir.path());
    const std::string local = dir.file("local");
    const std::string profile = test_support::profile_under(local);
    const auto file = [&](const char* name) { return platform::join_path(profile, name); };
    const auto bytes = [&](const char* name) {
        auto read = platform::read_file(file(name));
        return read ? *read : std::string("<unreadable>");
    };
    const std::string password = "contraseña segura";
    const std::string garbage(300, '\x5a');
    std::string phc, identity;
    {
        RunningLauncher launcher(installation, dir, local);
        ASSERT_TRUE(launcher.serving());
        ASSERT_EQ(launcher.post(account_action("register", "ana_99", password)), "ok");
        ASSERT_EQ(launcher.post({{"profile", "ana_99"}, {"prefs", {{"engine", "ddg"}}}}), "ok");
        phc = bytes("account-ana_99.phc");
        identity = bytes("account-ana_99.identity");
        ASSERT_TRUE(platform::write_file(file("user-ana_99.vault"), garbage));
        const Json state = launcher.native_state();
        EXPECT_EQ(state["user"], "ana_99");
        EXPECT_EQ(state["prefs"], Json::object());
        EXPECT_NE(state.value("notice", "").find("No se pudieron leer tus ajustes guardados"), std::string::npos)
            << state.dump();
        EXPECT_EQ(launcher.post({{"action", "logout"}}), "ok");
        EXPECT_EQ(launcher.native_state()["user"], "");
        EXPECT_EQ(bytes("user-ana_99.vault"), garbage);
    }
    // The first run's engine record and its signal to end are not the second's.
    ASSERT_TRUE(platform::remove_file(dir.file("record.json")));
    ASSERT_TRUE(platform::remove_file(dir.file("stay")));
    RunningLauncher launcher(installation, dir, local);
    ASSERT_TRUE(launcher.serving());
    EXPECT_EQ(launcher.post(account_action("login", "ana_99", password)), "ok");
    Json state = launcher.native_state();
    EXPECT_EQ(state["user"], "ana_99");
    EXPECT_EQ(state["prefs"], Json::object());
    EXPECT_NE(state.value("notice", "").find("los guardamos aparte"), std::string::npos) << state.dump();
    EXPECT_EQ(bytes("user-ana_99.vault.damaged"), garbage);
    EXPECT_EQ(bytes("account-ana_99.phc"), phc);
    EXPECT_EQ(bytes("account-ana_99.identity"), identity);
    EXPECT_EQ(state["identity"]["email"], "ana@example.org");
    // Fresh settings, the user's own from here on.
    EXPECT_EQ(launcher.post({{"profile", "ana_99"}, {"prefs", {{"engine", "duck"}}}}), "ok");
    EXPECT_EQ(launcher.native_state()["prefs"], Json({{"engine", "duck"}}));
    EXPECT_EQ(launcher.post({{"action", "logout"}}), "ok");
    EXPECT_FALSE(launcher.native_state().contains("notice"));
}

// Guesses at another's password with a sign-in to an account of one's own in between, all in
// the launcher's first attempt window, which opens as it starts: the sign-in does not buy more
// guesses, and the right password is refused once five requests have been processed.
TEST(AccountsEndToEnd, ASignInOfOnesOwnDoesNotBuyMoreGuesses) {
    TempDir dir;
    Installation installation(dir.path());
    const std::string local = dir.file("local");
    const std::string profile = test_support::profile_under(local);
    const std::string victims = "la clave de la víctima";
    const std::string mine = "contraseña segura";
    ASSERT_TRUE(platform::create_directories(profile));
    ASSERT_TRUE(platform::write_file(platform::join_path(profile, "account-victim.phc"), hash_new_password(victims).value()));
    ASSERT_TRUE(platform::write_file(platform::join_path(profile, "account-mine.phc"), hash_new_password(mine).value()));
    RunningLauncher launcher(installation, dir, local);
    ASSERT_TRUE(launcher.serving());

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(launcher.post(account_action("login", "victim", "intento número " + std::to_string(i))), "invalid") << i;
    EXPECT_EQ(launcher.post(account_action("login", "mine", mine)), "ok");
    EXPECT_EQ(launcher.native_state()["user"], "mine");
    EXPECT_EQ(launcher.post({{"action", "logout"}}), "ok");
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(launcher.post(account_action("login", "victim", "intento número " + std::to_string(i))), "invalid") << i;
    EXPECT_EQ(launcher.post(account_action("login", "victim", victims)), "invalid");
    EXPECT_EQ(launcher.native_state()["user"], "");
    EXPECT_EQ(launcher.end().run.exit_code, 0u);
}

}  // namespace
}  // namespace malvora
