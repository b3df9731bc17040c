// The request reader and the gate over arbitrary bytes, as the home server meets them: the
// input is sent whole on a loopback connection, which is then closed; the server side reads
// the header block into its fixed buffer, the gate decides, and the body is completed on
// demand. The context is a fresh guest context for every input, with a profile directory of
// its own, emptied before each input, so one input's saved preferences do not steer the next.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz/fuzz_support.h"
#include "home_server/gate.h"
#include "home_server/listener.h"
#include "profile/profile.h"

using namespace malvora;

namespace {

// The host and token every seed uses.
constexpr std::string_view kHost = "127.0.0.1:8080";
constexpr std::string_view kHomePath = "/inicio/0123456789abcdef0123456789abcdef";

// Larger inputs would outgrow the socket buffers, and the reader keeps no more than its
// buffer anyway.
constexpr std::size_t kLargestInput = 2 * kRequestBufferBytes;

platform::Listener& listener() {
    static platform::Listener bound = [] {
        auto made = platform::Listener::bind_loopback(0, 16);
        if (!made) fuzz::invariant_failed("cannot bind the loopback listener");
        return std::move(*made);
    }();
    return bound;
}

ServerContext fresh_context() {
    ServerContext context{Profile(fuzz::scratch_directory())};
    context.launch_instant = Clock::now();
    context.google.started_at = Clock::now();
    context.expected_host = std::string(kHost);
    context.home_path = std::string(kHomePath);
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kLargestInput) return 0;
    static const std::uint16_t port = [] {
        auto bound = listener().local_port();
        if (!bound) fuzz::invariant_failed("no local port");
        return *bound;
    }();
    fuzz::clear_scratch_directory();

    auto client = platform::connect_loopback(port);
    if (!client) fuzz::invariant_failed("cannot connect");
    auto server = listener().accept();
    if (!server) fuzz::invariant_failed("cannot accept");
    if (!client->send_all(reinterpret_cast<const char*>(data), size)) fuzz::invariant_failed("cannot send");
    client->close();  // the reader meets the end of the stream right after the input
    if (!server->set_timeouts(kReceiveTimeoutMs, kSendTimeoutMs)) fuzz::invariant_failed("cannot set time-outs");

    ServerContext context = fresh_context();
    RequestReader reader(*server);
    if (!reader.read_header_block()) return 0;
    const std::string_view header = reader.header_bytes();
    if (header.size() < 4 || header.substr(header.size() - 4) != "\r\n\r\n")
        fuzz::invariant_failed("the header block does not end with the terminator");
    if (header.find("\r\n\r\n") != header.size() - 4) fuzz::invariant_failed("the header block ends late");

    const std::string header_block = utf8_lossy(header);
    if (!is_valid_utf8(header_block)) fuzz::invariant_failed("the decoded header block is not UTF-8");
    bool body_read = false;
    auto reply = gate_request(context, header_block, [&](std::size_t length) {
        if (length < 1 || length > kMaxPostBody) fuzz::invariant_failed("a body length outside 1..16384 was read");
        body_read = true;
        auto body = reader.complete_body(length);
        if (body && body->size() != length) fuzz::invariant_failed("the body has another length");
        return body;
    });
    if (!reply) return 0;
    if (reply->status != "200 OK" && reply->status != "404 Not Found") fuzz::invariant_failed("unknown status");
    if (reply->status == "404 Not Found" && !reply->body.empty()) fuzz::invariant_failed("a refusal with a body");
    // Only a request addressed to this launch is answered.
    if (reply->status == "200 OK" &&
        (header_block.find(kHost) == std::string::npos || header_block.find(kHomePath) == std::string::npos))
        fuzz::invariant_failed("a request for another address was served");
    if (body_read && header_block.find("POST") == std::string::npos) fuzz::invariant_failed("a body read for no POST");
    (void)format_reply_head(reply->status, reply->body.size()).append(reply->body);
    return 0;
}
