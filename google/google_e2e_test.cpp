// A Google registration through the real launcher: the page's requests sent to its home
// server, the fake opener playing Google's page and the fake curl playing Google's endpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "base/json.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"
#include "tests/fake_curl.h"
#include "tests/fake_opener.h"
#include "tests/running_launcher.h"

namespace malvora {
namespace {

using namespace std::chrono_literals;
using test_support::FakeCurl;
using test_support::FakeCurlReply;
using test_support::FakeOpener;
using test_support::Installation;
using test_support::TempDir;

// The home server of a running launcher, found through the engine's record.
struct Home {
    std::uint16_t port = 0;
    std::string host;
    std::string path;
};

std::optional<Home> home_of(const Json& record) {
    for (const auto& arg : record["args"]) {
        const std::string text = arg.get<std::string>();
        const std::string prefix = "--malvora-home=http://";
        if (text.rfind(prefix, 0) != 0) continue;
        const std::string rest = text.substr(prefix.size());
        Home home;
        home.host = rest.substr(0, rest.find('/'));
        home.path = rest.substr(rest.find('/'));
        home.port = static_cast<std::uint16_t>(std::stoi(home.host.substr(home.host.find(':') + 1)));
        return home;
    }
    return std::nullopt;
}

// One request, the whole reply's body ("" when the server closed without one).
std::string body_of(const Home& home, const std::string& request) {
    auto exchanged = test_support::exchange_with(home.port, request, 20000);
    const std::string reply = exchanged ? std::move(*exchanged) : std::string();
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

std::string post(const Home& home, const Json& body) {
    const std::string text = to_compact_json(body);
    return body_of(home, "POST " + home.path + " HTTP/1.1\r\nHost: " + home.host + "\r\nOrigin: http://" + home.host +
                             "\r\nX-Malvora: preferences\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
                             std::to_string(text.size()) + "\r\n\r\n" + text);
}

std::string page(const Home& home) {
    return body_of(home, "GET " + home.path + " HTTP/1.1\r\nHost: " + home.host +
                             "\r\nSec-Fetch-Dest: document\r\nAccept: text/html\r\n\r\n");
}

// The installation's client is the opener's; the fake curl plays Google's two endpoints.
void play_google(const Installation& installation, const FakeOpener& opener, FakeCurl& curl,
                 const std::string& user_info) {
    ASSERT_TRUE(platform::write_file(
        platform::join_path(installation.directory, "google-oauth.json"),
        R"({"installed":{"client_id":")" + opener.client_id() + R"(","client_secret":"GOCSPX-e2e"}})"));
    ASSERT_TRUE(curl.installed());
    curl.script({{"https://oauth2.googleapis.com/token", FakeCurlReply{.body = R"({"access_token":"ya29.e2e"})"}},
                 {"https://openidconnect.googleapis.com/v1/userinfo", FakeCurlReply{.body = user_info}}});
}

// The sign-in's status once it is no longer "waiting" (bounded: twenty seconds).
std::string settled_status(const Home& home) {
    std::string status;
    for (int i = 0; i < 200; ++i) {
        status = post(home, {{"action", "google_status"}});
        if (status != R"({"state":"waiting"})") break;
        std::this_thread::sleep_for(100ms);
    }
    return status;
}

TEST(GoogleEndToEnd, RegistrationWithGoogleReachesTheNativeState) {
    TempDir dir;
    Installation installation(dir.path());
    FakeOpener opener;
    FakeCurl curl;
    play_google(installation, opener, curl,
                R"({"email":"Ana.Perez@example.com","email_verified":true,"sub":"10769150350006150715113082367"})");

    std::map<std::string, std::string> set = curl.variables();
    set["MALVORA_FAKE_STAY"] = dir.file("stay");
    // The wait for the engine's record counts from when the session is this test's.
    test_support::LauncherSession session;
    auto launcher = std::async(std::launch::async, [&] {
        return test_support::run_with_engine_record(installation, dir, dir.file("local"), {}, set);
    });
    auto record = test_support::wait_for_json_file(dir.file("record.json"));
    ASSERT_TRUE(record);
    auto home = home_of(*record);
    ASSERT_TRUE(home);
    // Ends the fake engine, and with it the launcher, however the test ends.
    struct StayEnd {
        std::string path;
        ~StayEnd() { (void)platform::write_file(path, ""); }
    } stay_end{dir.file("stay")};

    EXPECT_NE(page(*home).find(R"("google":true)"), std::string::npos);
    EXPECT_EQ(post(*home, {{"action", "google_start"}}), "ok");
    auto reply = opener.wait_for_reply(30000);
    ASSERT_TRUE(reply) << opener.where();
    EXPECT_EQ(opener.verdict(), "ok") << opener.urls();
    EXPECT_EQ(reply->substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(settled_status(*home), R"({"email":"Ana.Perez@example.com","state":"verified"})");

    EXPECT_EQ(post(*home, {{"action", "register"},
                           {"name", "Ana_G"},
                           {"password", "una clave larga"},
                           {"email", "ignored@example.com"},
                           {"accept", true},
                           {"provider", "google"}}),
              "ok");
    const std::string served = page(*home);
    EXPECT_NE(served.find(R"("identity":{"email":"Ana.Perez@example.com","provider":"google","verified":true})"),
              std::string::npos);
    EXPECT_NE(served.find(R"("user":"ana_g")"), std::string::npos);
    // The verified identity was used up: a second registration with it is refused.
    EXPECT_EQ(post(*home, {{"action", "logout"}}), "ok");
    EXPECT_EQ(post(*home, {{"action", "register"},
                           {"name", "otra"},
                           {"password", "una clave larga"},
                           {"email", ""},
                           {"accept", true},
                           {"provider", "google"}}),
              "invalid");

    // Nothing of the sign-in's secrets was written into the profile.
    const std::string profile = test_support::profile_under(dir.file("local"));
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(profile, error)) {
        if (!entry.is_regular_file()) continue;
        const std::u8string name = entry.path().u8string();
        auto bytes = platform::read_file(std::string(name.begin(), name.end()));
        if (!bytes) continue;
        for (const char* secret : {"GOCSPX-e2e", "ya29.e2e", "fake-code"})
            EXPECT_EQ(bytes->find(secret), std::string::npos) << secret << " in " << entry.path();
    }
    // No secret reached a command line; the client secret went only to the token endpoint.
    for (const Json& run : curl.runs()) {
        const std::string args = to_compact_json(run["args"]);
        for (const char* secret : {"GOCSPX-e2e", "ya29.e2e", "fake-code"})
            EXPECT_EQ(args.find(secret), std::string::npos) << secret;
    }
    (void)platform::write_file(dir.file("stay"), "");
    ASSERT_EQ(launcher.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(launcher.get().run.finished);
}

#ifndef _WIN32
// What the launcher holds, read from /proc: its threads and its open descriptors.
struct Held {
    std::size_t threads = 0;
    std::size_t descriptors = 0;
};

Held held_by(std::uint32_t pid) {
    auto count = [](const std::string& folder) {
        std::error_code error;
        std::size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
             it.increment(error))
            ++n;
        return n;
    };
    const std::string proc = "/proc/" + std::to_string(pid);
    return {count(proc + "/task"), count(proc + "/fd")};
}

// A page that cancels and restarts the Google sign-in as fast as the home server answers
// holds one sign-in at a time: every dropped one closes its listener and ends its thread at
// once, each start opens the browser once, and afterwards the launcher holds what it held
// before and still completes a sign-in.
TEST(GoogleEndToEnd, StartAndCancelFloodLeavesOneSignInAtATime) {
    TempDir dir;
    Installation installation(dir.path());  // its canal.txt is empty: no update thread to count
    FakeOpener opener;
    opener.steer("none");
    FakeCurl curl;
    play_google(installation, opener, curl, R"({"email":"flood@example.com","email_verified":true,"sub":"42"})");
    const test_support::ScopedEnvironment environment(curl.variables_for_this_process());
    test_support::LauncherSession session;
    auto started = test_support::start_running_launcher(installation, dir.file("local"), dir, "flood");
    ASSERT_TRUE(started) << started.error().text();
    test_support::RunningLauncher& launcher = *started;
    struct Release {
        test_support::RunningLauncher& launcher;
        ~Release() {
            launcher.release_engine();
            (void)launcher.process.wait();
        }
    } release{launcher};
    const Home home{launcher.home.port, launcher.home.host, launcher.home.path};
    auto action = [&home](const char* name) { return post(home, {{"action", name}}); };
    ASSERT_EQ(action("google_status"), R"({"state":"idle"})");
    const Held idle = held_by(launcher.process.id());

    constexpr int kPairs = 1100;
    Held most;
    for (int pair = 0; pair < kPairs; ++pair) {
        ASSERT_EQ(action("google_cancel"), "ok") << "pair " << pair;
        ASSERT_EQ(action("google_start"), "ok") << "pair " << pair;
        if (pair % 50 == 0) {
            const Held now = held_by(launcher.process.id());
            most = {std::max(most.threads, now.threads), std::max(most.descriptors, now.descriptors)};
        }
    }
    ASSERT_EQ(action("google_cancel"), "ok");
    // Back near idle within seconds (bounded: ten of them).
    Held after;
    for (int step = 0; step < 200; ++step) {
        after = held_by(launcher.process.id());
        if (after.threads <= idle.threads + 1 && after.descriptors <= idle.descriptors + 1) break;
        std::this_thread::sleep_for(50ms);
    }
    std::printf("idle %zu threads %zu descriptors; most seen during the flood %zu and %zu; after %zu and %zu\n",
                idle.threads, idle.descriptors, most.threads, most.descriptors, after.threads, after.descriptors);
    EXPECT_LE(after.threads, idle.threads + 1);
    EXPECT_LE(after.descriptors, idle.descriptors + 1);
    // One browser window per start that made a flow.
    const std::string urls = opener.wait_for_urls(kPairs, 60000);
    EXPECT_EQ(static_cast<int>(std::count(urls.begin(), urls.end(), '\n')), kPairs) << opener.where();

    // And the launcher still completes a sign-in.
    opener.steer("code");
    ASSERT_EQ(action("google_start"), "ok");
    auto reply = opener.wait_for_reply(30000);
    ASSERT_TRUE(reply) << opener.where();
    EXPECT_EQ(reply->substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(settled_status(home), R"({"email":"flood@example.com","state":"verified"})");
}
#endif

}  // namespace
}  // namespace malvora
