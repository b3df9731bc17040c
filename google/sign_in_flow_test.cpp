// The sign-in run for real: the start opens the fake opener (tests/fake_opener), which plays
// Google's page and follows the redirect to the sign-in thread's listener.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "google/callback_listener.h"
#include "google/pkce.h"
#include "google/sign_in.h"
#include "google/token_exchange.h"
#include "platform/files.h"
#include "tests/e2e.h"
#include "tests/fake_curl.h"
#include "tests/fake_opener.h"

namespace malvora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::FakeCurl;
using test_support::FakeCurlReply;
using test_support::FakeOpener;
using test_support::ScopedEnvironment;

// The start lies 300 s back, beyond the 180 s lifetime, so the status would read "expired" unless
// a successful start sets `started_at` anew.
GoogleSignIn sign_in_for(const FakeOpener& opener) {
    GoogleSignIn sign_in;
    sign_in.client = GoogleClientConfig{opener.client_id(), "GOCSPX-test_secret"};
    sign_in.started_at = Clock::now() - 300s;  // as long after start-up as a person might take
    return sign_in;
}

// The status once it is no longer "waiting" (bounded), or "waiting".
std::string settled_status(const GoogleSignIn& sign_in, std::chrono::milliseconds limit = 20s) {
    const auto deadline = Clock::now() + limit;
    std::string status;
    // Asks at least once, even with a limit of zero. Any answer but "waiting" counts as settled,
    // "expired" and "idle" included; on a timeout the last answer is returned, so the caller's
    // comparison shows it.
    do {
        status = to_compact_json(google_status_document(sign_in));
        if (status != R"({"state":"waiting"})") return status;
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    return status;
}

// A refusal at Google does not finish the flow: the browser gets the rejection reply, and the
// status stays "waiting" until the record drops the flow.
TEST(GoogleSignInFlow, DeclinedAuthorizationGetsTheRejectionAndKeepsWaiting) {
    FakeOpener opener;
    opener.steer("deny");
    GoogleSignIn sign_in = sign_in_for(opener);
    const Clock::time_point before = Clock::now();
    ASSERT_TRUE(start_google_sign_in(sign_in));
    EXPECT_GE(sign_in.started_at, before);
    auto reply = opener.wait_for_reply();
    ASSERT_TRUE(reply) << opener.where();
    EXPECT_EQ(opener.verdict(), "ok") << opener.urls();
    EXPECT_EQ(*reply, callback_reply(false));
    EXPECT_EQ(to_compact_json(google_status_document(sign_in)), R"({"state":"waiting"})");
    // Only the record's reference goes. The status then reads "idle" and not "expired", because
    // `started_at` is still recent.
    cancel_google_sign_in(sign_in);
    EXPECT_EQ(to_compact_json(google_status_document(sign_in)), R"({"state":"idle"})");
}

TEST(GoogleSignInFlow, RedirectWithACodeIsExchangedForTheIdentity) {
    FakeOpener opener;
    // The code is given in its escaped form. It is decoded on arrival and encoded again for the
    // token request, so the body below shows the same text; without the decoding it would show
    // 4%252F0.
    opener.steer("code", "4%2F0AbC~d.e");
    FakeCurl curl;
    ASSERT_TRUE(curl.installed());
    curl.script({{std::string(kGoogleTokenEndpoint), FakeCurlReply{.body = R"({"access_token":"ya29.flow"})"}},
                 {std::string(kGoogleUserInfoEndpoint),
                  FakeCurlReply{.body = R"({"email":"ana@example.com","email_verified":true,"sub":"77"})"}}});
    // Must be in place before the start, because the sign-in thread runs curl on its own as soon
    // as it has the code.
    ScopedEnvironment environment(curl.variables_for_this_process());
    GoogleSignIn sign_in = sign_in_for(opener);
    ASSERT_TRUE(start_google_sign_in(sign_in));
    auto reply = opener.wait_for_reply();
    ASSERT_TRUE(reply) << opener.where();
    EXPECT_EQ(*reply, callback_reply(true));
    EXPECT_EQ(settled_status(sign_in), R"({"email":"ana@example.com","state":"verified"})");
    auto identity = take_verified_google_identity(sign_in);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->email, "ana@example.com");
    EXPECT_EQ(identity->sub, "77");

    // The token request carried the redirect's code, this sign-in's redirect URI and a
    // verifier whose challenge was in the authorization URL.
    const std::vector<Json> runs = curl.runs();
    // One run for the token and one for the user info, in that order, so runs[0] holds the token
    // request's body.
    ASSERT_EQ(runs.size(), 2u);
    const std::string body = runs[0]["stdin"].get<std::string>();
    // Searching backwards from position 0 makes this a prefix test. The prefix stops before the
    // port, which differs from run to run.
    EXPECT_EQ(body.rfind("code=4%2F0AbC~d.e&client_id=" + opener.client_id() + "&client_secret=GOCSPX-test_secret"
                         "&redirect_uri=http%3A%2F%2F127.0.0.1%3A", 0), 0u) << body;
    // 15 is the length of "&code_verifier=". The verifier is the last pair and plain hexadecimal,
    // so the rest of the body is the verifier itself, with nothing to decode.
    const std::string verifier = body.substr(body.find("&code_verifier=") + 15);
    EXPECT_NE(opener.urls().find("&code_challenge=" + code_challenge_for(verifier) + "&"), std::string::npos);
    // 14 is the length of "&redirect_uri=". The URI is escaped alike in the body and the URL, so
    // the two are compared undecoded; the closing "&" keeps a mere prefix from matching.
    const std::string uri = body.substr(body.find("&redirect_uri=") + 14);
    EXPECT_NE(opener.urls().find("&redirect_uri=" + uri.substr(0, uri.find('&')) + "&"), std::string::npos);
}

