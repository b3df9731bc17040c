#include "updates/page_document_reader.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "base/json.h"
#include "base/text.h"

namespace malvora {

std::optional<PageDocumentFields> read_json_page_fields(std::string_view text) {
    auto value = parse_json(text);
    if (!value || !value->is_object()) return std::nullopt;
    const auto version = value->find("version");
    const auto html = value->find("html");
    const auto sig = value->find("sig");
    if (version == value->end() || html == value->end() || sig == value->end()) return std::nullopt;
    // Only a plain non-negative integer literal that fits in 64 bits is read as unsigned;
    // 501.0, 1e3 and 2^64 come out as floating point, -1 as signed.
    if (!version->is_number_unsigned() || !html->is_string() || !sig->is_string()) return std::nullopt;
    return PageDocumentFields{version->get<std::uint64_t>(), std::move(html->get_ref<std::string&>()),
                              std::move(sig->get_ref<std::string&>())};
}

namespace {

// The bytes of `word` that end a run of plain string bytes or need a closer look (all but
// printable ASCII other than '"' and '\\'), each marked by its high bit. Only the lowest mark
// is exact (a borrow may mark bytes above a true one), and that is all the reader asks: the
// word holds none of them, or the first one stands there. Words are read from memory in
// little-endian order, as on x86-64.
std::uint64_t marks_of_specials(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    const auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kHighs;
    return (word & kHighs) | control | zero_bytes(word ^ ('"' * kOnes)) | zero_bytes(word ^ ('\\' * kOnes));
}

// A cursor over a document it may change; every reader gives up (false) on anything outside
// the plain form. Strings are unescaped where they stand: an escape is never shorter than the
// bytes it stands for, so what is written never overtakes what is still to be read.
class PlainReader {
public:
    explicit PlainReader(std::span<char> text) : text_(text.data()), size_(text.size()) {}

    bool at_end() const { return at_ == size_; }

