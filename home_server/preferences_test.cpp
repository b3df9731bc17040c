/*
 * Posts preference changes to a running test server and checks the raw reply, the files left in
 * the profile folder and, for a signed-in user, the vault read back from disk. A save goes to two
 * places: the eco and shield values to machine.json, and the whole prefs object to inicio.json for
 * a guest or to the user's vault. The profile in the body must name the session's user, the empty
 * string standing for a guest. A refused body gets a 404 and leaves no file, while a save that
 * fails in storage gets no reply at all.
 */
#include "home_server/preferences.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "accounts/file_store.h"
#include "accounts/vault.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/test_server.h"

namespace malvora {
namespace {

using test_support::TestServer;
using test_support::parse_reply;

std::string reply_body(const std::string& raw) { return parse_reply(raw).body; }
std::string reply_status(const std::string& raw) { return parse_reply(raw).status_line; }

// A file that cannot be read gives nullopt, which equals no string, so comparing the result with a
// text also checks that the file is there. An empty file gives an empty string instead.
std::optional<std::string> file_text(const std::string& path) {
    auto text = platform::read_file(path);
    if (!text) return std::nullopt;
    return *text;
}

// The cases share one server and one profile, so each save must also replace what the one before
// it left: the last case, {}, ends with both settings null, not with the earlier values.
TEST(Preferences, GuestRequestWritesMachineSettingsAndGuestFile) {
    TestServer server;
    const struct {
        std::string prefs;
        std::string machine;
    } cases[] = {
        {R"({"eco":false})", R"({"eco":false,"shield":null})"},
        {R"({"shield":false,"eco":true,"engine":"ddg"})", R"({"eco":true,"shield":false})"},
        {R"({"eco":"no","shield":{"x":[1]}})", R"({"eco":"no","shield":{"x":[1]}})"},  // copied unchanged
        {R"({})", R"({"eco":null,"shield":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefs);
        const std::string raw = server.exchange(server.post_request(R"({"profile":"","prefs":)" + c.prefs + "}"));
        EXPECT_EQ(reply_status(raw), "HTTP/1.1 200 OK");
        EXPECT_EQ(reply_body(raw), "ok");
        // Both keys are written whatever the page sent, with null for a missing one and eco first:
        // the second case sends shield before eco and still expects eco first. Other keys, such as
        // engine, stay out of this file.
        EXPECT_EQ(file_text(server.profile_file("machine.json")), c.machine);
        // The guest file holds the parsed prefs written out again in compact form, so the expected
        // text goes through the same two steps.
        EXPECT_EQ(file_text(server.profile_file("inicio.json")), to_compact_json(*parse_json(c.prefs)));
    }
}

TEST(Preferences, RefusedRequestsWriteNothing) {
    TestServer server;
    // Every body is well-formed JSON, so what is refused is its content. Only the string "" means
    // the guest: a missing, null or 0 profile must not pass for it, and prefs must be an object.
    const std::string refused[] = {
        R"({"profile":"ana","prefs":{"eco":false}})",  // a user while nobody is signed in
        R"({"prefs":{"eco":false}})",                  // no profile
        R"({"profile":null,"prefs":{"eco":false}})",
        R"({"profile":0,"prefs":{"eco":false}})",
        R"({"profile":""})",                           // no prefs
        R"({"profile":"","prefs":[false]})",
        R"({"profile":"","prefs":"eco=false"})",
        R"({"profile":"","prefs":null})",
    };
    for (const std::string& body : refused) {
        SCOPED_TRACE(body);
        const std::string raw = server.exchange(server.post_request(body));
        EXPECT_EQ(reply_status(raw), "HTTP/1.1 404 Not Found");
        EXPECT_EQ(reply_body(raw), "");
    }
    // One check after the loop covers all the bodies, because they went to the same profile and a
    // write by any of them would have left its file here.
    EXPECT_FALSE(platform::file_exists(server.profile_file("machine.json")));
    EXPECT_FALSE(platform::file_exists(server.profile_file("inicio.json")));
}

// The eco and shield flags in the page's state are the ones the server started with, both true
// here, while its prefs are the saved ones. A change of flags waits for the next start.
TEST(Preferences, RunningServerKeepsItsStartupFlags) {
    TestServer server;
    ASSERT_EQ(reply_body(server.exchange(server.post_request(R"({"profile":"","prefs":{"eco":false,"shield":false}})"))),
              "ok");
    const std::string page = reply_body(server.exchange(server.get_request()));
    EXPECT_NE(page.find(R"("eco":true)"), std::string::npos);
    // The state puts the shield flag right after prefs, so this one search text shows the new
    // stored value and the old running flag side by side.
    EXPECT_NE(page.find(R"("prefs":{"eco":false,"shield":false},"shield":true)"), std::string::npos);
}

// A failure on machine.json must end the save before the guest file is written, so that the page's
// preferences are not stored without the machine settings that belong to them.
TEST(Preferences, MachineSettingsUnwritableClosesWithoutReplyAndStoresNothing) {
    TestServer server;
    ASSERT_TRUE(platform::create_directories(server.profile_file("machine.json")));  // a folder in its place
    EXPECT_TRUE(test_support::no_reply(server.exchange(server.post_request(R"({"profile":"","prefs":{"eco":false}})"))));
    EXPECT_FALSE(platform::file_exists(server.profile_file("inicio.json")));
}

// A crash between truncating machine.json and writing it would leave it empty and turn a
// switched-off filter back on at the next start: it is replaced through a temporary file
// instead, so a save that fails half-way leaves the previous settings whole. A second name of
// the old file shows it: a rewrite in place would change what that name holds.
TEST(Preferences, MachineSettingsAreReplacedNotRewrittenInPlace) {
    TestServer server;
    const std::string machine = server.profile_file("machine.json");
    const std::string old_file = server.profile_file("machine-before");
    // The old values are the opposite of the posted ones, so neither text can be mistaken for the
    // other in the checks below.
    ASSERT_TRUE(platform::write_file(machine, R"({"eco":true,"shield":false})"));
    std::error_code error;
    std::filesystem::create_hard_link(std::filesystem::u8path(machine), std::filesystem::u8path(old_file), error);
    if (error) GTEST_SKIP() << "no second name made: " << error.message();
    EXPECT_EQ(reply_status(server.exchange(server.post_request(R"({"profile":"","prefs":{"eco":false,"shield":true}})"))),
              "HTTP/1.1 200 OK");
    EXPECT_EQ(file_text(machine), R"({"eco":false,"shield":true})");
    EXPECT_EQ(file_text(old_file), R"({"eco":true,"shield":false})");
}

// A save that cannot be stored (a folder in the place of the guest's file or of the signed-in
// user's vault) is no success: the page must not be told "ok".
TEST(Preferences, ASaveThatCannotBeStoredDoesNotAnswerOk) {
    const struct {
        const char* what;
        bool signed_in;
    } cases[] = {{"the guest's inicio.json", false}, {"the user's vault", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server([&c](ServerContext& context) {
            if (!c.signed_in) return;
            std::uint8_t bytes[VaultKey::kSize] = {7, 8, 9};
            context.accounts.session.user = "ana";
            context.accounts.session.vault_key = VaultKey(bytes);
        });
        // The path depends on the server's own profile folder, so the blocking folder can be made
        // only once the server exists, and must be there before the request.
        const std::string stored =
            c.signed_in ? vault_file_path(Profile(server.profile()), "ana").value() : server.profile_file("inicio.json");
        ASSERT_TRUE(platform::create_directories(stored));  // a folder in its place
        const std::string body = std::string(R"({"profile":")") + (c.signed_in ? "ana" : "") + R"(","prefs":{"eco":false}})";
        const std::string raw = server.exchange(server.post_request(body));
        EXPECT_NE(reply_body(raw), "ok") << raw;
        EXPECT_TRUE(test_support::no_reply(raw));
    }
}

TEST(Preferences, SignedInUserStoresInTheVault) {
    // Used for the server's context and again for the reader's below, so both have the same user
    // and the same vault key.
    const auto sign_in = [](ServerContext& context) {
        std::uint8_t bytes[VaultKey::kSize] = {1, 2, 3};
        context.accounts.session.user = "ana";
        context.accounts.session.vault_key = VaultKey(bytes);
    };
    TestServer server(sign_in);
    // A marker no request sends: if the signed-in user's save went to the guest file, this text
    // would be gone.
    ASSERT_TRUE(platform::write_file(server.profile_file("inicio.json"), R"({"guest":1})"));

    // The guest profile is not the signed-in user's.
    EXPECT_EQ(reply_status(server.exchange(server.post_request(R"({"profile":"","prefs":{"eco":false}})"))),
              "HTTP/1.1 404 Not Found");
    // The name is compared with its case: "Ana" is not the signed-in "ana".
    EXPECT_EQ(reply_status(server.exchange(server.post_request(R"({"profile":"Ana","prefs":{"eco":false}})"))),
              "HTTP/1.1 404 Not Found");
    // This has to come before the accepted save, which does create machine.json.
    EXPECT_FALSE(platform::file_exists(server.profile_file("machine.json")));

    EXPECT_EQ(reply_body(server.exchange(server.post_request(R"({"profile":"ana","prefs":{"eco":false,"x":"y"}})"))),
              "ok");
    EXPECT_EQ(file_text(server.profile_file("machine.json")), R"({"eco":false,"shield":null})");
    EXPECT_EQ(file_text(server.profile_file("inicio.json")), R"({"guest":1})");  // untouched

    // A second context on the same profile folder, so the preferences it loads come from the
    // stored vault and not from the running server's state.
    ServerContext reader = test_support::guest_context(server.profile());
    sign_in(reader);
    auto stored = load_preferences(reader.accounts);
    ASSERT_TRUE(stored) << stored.error().text();
    // The vault keeps the whole object, including eco, which machine.json holds as well.
    EXPECT_EQ(*stored, (Json{{"eco", false}, {"x", "y"}}));
    EXPECT_TRUE(platform::file_exists(vault_file_path(reader.profile(), "ana").value()));
}

}  // namespace
}  // namespace malvora
