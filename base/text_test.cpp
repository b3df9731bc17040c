/*
 * Runs the text helpers on literal inputs, mostly tables of edge cases, and compares the results
 * with values written out by hand. The tests share no state and can run in any order. Where two
 * helpers must agree on what is well formed, one table drives both. Refused inputs are as much a
 * part of the contract as accepted ones, so a new rule needs rows of both kinds.
 */
#include "base/text.h"

#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace malvora {
namespace {

TEST(Utf8Lossy, ReplacesEachBrokenSequenceOnce) {
    struct Case {
        std::string in, out;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // One U+FFFD stands for the longest prefix that could still have begun a valid sequence. E2 82
    // is such a prefix and gives one, while ED allows no second byte above 9F, so ED A0 80 breaks
    // at every byte and gives three.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xC3", "a" + fffd},                       // truncated at the end
        {"\xE2\x82z", fffd + "z"},                   // two bytes of a three-byte sequence
        {"\xFF\xFE", fffd + fffd},
        {"\xC0\xAF", fffd + fffd},                   // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},        // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // four bytes
        {"\xF0\x9F\x98z", fffd + "z"},               // three bytes of a four-byte sequence
        {"\xE0\x80\x80", fffd + fffd + fffd},        // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd},  // overlong four-byte form
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out);
        // Lossy decoding leaves a text unchanged exactly when it is valid, so validity needs no
        // column of its own.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
        // The same sequence after and before runs of ASCII of every length around a word.
        for (std::size_t run = 0; run <= 17; ++run) {
            // Moves the sequence across the validator's eight-byte steps: with run 7, a two-byte
            // character occupies bytes 7 and 8 and straddles the first word. With run 17 nothing
            // follows it, so it is checked at the very end of the text.
            const std::string padded = std::string(run, 'a') + c.in + std::string(17 - run, 'b');
            EXPECT_EQ(is_valid_utf8(padded), c.in == c.out) << run;
        }
    }
}

TEST(ParseUnsignedDecimal, ReadsOnlyPlainDigits) {
    struct Case {
        std::string text;
        bool ok;
        std::uint64_t value;
    };
    // The two 20-digit rows sit on either side of the overflow check: after 1844674407370955161 a
    // final 5 still fits, a 6 does not.
    const Case cases[] = {
        {"12", true, 12},       {"+12", true, 12},   {"0", true, 0},
        {"18446744073709551615", true, UINT64_MAX}, {"18446744073709551616", false, 0},
        {"", false, 0},         {"+", false, 0},     {"-1", false, 0},
        {"12a", false, 0},      {" 1", false, 0},    {"1 2", false, 0},
        {"++1", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 99, so a success that failed to store its result would show.
        std::uint64_t value = 99;
        EXPECT_EQ(parse_unsigned_decimal(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(EqualsAsciiLower, FoldsOnlyAsciiLettersOfTheText) {
    EXPECT_TRUE(equals_ascii_lower("Content-LENGTH", "content-length"));
    EXPECT_TRUE(equals_ascii_lower("", ""));
    EXPECT_FALSE(equals_ascii_lower("host", "hos"));
    EXPECT_FALSE(equals_ascii_lower("hos", "host"));
    // '[' and '{' are 0x20 apart, just like the two cases of a letter, so folding without a range
    // check would match them.
    EXPECT_FALSE(equals_ascii_lower("[ost", "{ost"));  // '[' is not an upper-case '{'
    EXPECT_FALSE(equals_ascii_lower("\xC3\x89", "\xC3\xA9"));  // no folding outside ASCII
}

TEST(Hex, LowercaseInByteOrder) {
    const unsigned char bytes[] = {0x00, 0xab, 0x0f, 0xff};
    EXPECT_EQ(to_hex(bytes, sizeof bytes), "00ab0fff");
}

TEST(Hex, FromHexTakesExactlyThePairs) {
    std::array<std::uint8_t, 32> out;
    EXPECT_TRUE(from_hex(std::string(64, 'A'), out));
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_TRUE(from_hex("00112233445566778899aabbccddeeffAABBCCDDEEFF00112233445566778899", out));
    EXPECT_EQ(out[15], 0xFF);
    EXPECT_FALSE(from_hex(std::string(63, '0'), out));
    EXPECT_FALSE(from_hex(std::string(65, '0'), out));
    // These last three have the right length, so only the digit check can refuse them, after 31
    // bytes have already been written.
    EXPECT_FALSE(from_hex(std::string(62, '0') + "0g", out));
    EXPECT_FALSE(from_hex(std::string(62, '0') + " 0", out));
    EXPECT_FALSE(from_hex(std::string(62, '0') + "+1", out));
}

TEST(Text, TrimRemovesEveryUnicodeWhiteSpaceCharacterAtBothEnds) {
    // All 25 characters with the White_Space property, in UTF-8.
    const char* const white[] = {"\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
                                 "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
                                 "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
                                 "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                 "\xE3\x80\x80"};
    for (const char* w : white) {
        // The doubled lead needs repeated trimming, and the inner character must survive.
        const std::string padded = std::string(w) + w + "a " + w + "b" + w;
        EXPECT_EQ(trim_unicode_white_space(padded), std::string("a ") + w + "b") << padded;
    }
    // Look-alikes that are not white space stay: zero-width space, byte-order mark, U+2060.
    for (const char* kept : {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE2\x81\xA0", "\xC2\x84", "\xE2\x80\x8C"})
        EXPECT_EQ(trim_unicode_white_space(std::string(kept) + "a" + kept), std::string(kept) + "a" + kept);
    EXPECT_EQ(trim_unicode_white_space(" \xC2\xA0 "), "");
    EXPECT_EQ(trim_unicode_white_space(""), "");
}

}  // namespace
}  // namespace malvora
