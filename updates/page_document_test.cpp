/*
 * Checks how a signed page document is parsed, verified and loaded: a JSON object whose sig is an
 * Ed25519 signature over the version digits, a line feed and the html. The tests make a key, build
 * documents with it and change one thing at a time, first in memory through parse_page_document,
 * then through a file with a size limit, then through a profile directory. At the profile level a
 * refused or missing document gives the built-in page at revision 500 instead of an error. The
 * libsodium test calls the library directly, so that a change in its verification rules shows up
 * apart from the parser.
 */
#include "updates/page_document.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <atomic>
#include <thread>

#include "base/text.h"
#include "home_page/builtin_page.h"
#include "platform/files.h"
#include "tests/e2e.h"
#include "tests/test_channel.h"

namespace malvora {
namespace {

using test_support::TestChannelKey;
using test_support::document_from_parts;
using test_support::json_string;
using test_support::page_of_size;

constexpr std::string_view kPage = "<p>Hola</p><script>const native=/*NATIVE*/null;</script>";

// The group order L of Ed25519, little-endian.
constexpr std::uint8_t kGroupOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0x10};

// The signature with L added to its S: the same point equation, but S is no longer below L.
std::string with_s_plus_order(const std::string& sig_hex) {
    // A signature is 64 bytes, R in the first 32 and S in the last 32, both little-endian. Only
    // the S half is changed here.
    PageSignature sig;
    EXPECT_TRUE(from_hex(sig_hex, sig));
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        // Byte-wise addition from the lowest byte up. With 0xff in the first byte of S, 0xff +
        // 0xed = 0x1ec: the byte becomes 0xec and 1 is carried into the next.
        const unsigned sum = sig[32 + i] + kGroupOrder[i] + carry;
        sig[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    // A valid S is below L, and L is a little over 2^252, so S + L stays below 2^254 and fits in
    // 32 bytes. A carry left over would mean the result is no longer S + L.
    EXPECT_EQ(carry, 0u);
    return to_hex(sig.data(), sig.size());
}

// Changes the lowest bit of one hex digit, so '6' becomes '7' and 'a' becomes 'b'; the text stays
// well-formed hex and only the signature's value differs. The digit at that index must be lower
// case, since find looks it up in the lower-case table. Index 70 of a signature falls in byte 35,
// which belongs to S.
std::string flip_bit(std::string hex, std::size_t at) {
    const std::string digits = "0123456789abcdef";
    hex[at] = digits[(digits.find(hex[at]) ^ 1)];
    return hex;
}

// The html is signed as raw bytes, with quotes, backslashes and line feeds not escaped, so the
// signature does not depend on how a JSON writer spells them. An empty html still leaves the line
// feed after the digits.
TEST(PageDocument, SignedMessageIsDigitsLineFeedThenHtml) {
    EXPECT_EQ(page_signed_message(501, "a\"\\\n\xC3\xA9"), "501\na\"\\\n\xC3\xA9");
    EXPECT_EQ(page_signed_message(18446744073709551615u, ""), "18446744073709551615\n");
}

TEST(PageDocument, AcceptsOnlyStrictlyFormedSignedDocuments) {
    const TestChannelKey key;
    const std::string html(kPage);
    // Signature for version 501 and the plain page. Cases that reuse it with another version or
    // html are refused because the signed message no longer matches.
    const std::string sig501 = key.sign_page_hex(501, html);
    // Text with quote, backslash, line feed and non-ASCII, whose JSON form differs from it.
    const std::string tricky = "<p title=\"x\">a\\b\n\xC3\xB1</p>/*NATIVE*/null";
    // These are the UTF-8 bytes of U+FFFD. The surrogate cases are signed over this text, so a
    // reader that quietly replaced the bad escape would find a matching signature and accept them.
    const std::string replacement = "/*NATIVE*/null \xEF\xBF\xBD";  // what a lax reader makes of \ud800
    // Where a case is about form, the signature is made to fit the odd form where it can: 1e3 is
    // signed as 1000, and 2^64 and -501 over their own digits, so a refusal can't be put down to a
    // wrong signature. Versions 499 and 500 mark the lower bound, which is inclusive, and
    // 18446744073709551615 the upper. "signed over escaped html" strips the outer quotes from the
    // JSON string and signs what is left, which must not pass for the decoded html.
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"valid", key.document(501, html), true},
        {"largest version", key.document(18446744073709551615u, html), true},
        {"version 500", key.document(500, html), true},
        {"tricky html", key.document(502, tricky), true},
        {"other members ignored",
         "{\"extra\":[1,{}],\"version\":501,\"html\":" + json_string(html) + ",\"sig\":\"" + sig501 + "\"}", true},
        {"version 501.0", document_from_parts("501.0", json_string(html), sig501), false},
        {"version string", document_from_parts("\"501\"", json_string(html), sig501), false},
        {"version 1e3", document_from_parts("1e3", json_string(html), key.sign_page_hex(1000, html)), false},
        {"version 2^64",
         document_from_parts("18446744073709551616", json_string(html), key.sign_hex("18446744073709551616\n" + html)),
         false},
        {"version 499", key.document(499, html), false},
        {"version 0", key.document(0, html), false},
        {"version negative", document_from_parts("-501", json_string(html), key.sign_hex("-501\n" + html)), false},
        {"sig 127", document_from_parts("501", json_string(html), sig501.substr(0, 127)), false},
        {"sig 129", document_from_parts("501", json_string(html), sig501 + "0"), false},
        {"sig non-hex pair", document_from_parts("501", json_string(html), sig501.substr(0, 126) + "g0"), false},
        {"sig with non-ASCII", document_from_parts("501", json_string(html), sig501.substr(0, 126) + "\xC3\xA9"),
         false},
        {"sig flipped bit", document_from_parts("501", json_string(html), flip_bit(sig501, 70)), false},
        {"html changed", document_from_parts("501", json_string(html + " "), sig501), false},
        {"version changed", document_from_parts("502", json_string(html), sig501), false},
        {"signed over escaped html",
         document_from_parts("502", json_string(tricky), key.sign_page_hex(502, json_string(tricky).substr(
                                                                                    1, json_string(tricky).size() - 2))),
         false},
        {"S plus group order", document_from_parts("501", json_string(html), with_s_plus_order(sig501)), false},
        {"no placeholder", key.document(501, "<p>Hola</p>/*NATIVE*/nul"), false},
        {"invalid UTF-8 html", key.document(501, html + "\xC3("), false},
        {"lone surrogate escape",
         document_from_parts("501", "\"/*NATIVE*/null \\ud800\"", key.sign_page_hex(501, replacement)), false},
        {"lone low surrogate escape",
         document_from_parts("501", "\"/*NATIVE*/null \\udc00\"", key.sign_page_hex(501, replacement)), false},
        {"html not a string", document_from_parts("501", "[1]", sig501), false},
        {"sig not a string", "{\"version\":501,\"html\":" + json_string(html) + ",\"sig\":7}", false},
        {"sig missing", "{\"version\":501,\"html\":" + json_string(html) + "}", false},
        {"html missing", "{\"version\":501,\"sig\":\"" + sig501 + "\"}", false},
        {"not JSON", key.document(501, html) + ",", false},
        {"array", std::string("[").append(key.document(501, html)).append("]"), false},
        {"empty", "", false},
        {"byte-order mark", std::string("\xEF\xBB\xBF").append(key.document(501, html)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = parse_page_document(c.text, key.public_key());
        EXPECT_EQ(document.has_value(), c.accepted);
    }
    // The table checks acceptance alone. Here the parsed values are compared too: the html must
    // come back decoded, byte for byte what was signed.
    auto tricky_document = parse_page_document(key.document(502, tricky), key.public_key());
    ASSERT_TRUE(tricky_document);
    EXPECT_EQ(tricky_document->version, 502u);
    EXPECT_EQ(tricky_document->html, tricky);
}

TEST(PageDocument, UpperCaseSignatureDigitsVerify) {
    const TestChannelKey key;
    std::string sig = key.sign_page_hex(501, kPage);
    // The cast to unsigned char comes first because std::toupper is undefined for negative values
    // other than EOF. The digits 0 to 9 pass through unchanged, and the hex still stands for the
    // same 64 bytes.
    for (char& c : sig) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(parse_page_document(document_from_parts("501", json_string(kPage), sig), key.public_key()));
}

TEST(PageDocument, AnotherKeysSignatureIsRejected) {
    const TestChannelKey key;
    const TestChannelKey other;
    // The document is complete and correctly signed, so the key it is checked against is the one
    // thing that can make it fail.
    EXPECT_FALSE(parse_page_document(other.document(501, kPage), key.public_key()));
}

// What the strict form adds over the bare equation [S]B = R + [k]A: with the neutral point
// as key and as R, S = 0 satisfies the equation for every message, and a point of order 8
// as R lets one signature stand for several.
TEST(PageDocument, LibsodiumRefusesSmallOrderPointsAndNonCanonicalS) {
    // These macros number the library's interface, not its release: 1.0.18 carries 10.3. The minor
    // number therefore counts only when the major is exactly 10. An older library stops the build
    // instead of failing at run time.
    static_assert(SODIUM_LIBRARY_VERSION_MAJOR > 10 ||
                      (SODIUM_LIBRARY_VERSION_MAJOR == 10 && SODIUM_LIBRARY_VERSION_MINOR >= 3),
                  "libsodium 1.0.18 or later verifies Ed25519 in the strict form");
    const std::string message = page_signed_message(501, kPage);
    // Points into message, which must stay alive and unchanged for all the verify calls below.
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    const char* small_order_points[] = {
        "0100000000000000000000000000000000000000000000000000000000000000",  // neutral
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // order 2
        "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
        "0000000000000000000000000000000000000000000000000000000000000080",  // order 4
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",  // order 8
    };
    const TestChannelKey key;
    PageSignature valid;
    ASSERT_TRUE(from_hex(key.sign_hex(message), valid));
    // The baseline: libsodium returns 0 for a valid signature. Without this, the refusals below
    // could all pass because of a wrong message or key.
    ASSERT_EQ(crypto_sign_verify_detached(valid.data(), bytes, message.size(), key.public_key().data()), 0);

    for (const char* point_hex : small_order_points) {
        SCOPED_TRACE(point_hex);
        PagePublicKey point;
        ASSERT_TRUE(from_hex(std::string_view(point_hex), point));
        // R of small order, with the S of a valid signature and with S = 0.
        PageSignature forged = valid;
        // Replaces R and keeps the valid S; the fill further down then clears S, so the second
        // check has the same R with S = 0.
        std::copy(point.begin(), point.end(), forged.begin());
        EXPECT_NE(crypto_sign_verify_detached(forged.data(), bytes, message.size(), key.public_key().data()), 0);
        std::fill(forged.begin() + 32, forged.end(), 0);
        EXPECT_NE(crypto_sign_verify_detached(forged.data(), bytes, message.size(), key.public_key().data()), 0);
        // A small-order key, with R the neutral point and S = 0.
        PageSignature neutral{};
        // Together with the zeros from the initialiser this gives R equal to the first row of the
        // table, and S = 0.
        neutral[0] = 1;
        // The point now takes the place of the public key. For the neutral row the bare equation
        // holds whatever the message, neutral = neutral + [k]neutral, so the refusal has to come
        // from the strict rules.
        EXPECT_NE(crypto_sign_verify_detached(neutral.data(), bytes, message.size(), point.data()), 0);
        // The same signature and key through the parser, with a well-formed document around them,
        // to show that it passes on libsodium's refusal.
        EXPECT_FALSE(parse_page_document(document_from_parts("501", json_string(kPage), to_hex(neutral.data(), 64)),
                                         point));
    }
    // S + L: the same equation holds, S is not reduced.
    PageSignature non_canonical;
    // [L]B is the neutral point, so [S + L]B equals [S]B and only the range check on S tells the
    // two signatures apart.
    ASSERT_TRUE(from_hex(with_s_plus_order(to_hex(valid.data(), valid.size())), non_canonical));
    EXPECT_NE(crypto_sign_verify_detached(non_canonical.data(), bytes, message.size(), key.public_key().data()), 0);
}

TEST(PageDocument, FileOfAtMostTheLimitIsRead) {
    const TestChannelKey key;
    test_support::TempDir dir;
    const std::string path = dir.file("portada.json");
    EXPECT_FALSE(load_page_document(path, key.public_key()));  // missing

    // A document of exactly 500,000 bytes, then one byte more (white space after the object).
    const std::string sample = key.document(501, page_of_size(100));
    // The bytes around the page text: the JSON members, the version and the signature. If the
    // sample were 300 bytes, this would be 200 and the page below would get 499,800. It holds as
    // long as a page byte takes one byte in JSON and the version keeps its three digits; the size
    // assertion confirms the result.
    const std::size_t fixed = sample.size() - 100;
    const std::string at_limit = key.document(501, page_of_size(kMaxPageDocumentBytes - fixed));
    ASSERT_EQ(at_limit.size(), kMaxPageDocumentBytes);
    ASSERT_TRUE(platform::write_file(path, at_limit));
    auto loaded = load_page_document(path, key.public_key());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->html, page_of_size(kMaxPageDocumentBytes - fixed));
    // JSON allows white space after the object and the signature does not cover it, so the size is
    // the one reason left to refuse this file.
    ASSERT_TRUE(platform::write_file(path, at_limit + " "));
    EXPECT_FALSE(load_page_document(path, key.public_key()));
    ASSERT_TRUE(platform::write_file(path, key.document(501, page_of_size(600000))));
    EXPECT_FALSE(load_page_document(path, key.public_key()));
}

TEST(PageDocument, CurrentPageIsTheStoredDocumentWhileItVerifies) {
    const TestChannelKey key;
    test_support::TempDir profile;
    const Profile names(profile.path());
    const std::string stored = profile.file("portada.json");

    // No document has been stored yet, so this is the fallback of a fresh profile.
    CurrentPage page = load_current_page(names, key.public_key());
    EXPECT_EQ(page.revision, 500u);
    EXPECT_EQ(page.html(), builtin_page());

    const std::string html = page_of_size(2000);
    ASSERT_TRUE(platform::write_file(stored, key.document(731, html)));
    page = load_current_page(names, key.public_key());
    EXPECT_EQ(page.revision, 731u);
    EXPECT_EQ(page.html(), html);

    // Damaged in place, grown past the limit, or signed by another key: ignored, kept on disk.
    const std::string damaged[] = {
        document_from_parts("731", json_string(html + "!"), key.sign_page_hex(731, html)),
        key.document(731, page_of_size(kMaxPageDocumentBytes)),
        TestChannelKey().document(731, html),
    };
    // A good document was loaded just before, so these passes also show that a refused file leads
    // back to the built-in page and not to the page served last. In the second text the html alone
    // already has the limit's size, so the document around it exceeds it.
    for (const std::string& text : damaged) {
        ASSERT_TRUE(platform::write_file(stored, text));
        page = load_current_page(names, key.public_key());
        EXPECT_EQ(page.revision, 500u);
        EXPECT_EQ(page.html(), builtin_page());
        EXPECT_TRUE(platform::file_exists(stored));
    }
}

// One set of buffers, as the home server thread keeps it, reads document after document: each
// load gives that document's own page, whatever the one before it left in the buffers.
TEST(PageDocument, KeptBuffersGiveEachDocumentItsOwnPage) {
    const TestChannelKey key;
    test_support::TempDir profile;
    const Profile names(profile.path());
    const std::string stored = profile.file("portada.json");
    // The large page goes first and the short ones after it, so bytes left over in the buffers
    // would show up in the later results. The refused document is signed over this same page,
    // which an earlier load has already read, and the large page then returns to show that a
    // refusal leaves the buffers usable.
    const std::string big = page_of_size(400000, 'b');
    const std::string escaped = "<a title=\"\xC3\xB1\">\\</a>\n\t" + std::string(kPage) + "\xF0\x9F\x98\x80";
    const std::uint64_t largest = 18446744073709551615u;
    const struct {
        const char* name;
        std::string document;
        std::uint64_t revision;  // 500: the built-in page
        std::string html;
    } loads[] = {
        {"a large page", key.document(731, big), 731, big},
        {"a short page with escapes", key.document(732, escaped), 732, escaped},
        {"the html first, the longest version after it",
         "{\"html\":" + json_string(escaped) + ",\"sig\":\"" + key.sign_page_hex(largest, escaped) +
             "\",\"version\":18446744073709551615}",
         largest, escaped},
        {"escapes, then a member the one-pass reader leaves to the JSON reader",
         "{\"version\":733,\"html\":" + json_string(escaped) + ",\"sig\":\"" + key.sign_page_hex(733, escaped) +
             "\",\"x\":1}",
         733, escaped},
        {"signed over another html", document_from_parts("734", json_string(escaped), key.sign_page_hex(734, big)), 500,
         std::string(builtin_page())},
        {"the large page again", key.document(735, big), 735, big},
    };
    PageBuffers buffers;
    for (const auto& load : loads) {
        SCOPED_TRACE(load.name);
        ASSERT_TRUE(platform::write_file(stored, load.document));
        // The view is read in full before the next pass hands the same buffers to another load.
        const PageView page = load_current_page(names, key.public_key(), buffers);
        EXPECT_EQ(page.revision, load.revision);
        EXPECT_EQ(page.html, load.html);
        EXPECT_EQ(page.placeholder_at, load.html.find(kPageNativePlaceholder));
        // The overload without buffers must agree with the one that reuses them, for accepted and
        // refused documents alike.
        EXPECT_EQ(load_current_page(names, key.public_key()).html(), load.html);
    }
}

TEST(PageDocument, LauncherTrustsTheConfiguredKeyOnly) {
    // The built launcher's key is the build setting; a test's own key is not it.
    const TestChannelKey key;
    test_support::TempDir profile;
    ASSERT_TRUE(platform::write_file(profile.file("portada.json"), key.document(731, kPage)));
    // Called without a key, so the configured one applies. The stored document is valid under the
    // test's key and its version is above 500; revision 500 therefore means that the key was not
    // accepted.
    EXPECT_EQ(load_current_page(Profile(profile.path())).revision, 500u);
    // Guards the check above, which would mean nothing if both keys were the same.
    EXPECT_NE(channel_public_key(), key.public_key());
}

}  // namespace
}  // namespace malvora