TEST(GoogleSignInFlow, RefusedExchangeEndsFailed) {
    FakeOpener opener;
    FakeCurl curl;
    ASSERT_TRUE(curl.installed());
    curl.script({{std::string(kGoogleTokenEndpoint), FakeCurlReply{.exit_code = 22}}});
    ScopedEnvironment environment(curl.variables_for_this_process());
    GoogleSignIn sign_in = sign_in_for(opener);
    ASSERT_TRUE(start_google_sign_in(sign_in));
    auto reply = opener.wait_for_reply();
    ASSERT_TRUE(reply) << opener.where();
    // The browser still gets the accepting reply, which answers for the redirect alone; the
    // refused exchange shows only in the status.
    EXPECT_EQ(*reply, callback_reply(true));
    EXPECT_EQ(settled_status(sign_in), R"({"state":"failed"})");
    EXPECT_FALSE(take_verified_google_identity(sign_in));
    // A single run shows that the token request is not repeated and that no user info is asked for
    // without a token.
    EXPECT_EQ(curl.runs().size(), 1u);
}

TEST(GoogleSignInFlow, SecondStartWhileWaitingOpensNothingMore) {
    FakeOpener opener;
    opener.steer("none");
    GoogleSignIn sign_in = sign_in_for(opener);
    ASSERT_TRUE(start_google_sign_in(sign_in));
    // Waits until the first URL is recorded, so that a further one can only come from the second
    // start.
    ASSERT_FALSE(opener.wait_for_urls(1).empty()) << opener.where();
    const auto flow = sign_in.flow;
    const auto started = sign_in.started_at;
    ASSERT_TRUE(start_google_sign_in(sign_in));
    EXPECT_EQ(sign_in.flow, flow);
    EXPECT_EQ(sign_in.started_at, started);
    // Long enough for a second opener to have shown up, under Wine too.
    const std::string urls = opener.wait_for_urls(2, 1500);
    // Each URL ends with a line feed, so a first line feed at the very end means a single URL.
    EXPECT_EQ(urls.find('\n'), urls.size() - 1) << urls;
    EXPECT_EQ(opener.verdict(), "ok") << urls;
}

TEST(GoogleSignInFlow, StartAfterAnEndedSignInMakesAFreshOne) {
    FakeOpener opener;
    opener.steer("none");
    GoogleSignIn sign_in = sign_in_for(opener);
    // A finished flow is not waiting, so the start replaces it and its old identity must not be
    // seen again.
    auto ended = std::make_shared<GoogleFlow>();
    ended->finish(GoogleFlowVerified{{"old@example.com", "1"}});
    sign_in.flow = ended;
    ASSERT_TRUE(start_google_sign_in(sign_in));
    ASSERT_TRUE(start_google_sign_in(sign_in, Clock::now() + 181s));  // the first one expired
    EXPECT_NE(sign_in.flow, ended);
    // `started_at` now lies about 181 s ahead of the clock. The negative age counts as within the
    // lifetime, so it is the new flow's waiting state that yields nothing here.
    EXPECT_FALSE(take_verified_google_identity(sign_in));
    const std::string urls = opener.wait_for_urls(2);
    ASSERT_FALSE(urls.empty()) << opener.where();
    // Two URLs with a new port, state and challenge each.
    const std::size_t first_end = urls.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    // The second part may keep its line feed. That does not matter, as the three values compared
    // below stand in the middle of the URL.
    const std::string first = urls.substr(0, first_end), second = urls.substr(first_end + 1);
    ASSERT_FALSE(second.empty());
    // Gives "&key=value" up to the next "&", or an empty string when the key is missing. The "&"
    // and "=" around the key keep "code_challenge" from matching "code_challenge_method".
    auto value = [](const std::string& url, const std::string& key) {
        const std::size_t at = url.find("&" + key + "=");
        return at == std::string::npos ? std::string() : url.substr(at, url.find('&', at + 1) - at);
    };
    for (const char* key : {"redirect_uri", "state", "code_challenge"}) {
        EXPECT_FALSE(value(first, key).empty()) << key;
        EXPECT_NE(value(first, key), value(second, key)) << key;
    }
}

