#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Small text helpers: hexadecimal, UTF-8.
namespace malvora {

/// Lowercase hexadecimal of the bytes, two digits per byte in byte order.
std::string to_hex(const void* bytes, std::size_t size);

/// Decodes exactly `out.size() * 2` hexadecimal digits (either case) into `out`, high digit
/// first. False, with `out` unspecified, for any other length or a character that is not a
/// hexadecimal digit.
bool from_hex(std::string_view text, std::span<std::uint8_t> out);

/// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// Length of the well-formed UTF-8 sequence that starts at `text[i]` (1 for ASCII), or 0 when
/// none starts there; `i` must be below `text.size()`.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

/// `bytes` decoded as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

/// ASCII letters folded to lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);

/// Whether `text` equals `lower` with ASCII letters compared without case; `lower` is given in
/// lower case. Header names are matched this way without making a copy.
bool equals_ascii_lower(std::string_view text, std::string_view lower);

/// Byte length of the Unicode white-space character (White_Space property: U+0009..000D,
/// U+0020, U+0085, U+00A0, U+1680, U+2000..200A, U+2028, U+2029, U+202F, U+205F, U+3000) that
/// starts at `text[i]` in UTF-8, or 0 when none starts there (or `i` is past the end).
std::size_t unicode_white_space_at(std::string_view text, std::size_t i);

/// `text` without its leading and trailing Unicode white space.
std::string_view trim_unicode_white_space(std::string_view text);

/// Reads an unsigned decimal: an optional single '+', then one or more ASCII digits and
/// nothing else, with no overflow of the result type. Returns false when it does not read.
bool parse_unsigned_decimal(std::string_view text, std::uint64_t& out);

}  // namespace malvora
