#include "home_server/listener.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/test_server.h"

namespace malvora {
namespace {

using test_support::ParsedReply;
using test_support::TestServer;
using test_support::parse_reply;
using test_support::no_reply;
using test_support::receive_all;
using test_support::send_text;

// Sends `pieces` one after another with `pause_ms` between them, then reads the reply.
std::string send_in_pieces(const TestServer& server, const std::vector<std::string>& pieces, unsigned pause_ms) {
    platform::Socket socket = server.connect();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) platform::sleep_ms(pause_ms);
        // Once the server has given up, a later send may fail; what matters is the reply.
        (void)socket.send_all(pieces[i].data(), pieces[i].size());
    }
    return receive_all(socket);
}

bool is_page(const std::string& raw) {
    const ParsedReply reply = parse_reply(raw);
    return reply.complete && reply.status_line == "HTTP/1.1 200 OK" && reply.body.find("\"api\":303") != std::string::npos;
}

TEST(Listener, ExactReplyBytes) {
    TestServer server;
    EXPECT_EQ(server.exchange("GET / HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n"),
              "HTTP/1.1 404 Not Found\r\n" + test_support::expected_header_lines(0) + "\r\n");
    EXPECT_EQ(server.exchange(server.post_request(R"({"action":"google_cancel"})")),
              "HTTP/1.1 200 OK\r\n" + test_support::expected_header_lines(2) + "\r\nok");
    const std::string page = server.exchange(server.get_request());
    const ParsedReply reply = parse_reply(page);
    EXPECT_TRUE(reply.complete);
    EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.header_lines, test_support::expected_header_lines(reply.body.size()));
}

// A reply written from pieces is byte for byte the reply written from one buffer, with the
// Content-Length of all the pieces together.
TEST(Listener, GatheredReplyIsTheOneBufferReply) {
    auto listener = platform::Listener::bind_loopback(0, 16);
    ASSERT_TRUE(listener);
    const std::uint16_t port = *listener->local_port();
    const std::string big(600000, 'b');
    std::vector<std::string> many;
    for (int i = 0; i < 20; ++i) many.push_back(std::string(static_cast<std::size_t>(i), char('a' + i)));
    const std::vector<std::vector<std::string_view>> cases = {
        {},
        {""},
        {"ok"},
        {"", "<head>", "", "{\"api\":303}", "</html>"},
        {std::string_view(big).substr(0, 300000), "{}", std::string_view(big).substr(300000)},
        std::vector<std::string_view>(many.begin(), many.end()),  // more than one send takes
    };
    for (const auto& pieces : cases) {
        std::string body;
        for (const std::string_view piece : pieces) body += piece;
        SCOPED_TRACE(body.substr(0, 40));
        auto client = platform::connect_loopback(port);
        ASSERT_TRUE(client);
        auto server = listener->accept();
        ASSERT_TRUE(server);
        std::string received;
        std::thread reader([&] { received = receive_all(*client); });
        const Status written = write_reply(*server, "200 OK", pieces);
        server->close();
        reader.join();
        ASSERT_TRUE(written) << written.error().text();
        const std::string sent = format_reply_head("200 OK", body.size()).append(body);
        EXPECT_TRUE(received == sent);
        EXPECT_EQ(received.size(), sent.size());
    }
}

TEST(Listener, HeaderBlockInSmallPiecesIsServed) {
    TestServer server;
    const std::string request = server.get_request("Sec-Fetch-Dest: document\r\n");
    // The last cut falls between the two CR LF of the terminator.
    const std::size_t cuts[] = {1, 5, 20, request.size() - 2};
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        pieces.push_back(request.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(request.substr(from));
    EXPECT_TRUE(is_page(send_in_pieces(server, pieces, 80)));
}

TEST(Listener, HeaderPiecesPastTwoSecondsAreDropped) {
    TestServer server;
    const std::string request = server.get_request();
    // Each piece comes well within the receive time-out, but the fourth, at 2.1 s, still leaves the
    // block open: the reader gives up there, before the last piece.
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < 4; ++i) pieces.push_back(request.substr(i * 5, 5));
    pieces.push_back(request.substr(20));
    EXPECT_TRUE(no_reply(send_in_pieces(server, pieces, 700)));
    EXPECT_TRUE(is_page(server.exchange(request)));
}

