#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace malvora {

/// The three members a page document is made of, as its JSON text gives them.
struct PageDocumentFields {
    std::uint64_t version = 0;
    std::string html;
    std::string sig;

    bool operator==(const PageDocumentFields&) const = default;
};

/// The members of a page document read by the strict JSON reader (`parse_json`): the text must
/// be one JSON object whose "version" is an unsigned integer literal that fits in 64 bits and
/// whose "html" and "sig" are strings; other members may stand beside them.
std::optional<PageDocumentFields> read_json_page_fields(std::string_view text);

/// The same members read in one pass from a document in its plain form: an object of exactly
/// "version", "html" and "sig", each once, in any order, keys without escapes, the version as
/// digits, JSON white space anywhere between tokens. Nothing for any other text, valid JSON of
/// another shape included. Whatever it gives is what `read_json_page_fields` gives for the same
/// text; the maker's documents are in this form, and reading 500 KB this way costs a fraction
/// of the general reader's time.
std::optional<PageDocumentFields> read_plain_page_fields(std::string_view text);

/// Where `read_plain_page_fields_in_place` found a document's members: views into the text it
/// was given.
struct PlainPageFields {
    std::uint64_t version = 0;
    std::string_view html;
    std::string_view sig;
};

/// `read_plain_page_fields` over a text it may change: each string member is unescaped where
/// it stands and its UTF-8 checked in the same pass, so the html is never copied. Whatever it
/// gives, the bytes of `text` outside the members' views are free for the caller to use; when
/// it gives nothing, `text` may have been changed.
std::optional<PlainPageFields> read_plain_page_fields_in_place(std::span<char> text);

/// `read_plain_page_fields`, else `read_json_page_fields`.
std::optional<PageDocumentFields> read_page_fields(std::string_view text);

}  // namespace malvora
