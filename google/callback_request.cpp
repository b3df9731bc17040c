/*
 * Pulls the authorization code out of one raw HTTP request, giving nothing at the first check that
 * fails. `callback_code` proves the request valid UTF-8 before anything else steps through it,
 * because the helpers built on `code_point_at` trust lead bytes for their lengths. It then cuts
 * the request into lines, the first line into words and the target's query into a map of decoded
 * values. Lines, words and query pieces are views into the caller's buffer; `form_decode` makes
 * the first owned strings, and `Query` wipes its values when it goes.
 */
#include "google/callback_request.h"

#include <map>
#include <span>
#include <vector>

#include "base/secret_text.h"
#include "base/text.h"

namespace malvora {

namespace {

constexpr std::size_t kLongestCode = 2048;

// The code point that starts at `text[i]` of valid UTF-8, and its length in bytes.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    // The length comes from the lead byte alone, so a sequence cut short would make the loop below
    // read past the end of `text`.
    length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Keeps the lead's payload bits: five, four or three for lengths 2, 3 and 4. For E2 80 83 that
    // leaves 2, then 0x80, then 0x2003, which counts as white space.
    char32_t cp = lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return cp;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The words of valid UTF-8 `text` split at runs of Unicode white space.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    // npos means "not inside a word"; otherwise this is the byte where the current word began.
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        const bool space = is_unicode_white_space(code_point_at(text, i, length));
        if (space && start != std::string_view::npos) {
            out.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = i;
        }
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

// Valid UTF-8 `text` without Unicode white space at either end.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0, end = 0;
    bool seen = false;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        if (!is_unicode_white_space(code_point_at(text, i, length))) {
            if (!seen) begin = i;
            seen = true;
            // Moves past each character that is not a space, so inner spaces stay: "  a b " gives
            // begin 2, end 5 and "a b".
            end = i + length;
        }
    }
    return seen ? text.substr(begin, end - begin) : std::string_view();
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> out;
    // Empty pieces are kept and there is at least one piece, which makes `lines.front()` valid in
    // `callback_code`. `separator` must not be empty, or the loop would not end.
    for (;;) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) {
            out.push_back(text);
            return out;
        }
        out.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
}

bool is_host_line(std::string_view line) {
    const std::size_t colon = line.find(':');
    // The whole text before the colon must match, so the colon of a host line is at index 4 and
    // its value starts at 5.
    return colon != std::string_view::npos && equals_ascii_lower(line.substr(0, colon), "host");
}

// The query's keys and decoded values; nothing when a piece lacks "=", fails to decode, or a
// key repeats. Values are wiped when the map goes, since the code is among them.
struct Query {
    std::map<std::string, std::string> values;
    ~Query() {
        for (auto& [key, value] : values) wipe_secret(value);
    }
};

bool read_query(std::string_view query, Query& out) {
    for (std::string_view piece : split(query, "&")) {
        // Only the first "=" divides, so "a=b=c" has the value "b=c".
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos) return false;
        auto key = form_decode(piece.substr(0, equals));
        auto value = form_decode(piece.substr(equals + 1));
        if (!key || !value) return false;
        // Keys are compared after decoding, so "st%61te" repeats "state" and the query is refused.
        if (!out.values.emplace(std::move(*key), std::move(*value)).second) return false;
    }
    return true;
}

}  // namespace

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0, length = 0; i < text.size(); i += length)
        if (is_control(code_point_at(text, i, length))) return true;
    return false;
}

std::optional<std::string> form_decode(std::string_view text) {
    std::string out;
    // Decoding never lengthens the text, so this one reservation keeps `out` from reallocating and
    // leaving an unwiped copy behind.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%') {
            // Both digits must lie inside the text: "%4" stops here (2 >= 2), while "%41" goes on
            // and gives "A".
            if (i + 2 >= text.size()) {
                wipe_secret(out);
                return std::nullopt;
            }
            std::uint8_t byte = 0;
            if (!from_hex(text.substr(i + 1, 2), std::span(&byte, 1))) {
                wipe_secret(out);
                return std::nullopt;
            }
            out.push_back(static_cast<char>(byte));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    // Checked on the whole result, since one character may span several escapes: "%C3%A9" is valid
    // only as a pair.
    if (!is_valid_utf8(out)) {
        wipe_secret(out);
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> callback_code(std::string_view request, std::string_view expected_host,
                                         std::string_view expected_state) {
    if (request.find("\r\n\r\n") == std::string_view::npos) return std::nullopt;
    if (!is_valid_utf8(request)) return std::nullopt;

    const std::vector<std::string_view> lines = split(request, "\r\n");
    const std::vector<std::string_view> request_line = words(lines.front());
    if (request_line.size() < 2 || request_line[0] != "GET") return std::nullopt;
    const std::string_view target = request_line[1];
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos || target.substr(0, question) != "/oauth-callback") return std::nullopt;

    std::optional<std::string_view> host;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!is_host_line(lines[i])) continue;
        // A second Host line is refused even when it repeats the same value.
        if (host) return std::nullopt;
        host = trimmed(lines[i].substr(5));
    }
    if (!host || *host != expected_host) return std::nullopt;

    Query query;
    if (!read_query(target.substr(question + 1), query)) return std::nullopt;
    const auto state = query.values.find("state");
    if (state == query.values.end() || !secrets_equal(state->second, expected_state)) return std::nullopt;
    if (query.values.count("error") != 0) return std::nullopt;
    const auto code = query.values.find("code");
    // Size and control characters are judged on the decoded value, so an escaped line break
    // ("%0A") is caught here. `form_decode` has already ensured the valid UTF-8 that
    // `has_control_character` needs.
    if (code == query.values.end() || code->second.empty() || code->second.size() > kLongestCode ||
        has_control_character(code->second))
        return std::nullopt;
    // This is a copy, made before `query` wipes its own; wiping the returned string is up to the
    // caller.
    return code->second;
}

}  // namespace malvora
