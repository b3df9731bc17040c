/*
 * Waits on a loopback port for the browser's sign-in redirect and takes the authorization code out
 * of it. The main loop polls a non-blocking listener, hands each accepted connection to a bounded
 * reader and lets `callback_code` judge the text. A rejected request gets its reply and the loop
 * goes on, so a stray request does not end the sign-in. The cancel signal is watched both between
 * connections and during a read.
 */
#include "google/callback_listener.h"

#include <algorithm>
#include <optional>

#include "base/clock.h"
#include "base/secret_text.h"
#include "google/callback_request.h"

namespace malvora {

namespace {

constexpr unsigned kPauseMs = 100;
constexpr unsigned kSocketTimeoutMs = 1000;
constexpr auto kReadingTime = std::chrono::seconds(2);
constexpr std::size_t kOneReceive = 1024;
constexpr std::size_t kRequestBytes = 8192;

// Reads one request: until the header block ends, 8,192 bytes are held, the peer stops, a
// receive fails (its time-out included) or 2 s have passed. Nothing when `cancel` is raised.
std::optional<std::string> read_request(platform::Socket& connection, const platform::WakeSignal& cancel) {
    std::string buffer;
    const Clock::time_point start = Clock::now();
    char piece[kOneReceive];
    while (Clock::now() - start < kReadingTime) {
        // Each receive waits no longer than its time-out, nor past the reading time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(kReadingTime - (Clock::now() - start));
        // Early in the read the 1,000 ms cap applies; 1.6 s in, 400 ms are left and that is the
        // wait. Rounding up keeps a rest under a millisecond from becoming a wait of 0.
        const auto waited = connection.wait_readable(
            static_cast<unsigned>(std::min<long long>(left.count(), kSocketTimeoutMs)), cancel);
        if (waited && *waited == platform::SocketWait::woken) {
            // The bytes held so far may already include the code and the state.
            wipe_secret(buffer);
            return std::nullopt;
        }
        if (!waited || *waited == platform::SocketWait::timed_out) break;
        auto n = connection.receive(piece, sizeof piece);
        if (!n || *n == 0) break;
        buffer.append(piece, *n);
        // The whole buffer is searched because the blank line may be split between two receives.
        if (buffer.size() >= 4 && buffer.find("\r\n\r\n") != std::string::npos) break;
        // Tested after the append, so the buffer can pass the limit: 8,191 bytes held plus a full
        // piece make 9,215.
        if (buffer.size() >= kRequestBytes) break;
    }
    return buffer;
}

Error timed_out() { return Error::other("the browser's redirect did not arrive in time"); }
Error cancelled() { return Error::other("the sign-in was cancelled"); }

}  // namespace

std::string callback_reply(bool accepted) {
    const std::string status = accepted ? "200 OK" : "400 Bad Request";
    const std::string body = accepted ? "Autorización recibida. Volvé a Malvora para completar tu cuenta."
                                      : "No se pudo validar esta solicitud. Volvé a Malvora y reintentá.";
    // The length counts bytes, not characters: the accepted text has 64 characters, two of them
    // accented and two bytes long in UTF-8, which gives 66.
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
           "Referrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

Result<std::string> await_oauth_callback(platform::Listener listener, const std::string& expected_host,
                                         const std::string& expected_state, const platform::WakeSignal& cancel,
                                         std::chrono::milliseconds wait) {
    // `listener` is this call's own: it closes when the call returns, whatever the outcome.
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < wait) {
        // Checked before the accept, so a cancel already raised wins over a good request waiting
        // in the queue.
        if (cancel.raised()) return cancelled();
        auto accepted = listener.try_accept();
        if (!accepted) return accepted.error();
        if (!accepted->has_value()) {
            // The pause between accepts, cut short by a connection or by a cancel.
            auto waited = listener.wait_for_connection(kPauseMs, cancel);
            if (!waited) return waited.error();
            continue;
        }
        platform::Socket connection = std::move(**accepted);
        if (auto set = connection.set_timeouts(kSocketTimeoutMs, kSocketTimeoutMs); !set) return set.error();

        std::optional<std::string> read = read_request(connection, cancel);
        if (!read) return cancelled();
        std::string request = std::move(*read);
        std::optional<std::string> code = callback_code(request, expected_host, expected_state);
        wipe_secret(request);
        // The outcome of sending is ignored: a code already found counts even if the browser has
        // gone.
        const std::string reply = callback_reply(code.has_value());
        (void)connection.send_all(reply.data(), reply.size());
        connection.close();
        if (code) return std::move(*code);
    }
    return timed_out();
}

}  // namespace malvora
