#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "home_server/native_state.h"
#include "home_server/server_context.h"

// The request gate: only requests addressed exactly to this launch's home URL are answered;
// everything else gets the one refusal.
namespace malvora {

/// One reply of the home server.
struct Reply {
    std::string status;
    std::string body;
    /// The rendered page, when the reply carries it: its pieces then form the body, behind
    /// `body` (left empty), so the page is never copied into one buffer.
    std::optional<RenderedPage> page = std::nullopt;

    /// The body's bytes in order, as pieces that stay valid while the reply lives unchanged.
    std::array<std::string_view, 4> body_pieces() const {
        if (!page) return {body, {}, {}, {}};
        const auto parts = page->pieces();
        return {body, parts[0], parts[1], parts[2]};
    }
};

/// "404 Not Found" with an empty body: the reply to every refused request.
inline Reply refusal() { return Reply{"404 Not Found", {}}; }

/// "200 OK" with `body`.
inline Reply ok_reply(std::string body) { return Reply{"200 OK", std::move(body)}; }

/// "200 OK" with the rendered page as body.
inline Reply page_reply(RenderedPage page) { return Reply{"200 OK", {}, std::move(page)}; }

/// The largest POST body the gate accepts.
inline constexpr std::size_t kMaxPostBody = 16384;

/// Brings the `length` body bytes behind the header block into the request buffer and gives
/// them; an error closes the connection without a reply.
using CompleteBody = std::function<Result<std::string_view>(std::size_t length)>;

/// The value of the first header line of `header_block` whose name equals `name` with ASCII
/// letters folded to lower case, with surrounding white space removed. Lines are split at LF
/// (a CR before it belongs to the line break) and the request line is looked at too. An absent
/// header gives the empty text, exactly like an empty one.
std::string find_header(std::string_view header_block, std::string_view name);

/// Decides the reply to the request whose decoded header block is `header_block`: the page for
/// a GET of the home path, an action's or the preferences store's answer for a POST in the
/// envelope (`complete_body` is called only for a POST that has passed every header check),
/// the refusal for everything else. An error means: close the connection without a reply.
Result<Reply> gate_request(ServerContext& context, std::string_view header_block,
                           const CompleteBody& complete_body);

}  // namespace malvora
