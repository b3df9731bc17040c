#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON reading and writing for the whole program. Objects keep their members in ascending
// byte order of the keys (nlohmann's default std::map), so `to_compact_json` gives the
// one canonical text form: no white space, sorted members, UTF-8 kept as it is.
namespace malvora {

using Json = nlohmann::json;

/// Parses `text` as exactly one JSON value (RFC 8259) with surrounding white space only.
/// Refused: invalid UTF-8, a byte-order mark, a NUL byte anywhere, nesting deeper than 127
/// arrays/objects, any trailing content. A key repeated inside an object keeps its last value.
std::optional<Json> parse_json(std::string_view text);

/// The compact text of `value`. Never throws: strings inside are valid UTF-8 by construction
/// (parsed or built by this program); an invalid sequence would be written as U+FFFD.
std::string to_compact_json(const Json& value);

}  // namespace malvora