    void skip_white_space() {
        while (at_ < size_ && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool take(char c) {
        skip_white_space();
        if (at_ == size_ || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    // A key: a quoted run of printable ASCII without escapes.
    bool key(std::string_view& out) {
        if (!take('"')) return false;
        const std::size_t start = at_;
        while (at_ < size_ && text_[at_] != '"') {
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c < 0x20 || c >= 0x7f || c == '\\') return false;
            ++at_;
        }
        if (at_ == size_) return false;
        out = std::string_view(text_ + start, at_ - start);
        ++at_;
        return true;
    }

    // Digits without a leading zero (a lone "0" aside) that fit in 64 bits, ended by what may
    // follow a value; a sign, fraction or exponent is not the plain form.
    bool unsigned_number(std::uint64_t& out) {
        skip_white_space();
        const std::size_t start = at_;
        std::uint64_t value = 0;
        while (at_ < size_ && text_[at_] >= '0' && text_[at_] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
            value = value * 10 + digit;
            ++at_;
        }
        const std::size_t length = at_ - start;
        if (length == 0 || (length > 1 && text_[start] == '0')) return false;
        if (at_ < size_ && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ' ' && text_[at_] != '\t' &&
            text_[at_] != '\n' && text_[at_] != '\r')
            return false;
        out = value;
        return true;
    }

    // A JSON string, unescaped in place, its UTF-8 checked in the same pass; raw control
    // bytes, an unknown escape, a lone surrogate or bytes that are not UTF-8 are left to the
    // general reader. `out` views the unescaped text where it now stands.
    bool string(std::string_view& out) {
        if (!take('"')) return false;
        const std::string_view whole(text_, size_);
        const std::size_t start = at_;
        std::size_t written = at_;
        for (;;) {
            // Eight plain bytes at a time, moved down behind what has been written as they are
            // read (a word is loaded whole before it is stored, and stores stay behind loads).
            std::uint64_t word;
            std::size_t plain = 0;
            while (at_ + sizeof word <= size_) {
                std::memcpy(&word, text_ + at_, sizeof word);
                const std::uint64_t marks = marks_of_specials(word);
                if (marks != 0) {
                    plain = static_cast<std::size_t>(std::countr_zero(marks)) / 8;
                    break;
                }
                std::memcpy(text_ + written, &word, sizeof word);
                at_ += sizeof word;
                written += sizeof word;
            }
            for (std::size_t k = 0; k < plain; ++k) text_[written++] = text_[at_++];
            if (at_ == size_) return false;
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                break;
            }
            if (c == '\\') {
                ++at_;
                if (!escape(written)) return false;
                continue;
            }
            if (c < 0x20) return false;
            const std::size_t n = c < 0x80 ? 1 : utf8_sequence_length(whole, at_);
            if (n == 0) return false;
            for (std::size_t k = 0; k < n; ++k) text_[written++] = text_[at_++];
        }
        out = std::string_view(text_ + start, written - start);
        return true;
    }

private:
    // The escape whose backslash was just passed, written at `written`.
    bool escape(std::size_t& written) {
        if (at_ == size_) return false;
        const char c = text_[at_++];
        char simple;
        switch (c) {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case '/': simple = '/'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u': simple = 0; break;
            default: return false;
        }
        if (c != 'u') {
            text_[written++] = simple;
            return true;
        }
        std::uint32_t code = 0;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (at_ + 2 > size_ || text_[at_] != '\\' || text_[at_ + 1] != 'u') return false;
            at_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        written += write_utf8(code, text_ + written);
        return true;
    }

    bool hex4(std::uint32_t& out) {
        if (at_ + 4 > size_) return false;
        std::array<std::uint8_t, 2> bytes{};
        if (!from_hex(std::string_view(text_ + at_, 4), bytes)) return false;
        at_ += 4;
        out = std::uint32_t{bytes[0]} << 8 | bytes[1];
        return true;
    }

    // The UTF-8 form of `code` at `out`; its length.
    static std::size_t write_utf8(std::uint32_t code, char* out) {
        if (code < 0x80) {
            out[0] = static_cast<char>(code);
            return 1;
        }
        if (code < 0x800) {
            out[0] = static_cast<char>(0xC0 | (code >> 6));
            out[1] = static_cast<char>(0x80 | (code & 0x3F));
            return 2;
        }
        if (code < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (code >> 12));
            out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (code & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | (code >> 18));
        out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (code & 0x3F));
        return 4;
    }

    char* text_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<PlainPageFields> read_plain_page_fields_in_place(std::span<char> text) {
    PlainReader reader(text);
    PlainPageFields fields;
    bool seen_version = false, seen_html = false, seen_sig = false;
    if (!reader.take('{')) return std::nullopt;
    for (int member = 0; member < 3; ++member) {
        if (member > 0 && !reader.take(',')) return std::nullopt;
        std::string_view key;
        if (!reader.key(key) || !reader.take(':')) return std::nullopt;
        bool ok;
        if (key == "version" && !seen_version) {
            ok = seen_version = reader.unsigned_number(fields.version);
        } else if (key == "html" && !seen_html) {
            ok = seen_html = reader.string(fields.html);
        } else if (key == "sig" && !seen_sig) {
            ok = seen_sig = reader.string(fields.sig);
        } else {
            return std::nullopt;  // another member, or one twice
        }
        if (!ok) return std::nullopt;
    }
    if (!reader.take('}')) return std::nullopt;
    reader.skip_white_space();
    if (!reader.at_end()) return std::nullopt;
    return fields;
}

std::optional<PageDocumentFields> read_plain_page_fields(std::string_view text) {
    std::string copy(text);
    const auto fields = read_plain_page_fields_in_place(copy);
    if (!fields) return std::nullopt;
    return PageDocumentFields{fields->version, std::string(fields->html), std::string(fields->sig)};
}

std::optional<PageDocumentFields> read_page_fields(std::string_view text) {
    if (auto plain = read_plain_page_fields(text)) return plain;
    return read_json_page_fields(text);
}

}  // namespace malvora