// The port of the listener named in the redirect_uri of the `index`-th URL the opener got.
std::uint16_t redirect_port(const std::string& urls, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index && at != std::string::npos; ++i) at = urls.find('\n', at) + 1;
    const std::string marker = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
    at = urls.find(marker, at);
    if (at == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::stoi(urls.substr(at + marker.size())));
}

// True once connections to `port` are refused; false when it still accepts after `limit`.
bool stops_listening(std::uint16_t port, std::chrono::milliseconds limit = 5s) {
    const auto deadline = Clock::now() + limit;
    do {
        if (!platform::connect_loopback(port)) return true;
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return false;
}

// One sign-in listens at a time: a cancel, or a start that replaces a flow still waiting
// (here one past its lifetime), closes the dropped flow's listener at once instead of
// leaving it to wait out its 120 s. So a person who completes a cancelled authorization
// finds nothing listening any more.
TEST(GoogleSignInFlow, DroppedSignInStopsListeningAtOnce) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "cancelled");
        FakeOpener opener;
        opener.steer("none");
        GoogleSignIn sign_in = sign_in_for(opener);
        ASSERT_TRUE(start_google_sign_in(sign_in));
        const std::uint16_t first = redirect_port(opener.wait_for_urls(1), 0);
        ASSERT_NE(first, 0) << opener.where();
        ASSERT_TRUE(platform::connect_loopback(first)) << "the sign-in is not listening";
        const auto dropped = sign_in.flow;
        if (replaced) {
            ASSERT_TRUE(start_google_sign_in(sign_in, Clock::now() + 181s));
        } else {
            cancel_google_sign_in(sign_in);
        }
        EXPECT_TRUE(stops_listening(first));
        // The dropped flow ends failed, unseen, and its thread lets go of it.
        for (int i = 0; i < 250 && dropped.use_count() > 1; ++i) std::this_thread::sleep_for(20ms);
        EXPECT_EQ(dropped.use_count(), 1);
        EXPECT_TRUE(std::holds_alternative<GoogleFlowFailed>(dropped->state()));
        if (replaced) {
            const std::uint16_t second = redirect_port(opener.wait_for_urls(2), 1);
            ASSERT_NE(second, 0);
            EXPECT_TRUE(platform::connect_loopback(second)) << "the new sign-in is not listening";
            cancel_google_sign_in(sign_in);
            EXPECT_TRUE(stops_listening(second));
        }
    }
}

// The start waits for the opener to start, not for its end: one that cannot be started at
// all (here a script whose interpreter is missing) is a failed start.
TEST(GoogleSignInFlow, OpenerThatCannotStartIsAFailedStart) {
#ifdef _WIN32
    GTEST_SKIP() << "ShellExecuteW succeeds once Wine's browser bridge has started; the opener's end is not seen";
#endif
    FakeOpener opener;
    test_support::TempDir dir;
    const std::string broken = dir.file("xdg-open");
    ASSERT_TRUE(platform::write_file(broken, "#!/nonexistent/interpreter\n"));
    std::error_code error;
    // The script must be executable, so that the start fails on the missing interpreter and not on
    // a permission.
    std::filesystem::permissions(std::filesystem::path(broken), std::filesystem::perms::owner_all, error);
    ASSERT_FALSE(error) << error.message();
    // With PATH narrowed to this directory, the broken script is the xdg-open that a search finds.
    ScopedEnvironment env({{"PATH", dir.path()}});
    GoogleSignIn sign_in = sign_in_for(opener);
    const auto started = sign_in.started_at;
    // By now a listener was bound and secrets were drawn, but the record is written only after the
    // browser has opened, so both its fields must be unchanged.
    EXPECT_FALSE(start_google_sign_in(sign_in));
    EXPECT_EQ(sign_in.flow, nullptr);
    EXPECT_EQ(sign_in.started_at, started);
}

}  // namespace
}  // namespace malvora
