#include "updates/page_document_reader.h"

#include <array>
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

// A cursor over the document; every reader gives up (false) on anything outside the plain form.
class PlainReader {
public:
    explicit PlainReader(std::string_view text) : text_(text) {}

    bool at_end() const { return at_ == text_.size(); }

    void skip_white_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool take(char c) {
        skip_white_space();
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    // A key: a quoted run of printable ASCII without escapes.
    bool key(std::string_view& out) {
        if (!take('"')) return false;
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c < 0x20 || c >= 0x7f || c == '\\') return false;
            ++at_;
        }
        if (at_ == text_.size()) return false;
        out = text_.substr(start, at_ - start);
        ++at_;
        return true;
    }

    // Digits without a leading zero (a lone "0" aside) that fit in 64 bits, ended by what may
    // follow a value; a sign, fraction or exponent is not the plain form.
    bool unsigned_number(std::uint64_t& out) {
        skip_white_space();
        const std::size_t start = at_;
        std::uint64_t value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
            value = value * 10 + digit;
            ++at_;
        }
        const std::size_t length = at_ - start;
        if (length == 0 || (length > 1 && text_[start] == '0')) return false;
        if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ' ' && text_[at_] != '\t' &&
            text_[at_] != '\n' && text_[at_] != '\r')
            return false;
        out = value;
        return true;
    }

    // A JSON string, unescaped; raw control bytes, an unknown escape, a lone surrogate or
    // bytes that are not UTF-8 are left to the general reader.
    bool string(std::string& out) {
        if (!take('"')) return false;
        // The html is nearly all of the document: room for the rest of it saves the regrowth.
        out.reserve(text_.size() - at_);
        std::size_t run = at_;
        for (;;) {
            while (at_ < text_.size() && !ends_run(text_[at_])) ++at_;
            if (at_ == text_.size() || static_cast<unsigned char>(text_[at_]) < 0x20) return false;
            out.append(text_, run, at_ - run);
            if (text_[at_++] == '"') break;
            if (!escape(out)) return false;
            run = at_;
        }
        // An escape always writes a whole character, so the result is UTF-8 exactly when the
        // raw bytes between the escapes are.
        return is_valid_utf8(out);
    }

private:
    // Where a run of plain string bytes stops: the closing quote, an escape or a control byte.
    static bool ends_run(char c) {
        static constexpr std::array<bool, 256> kEnds = [] {
            std::array<bool, 256> ends{};
            for (int b = 0; b < 0x20; ++b) ends[b] = true;
            ends['"'] = ends['\\'] = true;
            return ends;
        }();
        return kEnds[static_cast<unsigned char>(c)];
    }

    // The escape whose backslash was just passed.
    bool escape(std::string& out) {
        if (at_ == text_.size()) return false;
        const char c = text_[at_++];
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        std::uint32_t code = 0;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (at_ + 2 > text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u') return false;
            at_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(code, out);
        return true;
    }

    bool hex4(std::uint32_t& out) {
        if (at_ + 4 > text_.size()) return false;
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text_[at_++];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return false;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        out = value;
        return true;
    }

    static void append_utf8(std::uint32_t code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<PageDocumentFields> read_plain_page_fields(std::string_view text) {
    PlainReader reader(text);
    PageDocumentFields fields;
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

std::optional<PageDocumentFields> read_page_fields(std::string_view text) {
    if (auto plain = read_plain_page_fields(text)) return plain;
    return read_json_page_fields(text);
}

}  // namespace malvora
