#include "base/json.h"

namespace malvora {

namespace {

constexpr std::size_t kMaxDepth = 127;

// nlohmann/json has no depth limit, skips a byte-order mark and takes a NUL byte for the end
// of the input (so `{"shield":false}` NUL junk would read as the object); all three are
// refused here before the text reaches it. A NUL is never valid JSON: raw control bytes may
// not stand even inside a string. Brackets inside strings do not count.
bool within_depth_no_bom_no_nul(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return false;
    if (text.find('\0') != std::string_view::npos) return false;
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return false;
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
    if (!within_depth_no_bom_no_nul(text)) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace malvora
