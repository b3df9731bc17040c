/*
 * Runs a real accept loop on a loopback port inside the test process and gives tests the client
 * side of it. The constructor fills a context, stores the address it was bound to, and then hands
 * the context to one thread; the destructor raises a flag, wakes the blocked accept by connecting,
 * and joins. On the client side, exchange chains connect, send_text and receive_all, and the raw
 * bytes it gives are what parse_reply and no_reply take. Setup and socket errors are recorded as
 * test failures that do not stop the caller, which then gets an empty result.
 */
#include "tests/test_server.h"

#include <chrono>

#include <gtest/gtest.h>

#include "home_server/listener.h"
#include "platform/files.h"

namespace malvora::test_support {

ParsedReply parse_reply(std::string_view raw) {
    ParsedReply reply;
    const std::size_t status_end = raw.find("\r\n");
    const std::size_t head_end = raw.find("\r\n\r\n");
    // Without a blank line every field stays empty, not just complete false, so a cut-off head is
    // never handed out as if it were whole.
    if (status_end == std::string_view::npos || head_end == std::string_view::npos) return reply;
    reply.status_line = std::string(raw.substr(0, status_end));
    // The + 2 keeps the CR LF of the last header line. For "A\r\nB: 1\r\n\r\nhi", status_end is 1
    // and head_end is 7, so this takes 6 bytes from index 3, "B: 1\r\n", and the body starts at
    // 11.
    reply.header_lines = std::string(raw.substr(status_end + 2, head_end + 2 - (status_end + 2)));
    reply.body = std::string(raw.substr(head_end + 4));
    const std::string marker = "\r\nContent-Length: ";
    // The search stops at the end of the head, so the same words in the body do not count. The
    // marker starts with CR LF, so it matches only at the start of a line, and only in this exact
    // spelling.
    const std::size_t at = raw.substr(0, head_end + 2).find(marker);
    if (at == std::string_view::npos) return reply;
    const std::size_t number = at + marker.size();
    const std::size_t number_end = raw.find("\r\n", number);
    // Compared as text: for a body of 7 bytes "7" matches, while "07" or "7 " leaves complete
    // false.
    reply.complete = std::string(raw.substr(number, number_end - number)) == std::to_string(reply.body.size());
    return reply;
}

std::string expected_header_lines(std::size_t content_length) {
    // Order, spelling and spacing all count when a test compares this with header_lines, so a
    // change to the server's headers has to be repeated here.
    return "Content-Type: text/html; charset=utf-8\r\n"
           "Connection: close\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Permissions-Policy: camera=(), microphone=(), geolocation=()\r\n"
           "Cache-Control: no-store\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "X-Frame-Options: DENY\r\n"
           "Content-Security-Policy: frame-ancestors 'none'; default-src 'none'; script-src 'unsafe-inline'; "
           "style-src 'unsafe-inline'; img-src data:; connect-src 'self'; base-uri 'none'; object-src 'none'; "
           "form-action 'none'\r\n"
           "Content-Length: " +
           std::to_string(content_length) + "\r\n";
}

// The home path must stay equal to the one TestServer::home_path() builds separately, since
// get_request and post_request use that one.
ServerContext guest_context(const std::string& profile_dir) {
    ServerContext context{Profile(profile_dir)};
    context.launch_instant = Clock::now();
    context.google.started_at = Clock::now();
    context.home_path = "/inicio/" + std::string(kTestToken);
    return context;
}

// profile_ is declared before context_, so the directory exists when its path is taken and
// outlives the context. An early return leaves thread_ unstarted, which the destructor reads as
// nothing to stop.
TestServer::TestServer(const std::function<void(ServerContext&)>& configure)
    : context_(std::make_unique<ServerContext>(guest_context(profile_.path()))) {
    // Port 0 lets the system choose a free port, so the number is known only after the bind and is
    // asked for below.
    auto listener = platform::Listener::bind_loopback(0, 128);
    if (!listener) {
        ADD_FAILURE() << "bind: " << listener.error().text();
        return;
    }
    auto port = listener->local_port();
    if (!port) {
        ADD_FAILURE() << "local_port: " << port.error().text();
        return;
    }
    port_ = *port;
    host_ = "127.0.0.1:" + std::to_string(port_);
    context_->expected_host = host_;
    context_->listener = std::move(*listener);
    // Runs after the host and listener are set, so a test can override them, and before the thread
    // starts, so its changes need no lock.
    if (configure) configure(*context_);
    // The server thread alone touches the context (the listener included) until it is joined.
    thread_ = std::thread([context = context_.get(), &stopping = stopping_] {
        while (!stopping.load()) {
            auto socket = context->listener.accept();
            // The connection that ended the wait may be the destructor's own, which must not be
            // served.
            if (stopping.load()) return;
            // A failed accept does not end the server; the pause keeps repeated failures from
            // spinning.
            if (!socket) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            (void)handle_connection(*context, std::move(*socket));
        }
    });
}

TestServer::~TestServer() {
    if (!thread_.joinable()) return;
    // The flag goes up before the wake-up connection is made. The other way round, the thread
    // could take that connection for a client's and then block in accept again.
    stopping_.store(true);
    // The wake-up connection waits in the backlog until the server has finished the connection
    // it may be serving; its accept then sees the flag. Bounded: a few tries, then the test
    // fails rather than hang in the join.
    bool woken = false;
    // At most 50 tries with 20 ms between them, so about one second of pauses.
    for (int attempt = 0; attempt < 50 && !woken; ++attempt) {
        woken = platform::connect_loopback(port_).ok();
        if (!woken) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!woken) {
        ADD_FAILURE() << "the test server could not be woken to stop";
        // Destroying a std::thread that is still joinable calls std::terminate.
        thread_.detach();
        (void)context_.release();  // the detached thread may still use it
        return;
    }
    thread_.join();
}

std::string TestServer::get_request(const std::string& extra_headers) const {
    // The last CR LF is the blank line that ends the head; extra headers without their own CR LF
    // would use it up.
    return "GET " + home_path() + " HTTP/1.1\r\nHost: " + host_ + "\r\n" + extra_headers + "\r\n";
}

std::string TestServer::post_request(const std::string& body) const {
    // Content-Length counts bytes, so a UTF-8 body with accents has a larger number than its
    // characters.
    return "POST " + home_path() + " HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" + host_ +
           "\r\nX-Malvora: preferences\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

platform::Socket TestServer::connect() const {
    auto socket = platform::connect_loopback(port_);
    if (!socket) {
        ADD_FAILURE() << "connect: " << socket.error().text();
        return {};
    }
    return std::move(*socket);
}

// Reads until the server closes, so a connection kept open would run into the receive timeout. An
// empty result means a silent close or a failed connect, and the latter has already failed the
// test.
std::string TestServer::exchange(std::string_view request) const {
    platform::Socket socket = connect();
    if (!socket.is_open()) return "";
    send_text(socket, request);
    return receive_all(socket);
}

::testing::AssertionResult no_reply(const std::string& raw) {
    if (raw.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the server replied: " << raw.substr(0, 80);
}

void send_text(platform::Socket& socket, std::string_view data) {
    Status sent = socket.send_all(data.data(), data.size());
    if (!sent) ADD_FAILURE() << "send: " << sent.error().text();
}

std::string receive_all(platform::Socket& socket, unsigned timeout_ms) {
    std::string out;
    if (!socket.is_open()) return out;
    // The limit holds for each receive, not for the whole reply: a peer that keeps sending small
    // pieces can take longer in all.
    if (Status set = socket.set_timeouts(timeout_ms, timeout_ms); !set) {
        ADD_FAILURE() << "set_timeouts: " << set.error().text();
        return out;
    }
    // With 4096 pieces of at most 16384 bytes, the result is capped at 64 MiB; reaching the cap
    // ends the loop without a failure.
    char buffer[16384];
    // Bounded: each receive waits at most `timeout_ms`, and a reply is far below this many pieces.
    for (int pieces = 0; pieces < 4096; ++pieces) {
        auto got = socket.receive(buffer, sizeof buffer);
        if (!got) {
            if (platform::is_timeout(got.error())) ADD_FAILURE() << "the server neither answered nor closed";
            break;
        }
        // Zero bytes is the peer's orderly close, the normal end of a reply.
        if (*got == 0) break;
        out.append(buffer, *got);
    }
    return out;
}

}  // namespace malvora::test_support
