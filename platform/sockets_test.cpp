#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace malvora::platform {
namespace {

TEST(Sockets, LoopbackRoundTripAndReceiveTimeout) {
    auto listener = Listener::bind_loopback(0, 128);
    ASSERT_TRUE(listener) << listener.error().text();
    auto port = listener->local_port();
    ASSERT_TRUE(port);
    EXPECT_NE(*port, 0);

    auto client = connect_loopback(*port);
    ASSERT_TRUE(client);
    auto server = listener->accept();
    ASSERT_TRUE(server);

    ASSERT_TRUE(client->send_all("hello", 5));
    char buffer[16] = {};
    ASSERT_TRUE(server->set_timeouts(300, 300));
    auto n = server->receive(buffer, sizeof buffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buffer, *n), "hello");

    auto silent = server->receive(buffer, sizeof buffer);  // nothing more comes
    ASSERT_FALSE(silent);
    EXPECT_TRUE(is_timeout(silent.error())) << silent.error().text();

    client->close();
    auto end = server->receive(buffer, sizeof buffer);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, 0u);
}

TEST(Sockets, NonBlockingAcceptReturnsAtOnce) {
    auto listener = Listener::bind_loopback(0, 128);
    ASSERT_TRUE(listener);
    ASSERT_TRUE(listener->set_nonblocking());
    auto none = listener->accept();
    ASSERT_FALSE(none);
    EXPECT_TRUE(is_timeout(none.error()));
}

