#include "google/callback_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace malvora {
namespace {

using namespace std::chrono_literals;

const std::string kState(64, 'e');

// A listener as the sign-in start makes it, and the Host value it answers to.
struct OpenListener {
    // Moved out by serve; port and host stay usable afterwards, which the tests rely on to
    // connect.
    platform::Listener listener;
    std::uint16_t port = 0;
    std::string host;
};

OpenListener open_listener() {
    OpenListener out;
    // Port 0 lets the system pick a free port, so tests do not collide; the real number is read
    // back below.
    auto listener = platform::Listener::bind_loopback(0, 128);
    EXPECT_TRUE(listener);
    EXPECT_TRUE(listener->set_nonblocking());
    out.port = *listener->local_port();
    out.host = "127.0.0.1:" + std::to_string(out.port);
    out.listener = std::move(*listener);
    return out;
}

std::string callback_request(const std::string& host, const std::string& query) {
    return "GET /oauth-callback?" + query + " HTTP/1.1\r\nHost: " + host + "\r\nAccept: text/html\r\n\r\n";
}

// The default code is sent percent-encoded and comes out of the listener as "4/ok".
std::string good_request(const std::string& host, const std::string& code = "4%2Fok") {
    return callback_request(host, "state=" + kState + "&code=" + code + "&scope=email");
}

// Sends `request` (after `delay`) and reads the reply until the server closes.
std::string talk(platform::Socket& socket, const std::string& request,
                     std::chrono::milliseconds delay = 0ms) {
    // The delay falls after the connection is made, so the server can accept it and sit waiting
    // for bytes.
    if (delay > 0ms) std::this_thread::sleep_for(delay);
    (void)socket.set_timeouts(5000, 5000);
    // An empty request sends nothing at all, which is how a silent client is played.
    if (!request.empty() && !socket.send_all(request.data(), request.size())) return "";
    std::string reply;
    char buffer[4096];
    for (int i = 0; i < 100; ++i) {
        auto n = socket.receive(buffer, sizeof buffer);
        if (!n || *n == 0) break;
        reply.append(buffer, *n);
    }
    return reply;
}

std::string talk_new(std::uint16_t port, const std::string& request, std::chrono::milliseconds delay = 0ms) {
    auto socket = platform::connect_loopback(port);
    if (!socket) return "";
    return talk(*socket, request, delay);
}

const platform::WakeSignal kNeverCancelled;

std::future<Result<std::string>> serve(OpenListener& open, std::chrono::milliseconds wait = 20s,
                                       const platform::WakeSignal& cancel = kNeverCancelled) {
    return std::async(std::launch::async,
                      [listener = std::move(open.listener), host = open.host, wait, &cancel]() mutable {
                          return await_oauth_callback(std::move(listener), host, kState, cancel, wait);
                      });
}

// True when nothing answers on `port` any more: the connection is refused, or is closed
// without a reply (a connection still in the queue of a listener being closed).
bool listener_gone(const OpenListener& open) {
    auto after = platform::connect_loopback(open.port);
    return !after || talk(*after, good_request(open.host)).empty();
}

TEST(CallbackListener, ReplyTexts) {
    const std::string head =
        "Content-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
        "X-Content-Type-Options: nosniff\r\nConnection: close\r\n";
    // Content-Length counts bytes, not letters: this text has 64 characters, two of them accented
    // and two bytes long in UTF-8, which gives 66.
    EXPECT_EQ(callback_reply(true), "HTTP/1.1 200 OK\r\n" + head +
                                        "Content-Length: 66\r\n\r\nAutorización recibida. Volvé a Malvora para "
                                        "completar tu cuenta.");
    EXPECT_EQ(callback_reply(false), "HTTP/1.1 400 Bad Request\r\n" + head +
                                         "Content-Length: 65\r\n\r\nNo se pudo validar esta solicitud. Volvé a "
                                         "Malvora y reintentá.");
}

TEST(CallbackListener, RejectedRequestsAreAnsweredAndListeningGoesOn) {
    OpenListener open = open_listener();
    auto result = serve(open);
    EXPECT_EQ(talk_new(open.port, "GET /favicon.ico HTTP/1.1\r\nHost: " + open.host + "\r\n\r\n"),
              callback_reply(false));
    EXPECT_EQ(talk_new(open.port, callback_request(open.host, "error=access_denied&state=" + kState)),
              callback_reply(false));
    EXPECT_EQ(talk_new(open.port, good_request("localhost:" + std::to_string(open.port))), callback_reply(false));
    EXPECT_EQ(talk_new(open.port, good_request(open.host)), callback_reply(true));
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    auto code = result.get();
    ASSERT_TRUE(code) << code.error().text();
    EXPECT_EQ(*code, "4/ok");
    // The listener is closed once the code is found.
    EXPECT_TRUE(listener_gone(open));
}

TEST(CallbackListener, SilentConnectionGetsTheRejectionAfterItsTimeOut) {
    OpenListener open = open_listener();
    auto result = serve(open);
    auto silent = platform::connect_loopback(open.port);
    ASSERT_TRUE(silent);
    // Gives the silent connection time to be first in line, so the good one has to wait behind it.
    std::this_thread::sleep_for(50ms);  // queued first
    // Needs its own thread because talk blocks until the silent client has been dealt with.
    auto good = std::async(std::launch::async, [&] { return talk_new(open.port, good_request(open.host)); });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(talk(*silent, ""), callback_reply(false));
    // The server's receive gives up after 1 s, but it may have started up to about 50 ms before
    // this clock did; 800 ms leaves room for that.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 800ms);
    EXPECT_EQ(good.get(), callback_reply(true));
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

// A request that stops half-way is answered once its reading is over: after a second of
// silence (the receive time-out), or after two seconds however its bytes keep trickling in.
// The bounds leave room for a busy machine, not for twice those times; the redirect that
// comes right after is taken.
TEST(CallbackListener, AHalfRequestIsAnsweredWhenItsReadingTimeIsUp) {
    const struct {
        const char* what;
        std::chrono::milliseconds trickle;  // 0: nothing more after the first piece
        std::chrono::milliseconds at_least, at_most;
    } cases[] = {
        {"then silence", 0ms, 800ms, 1700ms},
        {"then a byte every 450 ms", 450ms, 1800ms, 3300ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenListener open = open_listener();
        auto result = serve(open);
        auto socket = platform::connect_loopback(open.port);
        ASSERT_TRUE(socket);
        ASSERT_TRUE(socket->set_timeouts(100, 5000));
        const std::string half = "GET /oauth-callback?state=" + kState + "&code=4%2Fhalf HTTP/1.1\r\nHost: " + open.host;
        const auto before = std::chrono::steady_clock::now();
        ASSERT_TRUE(socket->send_all(half.data(), half.size()));
        auto next_byte = before + c.trickle;
        std::string reply;
        bool closed = false;
        char buffer[4096];
        // Bounded: ten seconds, in receives of at most 100 ms.
        while (!closed && std::chrono::steady_clock::now() - before < 10s) {
            auto n = socket->receive(buffer, sizeof buffer);
            if (n && *n == 0) closed = true;
            if (n) reply.append(buffer, *n);
            // No more bytes once the reply has begun: they would meet a closed connection.
            if (c.trickle > 0ms && reply.empty() && std::chrono::steady_clock::now() >= next_byte) {
                (void)socket->send_all("X", 1);
                next_byte += c.trickle;
            }
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
        EXPECT_TRUE(closed);
        EXPECT_EQ(reply, callback_reply(false));
        EXPECT_GE(took, c.at_least);
        EXPECT_LE(took, c.at_most);
        EXPECT_EQ(talk_new(open.port, good_request(open.host)), callback_reply(true));
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        auto code = result.get();
        ASSERT_TRUE(code) << code.error().text();
        EXPECT_EQ(*code, "4/ok");
    }
}

TEST(CallbackListener, ClientThatSendsLateIsServed) {
    OpenListener open = open_listener();
    auto result = serve(open);
    // 200 ms is well inside the 1 s receive time-out, so the server is still waiting when the
    // bytes come.
    EXPECT_EQ(talk_new(open.port, good_request(open.host, "late"), 200ms), callback_reply(true));
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    auto code = result.get();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, "late");
}

TEST(CallbackListener, BlankLineBeyondTheBytesHeldIsRejected) {
    OpenListener open = open_listener();
    auto result = serve(open);
    // A header block that ends only after 9,300 bytes: reading stops before its blank line.
    std::string oversized = "GET /oauth-callback?state=" + kState + "&code=x HTTP/1.1\r\nHost: " + open.host +
                            "\r\nX-Pad: " + std::string(9300, 'p') + "\r\n\r\n";
    // The listener holds at most 9,215 bytes, fewer than the 9,300 of padding alone, so the blank
    // line is never seen. Closing with unread bytes can make TCP reset the connection and drop the
    // reply.
    const std::string first = talk_new(open.port, oversized);
    EXPECT_TRUE(first.empty() || first == callback_reply(false));  // a reset may beat the reply
    EXPECT_EQ(talk_new(open.port, good_request(open.host, "second")), callback_reply(true));
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    auto code = result.get();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, "second");
}

TEST(CallbackListener, GivesUpWhenTheWaitEndsAndClosesTheListener) {
    OpenListener open = open_listener();
    auto result = serve(open, 300ms);
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_TRUE(listener_gone(open));
}

// A cancel ends the wait well before its end, wherever the listener is: waiting for a
// connection, reading a silent one (closed then without a reply, where its time-out would
// have brought the rejection), or with a good request queued before the call began.
TEST(CallbackListener, CancelEndsTheWaitAtOnceAndClosesTheListener) {
    enum class Moment { waiting, reading, before };
    for (const Moment moment : {Moment::waiting, Moment::reading, Moment::before}) {
        SCOPED_TRACE(static_cast<int>(moment));
        OpenListener open = open_listener();
        auto cancel = platform::WakeSignal::open();
        ASSERT_TRUE(cancel) << cancel.error().text();
        std::optional<platform::Socket> client;
        if (moment == Moment::before) {
            auto connected = platform::connect_loopback(open.port);
            ASSERT_TRUE(connected);
            client = std::move(*connected);
            const std::string request = good_request(open.host);
            ASSERT_TRUE(client->send_all(request.data(), request.size()));
            cancel->raise();
        }
        auto result = serve(open, 60s, *cancel);
        if (moment == Moment::reading) {
            auto connected = platform::connect_loopback(open.port);
            ASSERT_TRUE(connected);
            client = std::move(*connected);
            std::this_thread::sleep_for(300ms);  // accepted, and being read
        }
        if (moment != Moment::before) {
            std::this_thread::sleep_for(100ms);
            cancel->raise();
        }
        // Bounded far below the minute of the wait.
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(result.get());
        if (client) {
            EXPECT_EQ(talk(*client, ""), "");
        }
        EXPECT_TRUE(listener_gone(open));
    }
}

}  // namespace
}  // namespace malvora
