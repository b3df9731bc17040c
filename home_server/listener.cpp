#include "home_server/listener.h"

#include <algorithm>
#include <array>
#include <thread>

#include "base/clock.h"
#include "base/text.h"
#include "home_server/gate.h"

namespace malvora {

namespace {

constexpr std::string_view kHeaderTerminator = "\r\n\r\n";

// Every reply carries these lines, whatever its status or body.
constexpr std::string_view kFixedHeaderLines =
    "Content-Type: text/html; charset=utf-8\r\n"
    "Connection: close\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Permissions-Policy: camera=(), microphone=(), geolocation=()\r\n"
    "Cache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "X-Frame-Options: DENY\r\n"
    "Content-Security-Policy: frame-ancestors 'none'; default-src 'none'; script-src 'unsafe-inline'; "
    "style-src 'unsafe-inline'; img-src data:; connect-src 'self'; base-uri 'none'; object-src 'none'; "
    "form-action 'none'\r\n";

}  // namespace

RequestReader::RequestReader(platform::Socket& socket) : socket_(socket), reading_start_(Clock::now()) {}

Status RequestReader::read_header_block() {
    for (;;) {
        if (Clock::now() - reading_start_ >= kHeaderDeadline)
            return Error::invalid_data("header block not complete in time");
        auto got = socket_.receive(buffer_.data() + received_, buffer_.size() - received_);
        if (!got) return got.error();
        if (*got == 0) return Error::unexpected_eof("connection closed before the header block ended");
        received_ += *got;
        // The search restarts at offset 0: the terminator may straddle two receives.
        const std::string_view filled(buffer_.data(), received_);
        if (const std::size_t at = filled.find(kHeaderTerminator); at != std::string_view::npos) {
            header_length_ = at + kHeaderTerminator.size();
            return {};
        }
        if (received_ > kHeaderSearchLimit) return Error::invalid_data("header block too long");
    }
}

Result<std::string_view> RequestReader::complete_body(std::size_t length) {
    // A request that cannot be held in the buffer is not served.
    if (length > buffer_.size() - header_length_) return Error::invalid_data("request larger than the buffer");
    const std::size_t end = header_length_ + length;
    while (received_ < end) {
        if (Clock::now() - reading_start_ >= kBodyDeadline)
            return Error::invalid_data("body not complete in time");
        auto got = socket_.receive(buffer_.data() + received_, end - received_);
        if (!got) return got.error();
        if (*got == 0) return Error::unexpected_eof("failed to fill whole buffer");
        received_ += *got;
    }
    return std::string_view(buffer_.data() + header_length_, length);
}

std::string format_reply_head(std::string_view status, std::size_t body_length) {
    constexpr std::string_view kVersion = "HTTP/1.1 ", kLineEnd = "\r\n", kLengthName = "Content-Length: ",
                               kHeadEnd = "\r\n\r\n";
    const std::string length = std::to_string(body_length);
    std::string head;
    // The head is built in one allocation: each piece appended below, counted here.
    head.reserve(kVersion.size() + status.size() + kLineEnd.size() + kFixedHeaderLines.size() + kLengthName.size() +
                 length.size() + kHeadEnd.size());
    head.append(kVersion).append(status).append(kLineEnd);
    head.append(kFixedHeaderLines);
    head.append(kLengthName).append(length).append(kHeadEnd);
    return head;
}

Status write_reply(platform::Socket& socket, std::string_view status, std::string_view body) {
    const std::string_view pieces[] = {body};
    return write_reply(socket, status, pieces);
}

Status write_reply(platform::Socket& socket, std::string_view status, std::span<const std::string_view> body_pieces) {
    std::size_t body_length = 0;
    for (const std::string_view piece : body_pieces) body_length += piece.size();
    const std::string head = format_reply_head(status, body_length);
    // The head and every piece in one gathered send, so the header lines and the start of the
    // body still share the first segment on the wire.
    std::array<std::string_view, platform::kMaxGatheredPieces> pieces;
    if (body_pieces.size() >= pieces.size()) {
        // More pieces than one send takes: the head goes first, then the pieces.
        const std::string_view head_piece[] = {head};
        if (Status sent = socket.send_all_gathered(head_piece); !sent) return sent;
        return socket.send_all_gathered(body_pieces);
    }
    pieces[0] = head;
    std::copy(body_pieces.begin(), body_pieces.end(), pieces.begin() + 1);
    return socket.send_all_gathered(std::span<const std::string_view>(pieces.data(), 1 + body_pieces.size()));
}

Status handle_connection(ServerContext& context, platform::Socket socket) {
    if (Status set = socket.set_timeouts(kReceiveTimeoutMs, kSendTimeoutMs); !set) {
        socket.close();
        return set;
    }
    RequestReader reader(socket);
    if (Status read = reader.read_header_block(); !read) return read;  // the socket closes as it goes
    // Header blocks are almost always valid UTF-8 and are then used in place.
    std::string_view header_block = reader.header_bytes();
    std::string repaired;
    if (!is_valid_utf8(header_block)) header_block = repaired = utf8_lossy(header_block);
    auto reply = gate_request(context, header_block,
                              [&reader](std::size_t length) { return reader.complete_body(length); });
    if (!reply) return reply.error();
    const auto body = reply->body_pieces();
    Status written = write_reply(socket, reply->status, body);
    socket.close();
    return written;
}

void serve_connections(ServerContext& context) {
    while (context.listener.is_open()) {
        auto socket = context.listener.accept();
        if (!socket) {
            if (!context.listener.is_open()) return;
            // Some accept errors persist (no descriptors left); pausing keeps the loop from
            // spinning while they last.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        (void)handle_connection(context, std::move(*socket));
    }
}

void serve_home(ServerContext context) {
    serve_connections(context);
    // Leaving releases the context and closes the listener.
}

}  // namespace malvora
