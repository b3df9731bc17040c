/*
 * Checks the acceptance rules for the redirect request without sockets, by feeding whole request
 * texts to callback_code. Small builders assemble a valid request from a target, headers and a
 * method, and a table of cases varies them, each with the code expected or nothing. A second test
 * calls form_decode directly, for results that a rejected request would hide. Since a rejection
 * gives no reason, a rejecting case is only telling when the rest of its request is valid; keep
 * this in mind when adding one.
 */
#include "google/callback_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace malvora {
namespace {

const std::string kHost = "127.0.0.1:50123";
// 64 characters with two different halves, so dropping the first one gives a wrong state of 63.
const std::string kState = std::string(32, 'a') + std::string(32, '7');

std::string request(const std::string& target, const std::string& headers = "Host: " + kHost + "\r\n",
                    const std::string& method = "GET") {
    // The last header and the blank line are added here, so the block is complete even when
    // `headers` is empty, as in the case without a Host.
    return method + " " + target + " HTTP/1.1\r\n" + headers + "User-Agent: t\r\n\r\n";
}

std::string target(const std::string& query) { return "/oauth-callback?" + query; }
// `code` goes in as it stands, already encoded, so cases can pass broken escapes such as "ab%".
// The default decodes to "4/0AbC".
std::string good_query(const std::string& code = "4%2F0AbC") { return "state=" + kState + "&code=" + code; }

// `code` holds the decoded value that must come back, or nothing when the request must be
// rejected.
struct CallbackCase {
    const char* name;
    std::string request;
    std::optional<std::string> code;
};

TEST(CallbackCode, Validation) {
    // One code at the length limit and one a byte over it, to pin the limit from both sides.
    const std::string code2048(2048, 'c'), code2049(2049, 'c');
    // Some rejections are less direct than their names suggest. "Host " with a space before the
    // colon is not taken as a Host line, so that request fails for having none. "%C2%85" is valid
    // UTF-8 but decodes to the control character U+0085. A bad byte after the blank line still
    // counts, because the whole text is checked, not just the header block.
    const CallbackCase cases[] = {
        {"Good", request(target(good_query())), "4/0AbC"},
        {"ScopeAndOtherKeysIgnored", request(target(good_query() + "&scope=email%20openid&authuser=0")), "4/0AbC"},
        {"PlusIsSpace", request(target(good_query("a+b"))), "a b"},
        {"CodeNonAscii", request(target(good_query("%C3%B1"))), "\xc3\xb1"},
        {"HostNameInCapitalsValueWithSpaces", request(target(good_query()), "HOST:   " + kHost + " \t\r\n"), "4/0AbC"},
        {"HostAfterOtherHeaders", request(target(good_query()), "Accept: */*\r\nhost:" + kHost + "\r\n"), "4/0AbC"},
        {"ExtraWordsInRequestLine", "GET  " + target(good_query()) + "  HTTP/1.1 extra\r\nHost: " + kHost + "\r\n\r\n",
         "4/0AbC"},
        {"Code2048", request(target(good_query(code2048))), code2048},
        {"Code2049", request(target(good_query(code2049))), std::nullopt},
        {"NoBlankLine", "GET " + target(good_query()) + " HTTP/1.1\r\nHost: " + kHost + "\r\n", std::nullopt},
        {"InvalidUtf8AfterBlankLine", request(target(good_query())) + "\xff", std::nullopt},
        {"Post", request(target(good_query()), "Host: " + kHost + "\r\n", "POST"), std::nullopt},
        {"LowercaseGet", request(target(good_query()), "Host: " + kHost + "\r\n", "get"), std::nullopt},
        {"NoTarget", "GET\r\nHost: " + kHost + "\r\n\r\n", std::nullopt},
        {"NoQuery", request("/oauth-callback"), std::nullopt},
        {"ExtraSlash", request("/oauth-callback/?" + good_query()), std::nullopt},
        {"WrongPath", request("/callback?" + good_query()), std::nullopt},
        {"Favicon", request("/favicon.ico"), std::nullopt},
        {"NoHost", request(target(good_query()), ""), std::nullopt},
        {"WrongPort", request(target(good_query()), "Host: 127.0.0.1:50124\r\n"), std::nullopt},
        {"LocalhostHost", request(target(good_query()), "Host: localhost:50123\r\n"), std::nullopt},
        {"SecondHostLine", request(target(good_query()), "Host: " + kHost + "\r\nHost: " + kHost + "\r\n"),
         std::nullopt},
        {"SecondHostLineAfterBlankLine", request(target(good_query())) + "Host: " + kHost + "\r\n", std::nullopt},
        {"HostNameWithSpaceIsNoHostLine", request(target(good_query()), "Host : " + kHost + "\r\n"), std::nullopt},
        {"WrongState", request(target("state=" + std::string(64, 'b') + "&code=x")), std::nullopt},
        {"ShortState", request(target("state=" + kState.substr(1) + "&code=x")), std::nullopt},
        {"NoState", request(target("code=x")), std::nullopt},
        {"RepeatedState", request(target(good_query() + "&state=" + kState)), std::nullopt},
        {"RepeatedCode", request(target(good_query() + "&code=y")), std::nullopt},
        {"RepeatedKeyOnceEncoded", request(target(good_query() + "&c%6Fde=y")), std::nullopt},
        {"TrailingAmpersand", request(target(good_query() + "&")), std::nullopt},
        {"PieceWithoutEquals", request(target(good_query() + "&flag")), std::nullopt},
        {"PercentAtEnd", request(target(good_query("ab%"))), std::nullopt},
        {"PercentWithOneDigit", request(target(good_query("ab%4"))), std::nullopt},
        {"PercentNotHex", request(target(good_query("%zz"))), std::nullopt},
        {"DecodesToInvalidUtf8", request(target(good_query("%FF"))), std::nullopt},
        {"EmptyCode", request(target(good_query(""))), std::nullopt},
        {"NoCode", request(target("state=" + kState)), std::nullopt},
        {"CodeWithControl", request(target(good_query("a%0Ab"))), std::nullopt},
        {"CodeWithC1Control", request(target(good_query("a%C2%85b"))), std::nullopt},
        {"AccessDenied", request(target("error=access_denied&state=" + kState)), std::nullopt},
        {"ErrorBesideCode", request(target(good_query() + "&error=x")), std::nullopt},
    };
    for (const auto& c : cases) {
        // Adds the case name to a failure message, since all the cases share one assertion.
        SCOPED_TRACE(c.name);
        // Compares optionals, so an expected rejection and an expected code go through the same
        // check.
        EXPECT_EQ(callback_code(c.request, kHost, kState), c.code);
    }
}

TEST(CallbackCode, FormDecoding) {
    // Covers both letter cases of a hexadecimal digit: "%2f" and "%2F" are each 2 * 16 + 15 = 47,
    // the slash.
    EXPECT_EQ(form_decode("a+b%2f%2F%41"), "a b//A");
    // Empty text decodes to an empty string, not to nothing; rejecting an empty code is left to
    // callback_code.
    EXPECT_EQ(form_decode(""), "");
    EXPECT_EQ(form_decode("%"), std::nullopt);
    EXPECT_EQ(form_decode("%g0"), std::nullopt);
    // The escape itself is well formed, but it yields a lone lead byte with no continuation, so
    // the UTF-8 check at the end refuses it.
    EXPECT_EQ(form_decode("%C3"), std::nullopt);
}

}  // namespace
}  // namespace malvora
