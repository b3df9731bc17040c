/*
 * Waits on a loopback socket for the browser to come back from the sign-in page and hands over the
 * authorization code. The loop polls for a connection, reads one request into memory, lets
 * callback_code judge it, answers and closes, then returns the code or listens on. Requests are
 * served in turn on the calling thread, so a slow client holds up the ones queued behind it.
 */
#include "google/callback_listener.h"

#include <optional>

#include "google/callback_request.h"
#include "google/secret_text.h"
#include "platform/environment.h"

namespace malvora {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kPauseMs = 100;
constexpr unsigned kSocketTimeoutMs = 1000;
constexpr auto kReadingTime = std::chrono::seconds(2);
constexpr std::size_t kOneReceive = 1024;
constexpr std::size_t kRequestBytes = 8192;

// Reads one request: until the header block ends, 8,192 bytes are held, the peer stops, a
// receive fails (its time-out included) or 2 s have passed.
std::string read_request(platform::Socket& connection) {
    std::string buffer;
    const Clock::time_point start = Clock::now();
    char piece[kOneReceive];
    // The clock is checked between receives, so a client that trickles bytes, each within the
    // socket time-out, is still cut off.
    while (Clock::now() - start < kReadingTime) {
        auto n = connection.receive(piece, sizeof piece);
        if (!n || *n == 0) break;
        buffer.append(piece, *n);
        // Searches the whole buffer because the four bytes may arrive split over two receives.
        if (buffer.size() >= 4 && buffer.find("\r\n\r\n") != std::string::npos) break;
        // Tested after the append, so up to 8,191 + 1,024 = 9,215 bytes can be held.
        if (buffer.size() >= kRequestBytes) break;
    }
    return buffer;
}

Error timed_out() { return Error{ErrorKind::Other, 0, "the browser's redirect did not arrive in time"}; }

}  // namespace

std::string callback_reply(bool accepted) {
    const std::string status = accepted ? "200 OK" : "400 Bad Request";
    const std::string body = accepted ? "Autorización recibida. Volvé a Malvora para completar tu cuenta."
                                      : "No se pudo validar esta solicitud. Volvé a Malvora y reintentá.";
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
           "Referrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

Result<std::string> await_oauth_callback(platform::Listener listener, const std::string& expected_host,
                                         const std::string& expected_state, std::chrono::milliseconds wait) {
    // `listener` is this call's own: it closes when the call returns, whatever the outcome.
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < wait) {
        auto accepted = listener.try_accept();
        if (!accepted) return accepted.error();
        if (!accepted->has_value()) {
            platform::sleep_ms(kPauseMs);
            continue;
        }
        platform::Socket connection = std::move(**accepted);
        if (auto set = connection.set_timeouts(kSocketTimeoutMs, kSocketTimeoutMs); !set) return set.error();

        std::string request = read_request(connection);
        std::optional<std::string> code = callback_code(request, expected_host, expected_state);
        // callback_code gives back its own copy of the code, so the request text that carried it
        // can be wiped here.
        wipe_secret(request);
        const std::string reply = callback_reply(code.has_value());
        (void)connection.send_all(reply.data(), reply.size());
        connection.close();
        // A rejected request falls through to the next pass, so a stray favicon fetch does not end
        // the sign-in.
        if (code) return std::move(*code);
    }
    return timed_out();
}

}  // namespace malvora