// What is left to send after a send that took `count` bytes of the pieces.
TEST(Sockets, DropSentBytesTable) {
    const struct {
        const char* name;
        std::vector<std::string_view> pieces;
        std::size_t count;
        std::vector<std::string_view> left;
    } cases[] = {
        {"Nothing sent", {"ab", "cd"}, 0, {"ab", "cd"}},
        {"Inside the first piece", {"abc", "de"}, 2, {"c", "de"}},
        {"Exactly the first piece", {"abc", "de"}, 3, {"de"}},
        {"Into the second piece", {"abc", "de", "f"}, 4, {"e", "f"}},
        {"Everything", {"abc", "de"}, 5, {}},
        {"More than everything", {"abc"}, 9, {}},
        {"Empty pieces in front are dropped", {"", "", "ab"}, 0, {"ab"}},
        {"Empty piece behind a sent one", {"ab", "", "c"}, 2, {"c"}},
        {"An empty piece at the end stays until reached", {"ab", ""}, 1, {"b", ""}},
        {"No pieces", {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> pieces = c.pieces;
        const auto left = drop_sent_bytes(pieces, c.count);
        EXPECT_EQ(std::vector<std::string_view>(left.begin(), left.end()), c.left);
    }
}

// Gathered sends deliver the pieces' bytes in order, whatever their number and sizes: more
// pieces than one send takes, empty ones, and pieces larger than the socket buffers, so the
// system takes them in several sends.
TEST(Sockets, GatheredSendDeliversThePiecesInOrder) {
    auto listener = Listener::bind_loopback(0, 128);
    ASSERT_TRUE(listener);
    auto port = listener->local_port();
    ASSERT_TRUE(port);

    std::vector<std::string> texts;
    for (std::size_t i = 0; i < kMaxGatheredPieces + 5; ++i) texts.push_back(i % 4 == 1 ? "" : std::string(i + 1, char('a' + i)));
    texts.push_back(std::string(3 << 20, 'L'));
    texts.push_back("");
    texts.push_back("end");
    texts.insert(texts.begin() + 3, std::string(2 << 20, 'M'));
    std::string expected;
    std::vector<std::string_view> pieces;
    for (const std::string& text : texts) {
        expected += text;
        pieces.emplace_back(text);
    }

    auto client = connect_loopback(*port);
    ASSERT_TRUE(client);
    auto server = listener->accept();
    ASSERT_TRUE(server);
    ASSERT_TRUE(client->set_timeouts(10000, 10000));
    std::string received;
    std::thread reader([&] {
        char buffer[4096];  // small reads, so the sender waits on a full buffer in between
        for (std::size_t i = 0; i < 100000; ++i) {
            auto n = client->receive(buffer, sizeof buffer);
            if (!n || *n == 0) return;
            received.append(buffer, *n);
        }
    });
    ASSERT_TRUE(server->set_timeouts(10000, 10000));
    const Status sent = server->send_all_gathered(pieces);
    server->close();
    reader.join();
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

// A peer that stops reading: the gathered send takes what the socket buffers hold, then fails
// with the send time-out, and what the peer finds is exactly the start of the stream.
TEST(Sockets, GatheredSendToAPeerThatStopsReadingTimesOut) {
    auto listener = Listener::bind_loopback(0, 128);
    ASSERT_TRUE(listener);
    auto port = listener->local_port();
    ASSERT_TRUE(port);
    auto client = connect_loopback(*port);
    ASSERT_TRUE(client);
    auto server = listener->accept();
    ASSERT_TRUE(server);

    // Far more than loopback buffers hold, in pieces of different bytes so a gap or a repeat
    // shows.
    std::vector<std::string> texts;
    for (char c : {'a', 'b', 'c', 'd'}) texts.push_back(std::string(8 << 20, c) + std::string(1, char(c - 32)));
    const std::vector<std::string_view> pieces(texts.begin(), texts.end());
    std::string expected;
    for (const std::string& text : texts) expected += text;

    ASSERT_TRUE(server->set_timeouts(300, 300));
    const Status sent = server->send_all_gathered(pieces);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(is_timeout(sent.error())) << sent.error().text();
    server->close();

    ASSERT_TRUE(client->set_timeouts(2000, 2000));
    std::string received;
    char buffer[65536];
    for (std::size_t i = 0; i < 100000; ++i) {
        auto n = client->receive(buffer, sizeof buffer);
        if (!n || *n == 0) break;  // the end, or a reset after the close of unsent data
        received.append(buffer, *n);
    }
    EXPECT_GT(received.size(), 0u);
    EXPECT_LT(received.size(), expected.size());
    EXPECT_TRUE(expected.compare(0, received.size(), received) == 0) << "not the start of the stream";
}

TEST(Sockets, TryAcceptGivesABlockingSocket) {
    auto listener = Listener::bind_loopback(0, 128);
    ASSERT_TRUE(listener);
    ASSERT_TRUE(listener->set_nonblocking());
    auto none = listener->try_accept();
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_FALSE(none->has_value());

    auto client = connect_loopback(*listener->local_port());
    ASSERT_TRUE(client);
    std::optional<Socket> server;
    for (int i = 0; i < 200 && !server; ++i) {  // the connection may take a moment to queue
        auto accepted = listener->try_accept();
        ASSERT_TRUE(accepted) << accepted.error().text();
        if (accepted->has_value()) server = std::move(**accepted);
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->set_timeouts(2000, 2000));
    // A client that speaks only after a pause: a non-blocking socket would fail at once.
    std::thread late([&client] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)client->send_all("late", 4);
    });
    char buffer[8] = {};
    auto n = server->receive(buffer, sizeof buffer);
    late.join();
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(std::string(buffer, *n), "late");
}

// Waits end with what came first: the socket, the signal or the time-out.
TEST(Sockets, WaitsEndWithTheSocketTheSignalOrTheTimeOut) {
    using namespace std::chrono_literals;
    auto listener = Listener::bind_loopback(0, 128);
    ASSERT_TRUE(listener);
    ASSERT_TRUE(listener->set_nonblocking());
    auto signal = WakeSignal::open();
    ASSERT_TRUE(signal) << signal.error().text();
    auto waited = listener->wait_for_connection(50, *signal);
    ASSERT_TRUE(waited) << waited.error().text();
    EXPECT_EQ(*waited, SocketWait::timed_out);

    auto client = connect_loopback(*listener->local_port());
    ASSERT_TRUE(client);
    waited = listener->wait_for_connection(5000, *signal);
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, SocketWait::ready);
    auto server = listener->try_accept();
    ASSERT_TRUE(server && server->has_value());
    waited = (*server)->wait_readable(50, *signal);
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, SocketWait::timed_out);
    ASSERT_TRUE(client->send_all("x", 1));
    waited = (*server)->wait_readable(5000, *signal);
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, SocketWait::ready);

    // Raised from another thread, the signal ends a long wait at once, and every later wait.
    const auto before = std::chrono::steady_clock::now();
    std::thread raiser([&] {
        std::this_thread::sleep_for(100ms);
        signal->raise();
    });
    waited = listener->wait_for_connection(20000, *signal);
    raiser.join();
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, SocketWait::woken);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);  // bounded far below the wait
    client->close();
    for (int i = 0; i < 2; ++i) {
        waited = (*server)->wait_readable(20000, *signal);
        ASSERT_TRUE(waited);
        EXPECT_EQ(*waited, SocketWait::woken);
    }

    // A signal without a socket is seen only before a wait begins.
    WakeSignal flag_only;
    waited = listener->wait_for_connection(50, flag_only);
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, SocketWait::timed_out);
    flag_only.raise();
    waited = listener->wait_for_connection(20000, flag_only);
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, SocketWait::woken);
}

}  // namespace
}  // namespace malvora::platform
