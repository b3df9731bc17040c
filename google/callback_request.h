#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace malvora {

/// The authorization code carried by one request read from the callback listener, or nothing
/// when the request is rejected. Accepted is exactly: a complete header block of valid UTF-8
/// whose request line is GET of "/oauth-callback?" + query; one Host line (anywhere after the
/// request line) whose value, trimmed, is `expected_host`; a query of "&"-separated key=value
/// pieces, each form-decoded to valid UTF-8, no key twice, "state" equal to `expected_state`,
/// no "error", and a "code" of 1 to 2,048 bytes without control characters.
std::optional<std::string> callback_code(std::string_view request, std::string_view expected_host,
                                         std::string_view expected_state);

/// `text` form-decoded ("+" is a space, "%" and two hexadecimal digits one byte), or nothing
/// when a "%" lacks its two digits or the result is not valid UTF-8.
std::optional<std::string> form_decode(std::string_view text);

/// True when valid UTF-8 `text` holds a control character (U+0000 to U+001F, U+007F to
/// U+009F).
bool has_control_character(std::string_view text);

}  // namespace malvora
