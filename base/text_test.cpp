#include "base/text.h"

#include <gtest/gtest.h>

namespace malvora {
namespace {

TEST(Utf8Lossy, ReplacesEachBrokenSequenceOnce) {
    struct Case {
        std::string in, out;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xC3", "a" + fffd},                       // truncated at the end
        {"\xE2\x82z", fffd + "z"},                   // two bytes of a three-byte sequence
        {"\xFF\xFE", fffd + fffd},
        {"\xC0\xAF", fffd + fffd},                   // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},        // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // four bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

TEST(ParseUnsignedDecimal, ReadsOnlyPlainDigits) {
    struct Case {
        std::string text;
        bool ok;
        std::uint64_t value;
    };
    const Case cases[] = {
        {"12", true, 12},       {"+12", true, 12},   {"0", true, 0},
        {"18446744073709551615", true, UINT64_MAX}, {"18446744073709551616", false, 0},
        {"", false, 0},         {"+", false, 0},     {"-1", false, 0},
        {"12a", false, 0},      {" 1", false, 0},    {"1 2", false, 0},
        {"++1", false, 0},
    };
    for (const auto& c : cases) {
        std::uint64_t value = 99;
        EXPECT_EQ(parse_unsigned_decimal(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(Hex, LowercaseInByteOrder) {
    const unsigned char bytes[] = {0x00, 0xab, 0x0f, 0xff};
    EXPECT_EQ(to_hex(bytes, sizeof bytes), "00ab0fff");
}

}  // namespace
}  // namespace malvora
