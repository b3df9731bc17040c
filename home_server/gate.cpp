/*
 * Filters each request in steps: `gate_request` checks host, path and body framing for any method,
 * then `serve_get` or `serve_post` applies the rules of its own. A failed check gives the refusal
 * as an ordinary reply, whereas an error result comes only from rendering, reading the body or the
 * handlers called. The body is requested last, once the headers have passed.
 */
#include "home_server/gate.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/secret_text.h"
#include "base/text.h"
#include "home_server/actions.h"
#include "home_server/native_state.h"
#include "home_server/preferences.h"

namespace malvora {

namespace {

// The pieces of `text` between runs of white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        while (std::size_t n = unicode_white_space_at(text, i)) i += n;
        // Trailing white space ends the text without another piece: "GET /x " gives "GET" and
        // "/x", not a third empty one.
        if (i >= text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && unicode_white_space_at(text, i) == 0) ++i;
        // The pieces are views into `text` and must not outlive it.
        pieces.push_back(text.substr(start, i - start));
    }
    return pieces;
}

// Calls `visit` with every line of the header block; a CR before the LF belongs to the break.
template <class Visit>
void for_each_line(std::string_view block, Visit visit) {
    while (!block.empty()) {
        const std::size_t lf = block.find('\n');
        std::string_view line = block.substr(0, lf);
        // Only a CR directly before an LF is dropped; a last line without an LF keeps its CR.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!visit(line)) return;
        if (lf == std::string_view::npos) return;
        block.remove_prefix(lf + 1);
    }
}

std::size_t content_length_lines(std::string_view block) {
    constexpr std::string_view kPrefix = "content-length:";
    std::size_t count = 0;
    for_each_line(block, [&](std::string_view line) {
        // `substr` shortens itself on lines shorter than the prefix, so no length test is needed.
        if (equals_ascii_lower(line.substr(0, kPrefix.size()), kPrefix)) ++count;
        return true;
    });
    return count;
}

Result<Reply> serve_get(ServerContext& context, std::string_view header_block) {
    const std::string dest = find_header(header_block, "sec-fetch-dest");
    // Only these four values are refused; a request without the header, or with another value such
    // as "document", still gets the page.
    if (dest == "frame" || dest == "iframe" || dest == "image" || dest == "script") return refusal();
    auto page = render_home_page_pieces(context);
    if (!page) return page.error();
    return page_reply(std::move(*page));
}

Result<Reply> serve_post(ServerContext& context, std::string_view header_block, const CompleteBody& complete_body) {
    // A browser lets a page of another origin send this custom header only after a preflight, and
    // the OPTIONS request of a preflight ends in the refusal.
    if (find_header(header_block, "x-malvora") != "preferences") return refusal();
    const std::string origin = find_header(header_block, "origin");
    // A missing Origin is accepted, but one that is present must match in full, port included;
    // "null" is refused.
    if (!origin.empty() && origin != "http://" + context.expected_host) return refusal();
    std::uint64_t length = 0;
    // A missing or unreadable length becomes 0 and so fails the range test below, which lets 16384
    // through and stops 16385 before any body is read.
    if (!parse_unsigned_decimal(find_header(header_block, "content-length"), length)) length = 0;
    if (length < 1 || length > kMaxPostBody) return refusal();

    auto body = complete_body(static_cast<std::size_t>(length));
    if (!body) return body.error();
    const std::optional<Json> request = parse_json(*body);
    if (!request || !request->is_object()) return refusal();

    // A string "action" selects the action path; an object without one, or with one of another
    // type, is treated as preferences.
    const auto action = request->find("action");
    if (action != request->end() && action->is_string())
        return dispatch_action(context, *request, action->get_ref<const std::string&>());
    return store_preferences(context, *request);
}

}  // namespace

std::string find_header(std::string_view header_block, std::string_view name) {
    const std::string wanted = ascii_lower(name);
    std::string value;
    for_each_line(header_block, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !equals_ascii_lower(line.substr(0, colon), wanted)) return true;
        value = std::string(trim_unicode_white_space(line.substr(colon + 1)));
        return false;  // the first line of that name wins
    });
    return value;
}

Result<Reply> gate_request(ServerContext& context, std::string_view header_block, const CompleteBody& complete_body) {
    std::string_view request_line = header_block.substr(0, header_block.find('\n'));
    const std::vector<std::string_view> pieces = split_white_space(request_line);
    // A missing method or target becomes an empty view, so a short or blank request line needs no
    // branch of its own.
    const std::string_view method = pieces.size() > 0 ? pieces[0] : std::string_view();
    const std::string_view target = pieces.size() > 1 ? pieces[1] : std::string_view();

    // Matching Host exactly stops a foreign domain name that resolves to this machine from
    // reaching the page through the browser.
    if (find_header(header_block, "host") != context.expected_host) return refusal();
    // The home path holds the home token: compared in constant time, lengths first.
    if (!secrets_equal(target, context.home_path)) return refusal();
    // The body's extent is taken from Content-Length alone, so a request that declares another
    // framing is refused.
    if (!find_header(header_block, "transfer-encoding").empty()) return refusal();
    // `find_header` would read the first length and ignore a second, leaving the body's end
    // ambiguous.
    if (content_length_lines(header_block) > 1) return refusal();
    if (method == "GET") return serve_get(context, header_block);
    if (method == "POST") return serve_post(context, header_block, complete_body);
    return refusal();
}

}  // namespace malvora