TEST(Listener, SilentClientIsDroppedThenTheNextIsServed) {
    TestServer server;
    platform::Socket silent = server.connect();
    platform::Socket next = server.connect();  // waits in the backlog while the silent one is held
    send_text(next, server.get_request());
    EXPECT_TRUE(no_reply(receive_all(silent)));
    EXPECT_TRUE(is_page(receive_all(next)));
}

TEST(Listener, HeaderSearchStopsAfter8191Bytes) {
    TestServer server;
    const std::string start = "GET " + server.home_path() + " HTTP/1.1\r\nHost: " + server.host() + "\r\nX-Pad: ";
    const std::string exactly_8191 = start + std::string(8191 - start.size(), 'a');
    // 8,191 bytes without the terminator: still reading, the terminator then completes the block.
    EXPECT_TRUE(is_page(send_in_pieces(server, {exactly_8191, "\r\n\r\n"}, 100)));
    // 8,192: the reader stops there, so a terminator that follows is never seen.
    EXPECT_TRUE(no_reply(send_in_pieces(server, {exactly_8191 + "a", "\r\n\r\n"}, 100)));
    EXPECT_TRUE(is_page(server.exchange(server.get_request())));
}

TEST(Listener, PostBodyArrivingLaterIsCompleted) {
    TestServer server;
    const std::string body = R"({"profile":"","prefs":{"eco":false}})";
    const std::string request = server.post_request(body);
    const std::string head = request.substr(0, request.size() - body.size());
    std::string raw = send_in_pieces(server, {head, body.substr(0, 7), body.substr(7)}, 100);
    EXPECT_EQ(parse_reply(raw).body, "ok");
    auto stored = platform::read_file(server.profile_file("inicio.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, R"({"eco":false})");
}

TEST(Listener, BodyShorterThanDeclaredIsNotServed) {
    TestServer server;
    const std::string body = R"({"profile":"","prefs":{}})";
    std::string request = server.post_request(body);
    request.resize(request.size() - 5);
    {
        platform::Socket socket = server.connect();
        send_text(socket, request);
        platform::sleep_ms(100);
    }  // the client goes away before the body is complete
    EXPECT_FALSE(platform::file_exists(server.profile_file("inicio.json")));
    EXPECT_TRUE(is_page(server.exchange(server.get_request())));
}

// A body that trickles in, each byte within the receive time-out, is dropped at the body deadline
// rather than holding the one server thread until it is complete.
TEST(Listener, BodyDripIsCutOffAtTheDeadline) {
    TestServer server;
    const std::string body = R"({"a":1})" " ";  // 8 bytes
    const std::string request = server.post_request(body);
    std::vector<std::string> pieces{request.substr(0, request.size() - body.size())};
    for (char c : body) pieces.emplace_back(1, c);
    EXPECT_TRUE(no_reply(send_in_pieces(server, pieces, 600)));
    EXPECT_TRUE(is_page(server.exchange(server.get_request())));
}

// Header block and declared body together must fit the 24,576-byte buffer.
TEST(Listener, RequestLargerThanTheBufferIsNotServed) {
    TestServer server;
    const auto pieces_for = [&](std::size_t body_size) {
        std::string body = R"({"profile":"","prefs":{}})";
        body.resize(body_size, ' ');
        std::string request = server.post_request(body);
        // A padding line brings the header block to exactly 8,200 bytes.
        const std::size_t header_length = request.size() - body.size();
        request.insert(request.find("X-Malvora"), "X-Pad: " + std::string(8200 - 9 - header_length, 'p') + "\r\n");
        // Most of the header block first, so the terminator arrives before the search limit.
        return std::vector<std::string>{request.substr(0, 8100), request.substr(8100)};
    };
    EXPECT_EQ(parse_reply(send_in_pieces(server, pieces_for(16376), 100)).body, "ok");  // exactly 24,576 bytes
    EXPECT_TRUE(no_reply(send_in_pieces(server, pieces_for(16384), 100)));
    EXPECT_TRUE(is_page(server.exchange(server.get_request())));
}

}  // namespace
}  // namespace malvora
