#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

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

}  // namespace
}  // namespace malvora::platform
