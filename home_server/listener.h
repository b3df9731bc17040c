#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "home_server/server_context.h"
#include "platform/sockets.h"

// The home server's connections: accept, read one request into a fixed buffer, write one
// reply, close. One connection at a time, no keep-alive.
namespace malvora {

/// Size of the per-connection request buffer (header block and body).
inline constexpr std::size_t kRequestBufferBytes = 24576;
/// While the header terminator is missing, reading stops once more than this has arrived.
inline constexpr std::size_t kHeaderSearchLimit = 8191;
inline constexpr unsigned kReceiveTimeoutMs = 1800;
inline constexpr unsigned kSendTimeoutMs = 2000;
/// The header block must be complete before this much time has passed since reading began.
inline constexpr std::chrono::seconds kHeaderDeadline{2};
/// The body of a POST must be complete before this much time has passed since reading began,
/// so a client that drips bytes cannot hold the server for long.
inline constexpr std::chrono::seconds kBodyDeadline{4};

/// The home server thread's body. Serves one connection at a time for as long as the listener
/// of `context` yields connections; when it stops (it was closed), the context is released.
void serve_home(ServerContext context);

/// The accept loop of `serve_home` over a context that stays the caller's. Accept errors and
/// connection errors are dropped and the loop goes on; it returns once the listener has been
/// closed (`Listener::close`, which also wakes a blocked accept).
void serve_connections(ServerContext& context);

/// Serves one accepted connection: time-outs, header block, gate, reply. Every path ends with
/// the socket closed; an error means the connection was closed without a reply, or that
/// writing the reply failed.
Status handle_connection(ServerContext& context, platform::Socket socket);

/// The head of one reply: status line, the fixed header lines, Content-Length of
/// `body_length`, blank line.
std::string format_reply_head(std::string_view status, std::size_t body_length);

/// Writes one HTTP/1.1 reply on `socket`. The caller closes the socket afterwards.
Status write_reply(platform::Socket& socket, std::string_view status, std::string_view body);

/// Writes one HTTP/1.1 reply whose body is `body_pieces` in order: the head and the pieces go
/// out in gathered sends, so the body is not copied. The caller closes the socket afterwards.
Status write_reply(platform::Socket& socket, std::string_view status, std::span<const std::string_view> body_pieces);

/// The request being read on one connection: a buffer of `kRequestBufferBytes` zero bytes, filled
/// in place with the header block and then, for a POST, the body behind it.
class RequestReader {
public:
    /// Starts reading: the reading start is taken now.
    explicit RequestReader(platform::Socket& socket);
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    /// Receives until the buffer holds a complete header block (up to and including the first
    /// CR LF CR LF). Fails on a receive error or time-out, end of stream, more than
    /// `kHeaderSearchLimit` bytes without the terminator, or `kHeaderDeadline`.
    Status read_header_block();

    /// The raw bytes of the header block (valid after `read_header_block`).
    std::string_view header_bytes() const { return {buffer_.data(), header_length_}; }

    /// Makes sure the `length` body bytes behind the header block are in the buffer and gives
    /// them. Bytes received beyond them are ignored. Fails when header block and body cannot
    /// fit in the buffer, on end of stream ("failed to fill whole buffer"), on a receive error,
    /// or once the body deadline has passed.
    Result<std::string_view> complete_body(std::size_t length);

private:
    platform::Socket& socket_;
    Clock::time_point reading_start_;
    std::array<char, kRequestBufferBytes> buffer_{};
    std::size_t received_ = 0;
    std::size_t header_length_ = 0;
};

}  // namespace malvora
