#include "base/text.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace malvora {

std::string to_hex(const void* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Unsigned bytes keep the shifted value within 0..15; a negative char would index outside
    // kDigits.
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 0x0f]);
    }
    return out;
}

namespace {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool from_hex(std::string_view text, std::span<std::uint8_t> out) {
    if (text.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hex_digit_value(text[2 * i]);
        const int low = hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

namespace {

// What a lead byte announces: the sequence's length (0: not a lead byte) and the allowed range
// of the second byte, which rules out overlong forms, surrogates and code points past U+10FFFF.
struct LeadByte {
    std::size_t length;
    unsigned char lo, hi;
};

constexpr LeadByte lead_byte(unsigned char b0) {
    if (b0 < 0x80) return {1, 0x80, 0xbf};
    if (b0 >= 0xc2 && b0 <= 0xdf) return {2, 0x80, 0xbf};
    if (b0 >= 0xe0 && b0 <= 0xef)
        return {3, static_cast<unsigned char>(b0 == 0xe0 ? 0xa0 : 0x80), static_cast<unsigned char>(b0 == 0xed ? 0x9f : 0xbf)};
    if (b0 >= 0xf0 && b0 <= 0xf4)
        return {4, static_cast<unsigned char>(b0 == 0xf0 ? 0x90 : 0x80), static_cast<unsigned char>(b0 == 0xf4 ? 0x8f : 0xbf)};
    return {0, 0, 0};
}

// How many bytes from `text[i]`, a lead byte, belong to the sequence it starts: its whole length
// when well formed, else the longest prefix of a well-formed sequence ("maximal subpart").
std::size_t well_formed_prefix(std::string_view text, std::size_t i, const LeadByte& lead) {
    unsigned char lo = lead.lo, hi = lead.hi;
    std::size_t k = i + 1;
    while (k < text.size() && k < i + lead.length) {
        const unsigned char b = static_cast<unsigned char>(text[k]);
        if (b < lo || b > hi) break;
        lo = 0x80;
        hi = 0xbf;
        ++k;
    }
    return k - i;
}

// How many bytes one U+FFFD replaces at an invalid position: the maximal subpart found there,
// at least one byte.
std::size_t invalid_run_length(std::string_view text, std::size_t i) {
    const LeadByte lead = lead_byte(static_cast<unsigned char>(text[i]));
    return lead.length == 0 ? 1 : well_formed_prefix(text, i, lead);
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const LeadByte lead = lead_byte(static_cast<unsigned char>(text[i]));
    if (lead.length <= 1) return lead.length;
    return well_formed_prefix(text, i, lead) == lead.length ? lead.length : 0;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII, the bulk of most texts, are passed over eight bytes at a time.
        std::uint64_t word;
        if (i + sizeof word <= text.size()) {
            // memcpy because the position need not be aligned for a 64-bit read.
            std::memcpy(&word, text.data() + i, sizeof word);
            // Tests the top bit of all eight bytes, so byte order does not matter. If one is set,
            // a single character is decoded below and the word test is tried again after it.
            if ((word & 0x8080808080808080u) == 0) {
                i += sizeof word;
                continue;
            }
        }
        const std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // A first estimate only: one bad byte becomes three, so the output can outgrow it.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence_length(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalid_run_length(bytes, i);
        }
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only `text` is folded, so an upper-case letter in `lower` can never match.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

bool parse_unsigned_decimal(std::string_view text, std::uint64_t& out) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying, since unsigned overflow would wrap silently. After
        // 1844674407370955161 a digit 5 gives the limit 1844674407370955161 and passes; a digit 6
        // lowers the limit to 1844674407370955160 and fails.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // Written only on success; after a failure the caller's variable keeps its old value.
    out = value;
    return true;
}

std::size_t unicode_white_space_at(std::string_view text, std::size_t i) {
    // Reads past the end give 0, which matches no case below, so a truncated character counts as
    // no white space.
    const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned b0 = byte(i);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
    if (b0 == 0xc2) return byte(i + 1) == 0x85 || byte(i + 1) == 0xa0 ? 2 : 0;  // U+0085, U+00A0
    const unsigned b1 = byte(i + 1), b2 = byte(i + 2);
    if (b0 == 0xe1) return b1 == 0x9a && b2 == 0x80 ? 3 : 0;                   // U+1680
    if (b0 == 0xe3) return b1 == 0x80 && b2 == 0x80 ? 3 : 0;                   // U+3000
    if (b0 == 0xe2 && b1 == 0x80)                                               // U+2000..200A, 2028, 2029, 202F
        return (b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf ? 3 : 0;
    if (b0 == 0xe2 && b1 == 0x81) return b2 == 0x9f ? 3 : 0;                    // U+205F
    return 0;
}

namespace {

// Byte length of the white-space character that ends `text`, or 0. In UTF-8 a character's
// first byte is never a continuation byte, so trying each possible length is exact.
std::size_t white_space_before_end(std::string_view text) {
    // The match must reach exactly to the end: in " a", length 2 finds the space, but its result 1
    // differs from 2, so nothing is trimmed.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length)
        if (unicode_white_space_at(text, text.size() - length) == length) return length;
    return 0;
}

}  // namespace

// The result points into the caller's bytes and is valid only as long as they are. Both loops end
// on empty text, where the matcher returns 0.
std::string_view trim_unicode_white_space(std::string_view text) {
    while (std::size_t n = unicode_white_space_at(text, 0)) text.remove_prefix(n);
    while (std::size_t n = white_space_before_end(text)) text.remove_suffix(n);
    return text;
}

}  // namespace malvora
