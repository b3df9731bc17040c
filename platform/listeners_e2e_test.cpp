// The running launcher's listeners answer on 127.0.0.1 alone: the home server and a sign-in's
// callback listener. Another address of the loopback network, 127.0.0.2, reaches any socket
// bound to every interface, so a connection there shows a listener open to the network.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <regex>

#include "platform/files.h"
#include "platform/sockets.h"
#include "tests/e2e.h"
#include "tests/fake_opener.h"
#include "tests/running_launcher.h"
#include "tests/test_server.h"

namespace malvora::platform {
namespace {

using test_support::Installation;
using test_support::TempDir;

#ifdef _WIN32
constexpr int kRefused = WSAECONNREFUSED;
using RawSocket = SOCKET;
bool valid(RawSocket s) { return s != INVALID_SOCKET; }
int last_error() { return WSAGetLastError(); }
void close_raw(RawSocket s) { ::closesocket(s); }
RawSocket open_raw() {
    WSADATA data;
    (void)WSAStartup(MAKEWORD(2, 2), &data);  // counted: harmless when already started
    return ::socket(AF_INET, SOCK_STREAM, 0);
}
#else
constexpr int kRefused = ECONNREFUSED;
using RawSocket = int;
bool valid(RawSocket s) { return s >= 0; }
int last_error() { return errno; }
void close_raw(RawSocket s) { ::close(s); }
RawSocket open_raw() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif

// 0 when a connection to `address`:`port` was made, else the connect's error (bounded: on
// loopback a refusal comes at once, and Linux ends a connect at the send time-out).
int connect_error(const char* address, std::uint16_t port) {
    const RawSocket s = open_raw();
    if (!valid(s)) return last_error();
#ifndef _WIN32
    const timeval limit{5, 0};
    (void)::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
#endif
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &peer.sin_addr);
    const int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    const int error = rc == 0 ? 0 : last_error();
    close_raw(s);
    return error;
}

// 127.0.0.2 is an address of this machine here, so that a socket bound to every interface
// would answer on it (shown with a listener of its own on 127.0.0.2, never on the network).
bool second_loopback_address_works() {
    const RawSocket s = open_raw();
    if (!valid(s)) return false;
    sockaddr_in second{};
    second.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.2", &second.sin_addr);
    socklen_t length = sizeof second;
    const bool listening = ::bind(s, reinterpret_cast<const sockaddr*>(&second), sizeof second) == 0 &&
                           ::listen(s, 4) == 0 &&
                           ::getsockname(s, reinterpret_cast<sockaddr*>(&second), &length) == 0;
    const bool reached = listening && connect_error("127.0.0.2", ntohs(second.sin_port)) == 0;
    close_raw(s);
    return reached;
}

std::string post(const test_support::RunningLauncher& launcher, const std::string& body) {
    auto raw = test_support::exchange_with(launcher.home.port, test_support::home_post_request(launcher.home, body));
    if (!raw) return raw.error().text();
    return test_support::parse_reply(*raw).body;
}

TEST(ListenersEndToEnd, TheHomeServerAndTheCallbackAnswerOnlyOn127001) {
    if (!second_loopback_address_works()) GTEST_SKIP() << "127.0.0.2 reaches nothing here";
    TempDir dir;
    const Installation installation(dir.path());
    test_support::FakeOpener opener;
    opener.steer("none");  // the callback listener waits, and nothing comes
    ASSERT_TRUE(write_file(join_path(installation.directory, "google-oauth.json"),
                           R"({"installed":{"client_id":")" + opener.client_id() + R"(","client_secret":"GOCSPX-e2e"}})"));
    const test_support::LauncherSession session;
    auto launcher = test_support::start_running_launcher(installation, dir.file("local"), dir, "interfaces");
    ASSERT_TRUE(launcher) << launcher.error().text();
    struct Release {
        test_support::RunningLauncher& launcher;
        ~Release() {
            launcher.release_engine();
            (void)test_support::exit_code_within(launcher.process, 30000);
        }
    } release{*launcher};

    ASSERT_EQ(post(*launcher, R"({"action":"google_start"})"), "ok");
    const std::string urls = opener.wait_for_urls(1);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(urls, found, std::regex("redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A([0-9]+)%2F")))
        << urls << opener.where();
    const auto callback_port = static_cast<std::uint16_t>(std::stoi(found[1].str()));

    const struct {
        const char* what;
        std::uint16_t port;
    } listeners[] = {{"the home server", launcher->home.port}, {"the callback listener", callback_port}};
    for (const auto& listener : listeners) {
        SCOPED_TRACE(listener.what);
        EXPECT_EQ(connect_error("127.0.0.1", listener.port), 0) << "not listening";
        const int elsewhere = connect_error("127.0.0.2", listener.port);
        EXPECT_EQ(elsewhere, kRefused) << "0 is a connection, anything else the connect's error";
    }
    EXPECT_EQ(post(*launcher, R"({"action":"google_cancel"})"), "ok");
}

}  // namespace
}  // namespace malvora::platform
