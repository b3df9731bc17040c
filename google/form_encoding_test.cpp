/*
 * Compares whole strings byte for byte: the text encode_pairs writes for a list of pairs, and the
 * URL authorization_url builds from a client, a redirect URI, a state and a challenge. A changed
 * order, escape or separator therefore fails a test.
 */
#include "google/form_encoding.h"

#include <gtest/gtest.h>

#include "google/authorization_url.h"

namespace malvora {
namespace {

TEST(EncodePairs, PercentEncodesEverythingButTheUnreservedBytes) {
    struct Case {
        std::vector<FormPair> pairs;
        std::string expected;
    };
    // The slash is escaped while "~", ".", "_" and "-" stay, and a space becomes %20, not "+".
    // Bytes outside ASCII are escaped one at a time, so \xc3\xb1 gives %C3%B1. Empty pairs keep
    // their separators: two of them give "=&=".
    const Case cases[] = {
        {{}, ""},
        {{{"code", "4/0Ab~c.d_e-f"}}, "code=4%2F0Ab~c.d_e-f"},
        {{{"a b", "x+y"}, {"k", "=&?#%"}}, "a%20b=x%2By&k=%3D%26%3F%23%25"},
        {{{"e", "\xc3\xb1\x01\x7f\xff"}}, "e=%C3%B1%01%7F%FF"},
        {{{"", ""}, {"", ""}}, "=&="},
        {{{"redirect_uri", "http://127.0.0.1:50123/oauth-callback"}},
         "redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2Foauth-callback"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_pairs(c.pairs), c.expected);
}

TEST(AuthorizationUrl, NinePairsInOrder) {
    EXPECT_EQ(authorization_url("1-a~b.apps.googleusercontent.com", "http://127.0.0.1:50123/oauth-callback",
                                std::string(64, 'f'), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"),
              "https://accounts.google.com/o/oauth2/v2/auth?client_id=1-a~b.apps.googleusercontent.com"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2Foauth-callback&response_type=code"
              "&scope=openid%20email&state=" +
                  std::string(64, 'f') +
                  "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
                  "&prompt=select_account&access_type=online");
}

}  // namespace
}  // namespace malvora
