/*
 * Writes key and value pairs as percent-encoded text, byte by byte. Any "&" or "=" inside the data
 * is escaped, so the ones `encode_pairs` adds can only be separators.
 */
#include "google/form_encoding.h"

namespace malvora {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void append_encoded(std::string& out, std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // Unsigned, because a negative char would make the shift below index outside `kDigits`.
        // Byte 0xC3 gives digits 12 and 3, "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 0x0F]);
        }
    }
}

}  // namespace

std::string encode_pairs(const std::vector<FormPair>& pairs) {
    std::string out;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) out.push_back('&');
        append_encoded(out, pairs[i].first);
        out.push_back('=');
        append_encoded(out, pairs[i].second);
    }
    return out;
}

}  // namespace malvora
