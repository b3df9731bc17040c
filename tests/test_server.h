#pragma once

// Test support: a home server on its own thread over a real loopback listener, with a fresh
// profile directory, and a client that talks to it with bounded waits.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "home_server/server_context.h"
#include "platform/sockets.h"
#include "tests/e2e.h"

namespace malvora::test_support {

/// The home token every test server uses.
inline constexpr std::string_view kTestToken = "0123456789abcdef0123456789abcdef";

/// A reply split into its parts.
struct ParsedReply {
    std::string status_line;  ///< without its CR LF
    std::string header_lines; ///< the lines after the status line, each with its CR LF, without the blank line
    std::string body;
    bool complete = false;    ///< a blank line was found and the body has the Content-Length given
};

/// Splits raw reply bytes; an empty or malformed reply gives `complete` false.
ParsedReply parse_reply(std::string_view raw);

/// The eight fixed header lines every reply must carry, then Content-Length, as bytes.
std::string expected_header_lines(std::size_t content_length);

/// A context like start-up's: guest, both flags on, no Google client, launched now, home path
/// /inicio/<kTestToken>, profile `profile_dir`. The listener and expected host are
/// left empty.
ServerContext guest_context(const std::string& profile_dir);

class TestServer {
public:
    /// Binds a listener, builds the guest context, lets `configure` change it (before the
    /// server thread owns it), and starts an accept loop that hands every connection to
    /// `handle_connection` on a thread.
    explicit TestServer(const std::function<void(ServerContext&)>& configure = {});
    /// Raises the stop flag, wakes the accept with a connection of its own and waits for the
    /// server thread; the listener is closed only after that, by the thread that owns it now.
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& host() const { return host_; }  ///< "127.0.0.1:<port>"
    std::string home_path() const { return "/inicio/" + std::string(kTestToken); }
    const std::string& profile() const { return profile_.path(); }
    std::string profile_file(const std::string& name) const { return profile_.file(name); }

    /// "GET <home path> HTTP/1.1", the Host line, `extra_headers` (each ending in CR LF), blank line.
    std::string get_request(const std::string& extra_headers = "") const;
    /// A POST in the envelope (X-Malvora, Origin, Content-Length) carrying `body`.
    std::string post_request(const std::string& body) const;

    /// A new connection to the server (the test fails on error).
    platform::Socket connect() const;

    /// Sends `request` in one piece and gives everything the server sent until it closed.
    std::string exchange(std::string_view request) const;

private:
    TempDir profile_;
    std::unique_ptr<ServerContext> context_;
    std::uint16_t port_ = 0;
    std::string host_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/// Success when `raw` is empty (the server closed without a reply); else shows its beginning.
::testing::AssertionResult no_reply(const std::string& raw);

/// Sends every byte of `data` (the test fails on error).
void send_text(platform::Socket& socket, std::string_view data);

/// Receives until the peer closes, an error (a reset counts as the end) or `timeout_ms` of
/// silence; gives what arrived.
std::string receive_all(platform::Socket& socket, unsigned timeout_ms = 8000);

}  // namespace malvora::test_support
