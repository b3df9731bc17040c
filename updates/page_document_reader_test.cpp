/*
 * Runs the same document text through the one-pass reader and the general JSON reader and compares
 * what comes back. The one-pass reader may decline a text but may not differ from the general one,
 * since `read_page_fields` takes its answer whenever it has one. The first test covers whole
 * documents and their malformed variants, the second moves a single awkward byte sequence through
 * the eight-byte steps of the string scan, and the last compares with text spelled out by hand.
 * Signatures are not verified here: both readers hand back "sig" as a plain string.
 */
#include "updates/page_document_reader.h"

#include <gtest/gtest.h>

#include "tests/test_channel.h"

namespace malvora {
namespace {

using test_support::document_from_parts;
using test_support::json_string;
using test_support::TestChannelKey;

// Each text read both ways. The one-pass reader must either give up or agree with the general
// JSON reader exactly; the maker's form must not make it give up.
TEST(PageDocumentReader, PlainReaderAgreesWithTheJsonReaderOrLeavesTheTextToIt) {
    const TestChannelKey key;
    const std::string sig(128, 'a');
    // `version` and `html` go in as raw JSON text, quotes included, so a row can hold a wrong type
    // or a broken escape.
    const auto doc = [&](std::string_view version, std::string_view html) {
        return document_from_parts(version, html, sig);
    };
    // A row with `plain` true must have `valid` true as well; false with true marks valid JSON
    // that only the general reader takes. Version 0 passes because the minimum revision is checked
    // after reading. The two largest versions straddle the overflow check: before the last digit
    // the value is 1844674407370955161, and the limit (max - digit) / 10 is that same number for
    // digit 5 but one less for digit 6, so 2^64 is refused.
    const struct {
        const char* name;
        std::string text;
        bool plain;  // the one-pass reader gives the members
        bool valid;  // the JSON reader gives them
    } cases[] = {
        {"the maker's document", key.document(501, "<p>/*NATIVE*/null</p>"), true, true},
        {"escapes", doc("501", R"("\"\\\/\b\f\n\r\t \u00f1\u00F1 \ud83d\ude00 \u0000 x")"), true, true},
        {"raw UTF-8 and DEL", doc("501", "\"\xC3\xB1 \xF0\x9F\x98\x80 \x7F\""), true, true},
        {"white space between every token",
         " \t\r\n{ \"version\" :\n501 , \"html\"\t:\"x\" ,\r\"sig\" : \"" + sig + "\" }\n ", true, true},
        {"members in another order", "{\"sig\":\"" + sig + "\",\"html\":\"x\",\"version\":7}", true, true},
        {"largest version", doc("18446744073709551615", "\"x\""), true, true},
        {"version 0", doc("0", "\"x\""), true, true},
        {"version 2^64", doc("18446744073709551616", "\"x\""), false, false},
        {"version with a leading zero", doc("0501", "\"x\""), false, false},
        {"version negative", doc("-501", "\"x\""), false, false},
        {"version 501.0", doc("501.0", "\"x\""), false, false},
        {"version 5e2", doc("5e2", "\"x\""), false, false},
        {"version a string", doc("\"501\"", "\"x\""), false, false},
        {"html not a string", doc("501", "[\"x\"]"), false, false},
        {"another member", "{\"a\":1,\"version\":501,\"html\":\"x\",\"sig\":\"" + sig + "\"}", false, true},
        {"html twice, the last one counts",
         "{\"version\":501,\"html\":\"first\",\"html\":\"x\",\"sig\":\"" + sig + "\"}", false, true},
        {"a key written with an escape", "{\"ver\\u0073ion\":501,\"html\":\"x\",\"sig\":\"" + sig + "\"}", false, true},
        {"sig missing", "{\"version\":501,\"html\":\"x\"}", false, false},
        {"raw line feed in the html", doc("501", "\"a\nb\""), false, false},
        {"raw NUL in the html", doc("501", std::string("\"a\0b\"", 5)), false, false},
        {"lone high surrogate", doc("501", R"("\ud800 x")"), false, false},
        {"high surrogate, then no low one", doc("501", R"("\ud800\u0041")"), false, false},
        {"lone low surrogate", doc("501", R"("\udc00")"), false, false},
        {"unknown escape", doc("501", R"("\x41")"), false, false},
        {"short \\u escape", doc("501", R"("\u12")"), false, false},
        {"invalid UTF-8", doc("501", "\"\xC3(\""), false, false},
        {"surrogate in raw UTF-8", doc("501", "\"\xED\xA0\x80\""), false, false},
        {"overlong raw UTF-8", doc("501", "\"\xC0\xAF\""), false, false},
        {"truncated in the html", key.document(501, "<p>/*NATIVE*/null</p>").substr(0, 30), false, false},
        {"trailing comma", key.document(501, "x") + ",", false, false},
        {"a second object", key.document(501, "x") + "{}", false, false},
        {"byte-order mark", "\xEF\xBB\xBF" + key.document(501, "x"), false, false},
        {"empty", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plain = read_plain_page_fields(c.text);
        const auto general = read_json_page_fields(c.text);
        // Checked by itself because a needless refusal would not show in the result of
        // `read_page_fields`, which would fall back and still be right, only slower.
        EXPECT_EQ(plain.has_value(), c.plain);
        EXPECT_EQ(general.has_value(), c.valid);
        if (plain && general) {
            EXPECT_EQ(*plain, *general);
        }
        // Two empty results compare equal, so this also covers the refused rows.
        EXPECT_EQ(read_page_fields(c.text), general);
    }
}

// The one-pass reader takes plain bytes eight at a time: a byte that ends a run or needs a
// closer look is put at every place of two words, and each text read both ways must agree.
TEST(PageDocumentReader, EveryPlaceInAWordIsLookedAt) {
    // The early quote fails only after the string has ended: a 'b' then stands where a comma or
    // closing brace must follow.
    const struct {
        const char* name;
        std::string bytes;  // as written inside the JSON string
        bool valid;
    } kinds[] = {
        {"escaped quote", "\\\"", true},
        {"escaped backslash", "\\\\", true},
        {"escaped line feed", "\\n", true},
        {"\\u escape", "\\u00f1", true},
        {"two-byte UTF-8", "\xC3\xB1", true},
        {"four-byte UTF-8", "\xF0\x9F\x98\x80", true},
        {"DEL", "\x7F", true},
        {"raw control byte", "\x01", false},
        {"quote that ends the string early", "\"", false},
        {"raw tab", "\t", false},
        {"byte that is no UTF-8", "\xFF", false},
        {"lone continuation byte", "\x80", false},
    };
    const std::string sig(128, 'a');
    for (const auto& kind : kinds) {
        // The scan starts just behind the opening quote, so places 0 to 7 fall in the first word,
        // 8 to 15 in the second and 16 at the start of a third. At place 9 one word is moved
        // whole, then the mark in the next gives a run of one plain byte.
        for (std::size_t place = 0; place < 17; ++place) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(place));
            std::string html = "\"";
            html.append(place, 'a');
            html += kind.bytes;
            html.append(20, 'b');
            html += '"';
            const std::string text = document_from_parts("501", html, sig);
            const auto plain = read_plain_page_fields(text);
            const auto general = read_json_page_fields(text);
            // Both checks stop the test on failure, so `*general` below is read only when it holds
            // a value.
            ASSERT_EQ(general.has_value(), kind.valid);
            ASSERT_EQ(plain.has_value(), kind.valid);
            if (plain) {
                EXPECT_EQ(*plain, *general);
            }
        }
    }
}

// Agreement alone would not notice both readers making the same mistake, so the expected bytes are
// given here.
TEST(PageDocumentReader, UnescapesTheHtmlAsTheMakerWroteIt) {
    const std::string html = "<a title=\"\xC3\xB1\">\\</a>\n\t/*NATIVE*/null\xF0\x9F\x98\x80";
    const auto fields = read_plain_page_fields(document_from_parts("502", json_string(html), "ab"));
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->version, 502u);
    EXPECT_EQ(fields->html, html);
    EXPECT_EQ(fields->sig, "ab");
    // The pair d83d de00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes;
    // 00f1 takes two.
    const auto escaped = read_plain_page_fields(document_from_parts("502", R"("\u00f1\ud83d\ude00")", "ab"));
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->html, "\xC3\xB1\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace malvora
