#include "google/token_exchange.h"

#include <gtest/gtest.h>

#include "tests/fake_curl.h"

namespace malvora {
namespace {

using test_support::FakeCurl;
using test_support::FakeCurlReply;
using test_support::ScopedEnvironment;

// Digits need no percent-encoding, so the expected request body can end with this text exactly as
// it is.
const std::string kVerifier(64, '9');
const std::string kRedirect = "http://127.0.0.1:50123/oauth-callback";

TEST(TokenExchange, RequestTexts) {
    // The slash and the space in the code become %2F and %20, while '.', '~' and '-' stay as they
    // are. The redirect address is escaped as a whole, its colons and slashes included.
    EXPECT_EQ(token_request_body("1-a.apps.googleusercontent.com", "GOCSPX-x~y", kRedirect, kVerifier, "4/0A b.c~d"),
              "code=4%2F0A%20b.c~d&client_id=1-a.apps.googleusercontent.com&client_secret=GOCSPX-x~y"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2Foauth-callback&grant_type=authorization_code"
              "&code_verifier=" +
                  kVerifier);
    const std::string config = bearer_header_config("ya29.a0/b+c=");
    EXPECT_EQ(config, "header = \"Authorization: Bearer ya29.a0/b+c=\"\n");
    // The fixed text before the token, from "header" to the space after "Bearer", is 32 bytes
    // long, so the token starts at offset 32.
    EXPECT_EQ(config.find("ya29"), 32u);
}

struct ExchangeCase {
    const char* name;
    FakeCurlReply token;
    FakeCurlReply user_info;
    bool verified;
    // A refused token must stop the exchange at 1. A refused user-info reply still counts 2,
    // because that request had to be made to get the reply.
    std::size_t runs;  // curl runs made: 1 means no user-info request
};

FakeCurlReply json_reply(const std::string& body) { return FakeCurlReply{.body = body}; }

std::string user_info(const std::string& email, const std::string& sub, const std::string& verified) {
    // `verified` goes in without quotes, so the caller picks the JSON type: true gives a boolean,
    // while "true" with its own quotes gives a string, which must not count as verified.
    return R"({"email":")" + email + R"(","email_verified":)" + verified + R"(,"name":"Ana","sub":")" + sub + R"("})";
}

TEST(TokenExchange, TokenAndUserInfoRules) {
    // Holds the punctuation a token may contain, to show that the character check does not refuse
    // valid tokens.
    const std::string good_token = R"({"access_token":"ya29.a0-_~+/=","expires_in":3599,"id_token":"x.y.z"})";
    const std::string good_info = user_info("ana@example.com", "1100220033", "true");
    // The two sides of the token length limit: 8191 characters pass and 8192 are refused.
    const std::string token8191(8191, 't'), token8192(8192, 't');
    // The token in this reply is acceptable and the padding alone is 65536 bytes, so the size of
    // the reply is the only reason to refuse it.
    std::string oversized = R"({"access_token":"ok","pad":")" + std::string(65536, 'p') + "\"}";
    // The user-info reply is good in every token case, and the token is good in every user-info
    // case, so one fault decides each refusal. The quote, backslash and line break cases matter
    // because the token is written inside a quoted line of a curl config: a line break there would
    // begin a second option.
    const ExchangeCase cases[] = {
        {"Verified", json_reply(good_token), json_reply(good_info), true, 2},
        {"TokenHttpError", FakeCurlReply{.exit_code = 22}, json_reply(good_info), false, 1},
        {"TokenOver65536Bytes", json_reply(oversized), json_reply(good_info), false, 1},
        {"TokenNotJson", json_reply("access_token=ya29"), json_reply(good_info), false, 1},
        {"TokenMissing", json_reply(R"({"token_type":"Bearer"})"), json_reply(good_info), false, 1},
        {"TokenNotString", json_reply(R"({"access_token":12})"), json_reply(good_info), false, 1},
        {"TokenEmpty", json_reply(R"({"access_token":""})"), json_reply(good_info), false, 1},
        {"Token8191", json_reply(R"({"access_token":")" + token8191 + "\"}"), json_reply(good_info), true, 2},
        {"Token8192", json_reply(R"({"access_token":")" + token8192 + "\"}"), json_reply(good_info), false, 1},
        {"TokenWithSpace", json_reply(R"({"access_token":"ya29 x"})"), json_reply(good_info), false, 1},
        {"TokenWithQuote", json_reply(R"({"access_token":"ya29\"x"})"), json_reply(good_info), false, 1},
        {"TokenWithLineBreak", json_reply(R"({"access_token":"ya29\nheader = x"})"), json_reply(good_info), false, 1},
        {"TokenWithBackslash", json_reply(R"({"access_token":"ya29\\x"})"), json_reply(good_info), false, 1},
        {"UserInfoHttpError", json_reply(good_token), FakeCurlReply{.exit_code = 22}, false, 2},
        {"UserInfoNotJson", json_reply(good_token), json_reply("<html>"), false, 2},
        {"VerifiedAsString", json_reply(good_token), json_reply(user_info("ana@example.com", "1", "\"true\"")), false,
         2},
        {"VerifiedFalse", json_reply(good_token), json_reply(user_info("ana@example.com", "1", "false")), false, 2},
        {"VerifiedMissing", json_reply(good_token), json_reply(R"({"email":"ana@example.com","sub":"1"})"), false, 2},
        {"Sub255", json_reply(good_token), json_reply(user_info("ana@example.com", std::string(255, '7'), "true")),
         true, 2},
        {"Sub256", json_reply(good_token), json_reply(user_info("ana@example.com", std::string(256, '7'), "true")),
         false, 2},
        {"SubEmpty", json_reply(good_token), json_reply(user_info("ana@example.com", "", "true")), false, 2},
        {"SubWithControl", json_reply(good_token), json_reply(user_info("ana@example.com", "1\\u0085", "true")), false,
         2},
        {"SubNotString", json_reply(good_token),
         json_reply(R"({"email":"ana@example.com","email_verified":true,"sub":12})"), false, 2},
        {"EmailRefused", json_reply(good_token), json_reply(user_info("ana at example.com", "1", "true")), false, 2},
        {"EmailMissing", json_reply(good_token), json_reply(R"({"email_verified":true,"sub":"1"})"), false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case keeps the recorded runs of one case out of the count of the
        // next.
        FakeCurl curl;
        ASSERT_TRUE(curl.installed());
        curl.script({{std::string(kGoogleTokenEndpoint), c.token}, {std::string(kGoogleUserInfoEndpoint), c.user_info}});
        ScopedEnvironment environment(curl.variables_for_this_process());
        auto identity = exchange_code_for_identity("1-a.apps.googleusercontent.com", "GOCSPX-s", kRedirect, kVerifier,
                                                   "4/0Ab");
        EXPECT_EQ(identity.ok(), c.verified);
        const std::vector<Json> runs = curl.runs();
        EXPECT_EQ(runs.size(), c.runs);
        // A refused exchange holds no identity to look into. The id differs between the accepted
        // cases, so it is only checked for not being empty.
        if (identity) {
            EXPECT_EQ(identity->email, "ana@example.com");
            EXPECT_FALSE(identity->sub.empty());
        }
    }
}

TEST(TokenExchange, SecretsTravelOnStandardInputOnly) {
    FakeCurl curl;
    ASSERT_TRUE(curl.installed());
    curl.script({{std::string(kGoogleTokenEndpoint), json_reply(R"({"access_token":"ya29.TOKEN"})")},
                 {std::string(kGoogleUserInfoEndpoint), json_reply(user_info("ana@example.com", "42", "true"))}});
    ScopedEnvironment environment(curl.variables_for_this_process());
    auto identity =
        exchange_code_for_identity("1-a.apps.googleusercontent.com", "GOCSPX-SECRET", kRedirect, kVerifier, "4/CODE");
    ASSERT_TRUE(identity) << identity.error().text();
    EXPECT_EQ(identity->sub, "42");
    const std::vector<Json> runs = curl.runs();
    // Stops the test here if a run is missing, because both entries are indexed below.
    ASSERT_EQ(runs.size(), 2u);
    // With "-q" in first place curl skips its default config file, and "@-" makes it read the POST
    // data from standard input. The client secret and the code therefore never appear in the
    // argument list, which other processes may be able to see.
    const std::vector<std::string> token_args = {"-q", "--silent", "--fail", "--max-time", "15", "--max-filesize",
                                                 "65536", "--proto", "=https", "--request", "POST", "--header",
                                                 "Content-Type: application/x-www-form-urlencoded", "--data-binary",
                                                 "@-", std::string(kGoogleTokenEndpoint)};
    EXPECT_EQ(runs[0]["args"].get<std::vector<std::string>>(), token_args);
    EXPECT_EQ(runs[0]["stdin"], token_request_body("1-a.apps.googleusercontent.com", "GOCSPX-SECRET", kRedirect,
                                                   kVerifier, "4/CODE"));
    // Here "--config -" reads the header line from standard input, which keeps the access token
    // out of the arguments in the same way.
    const std::vector<std::string> info_args = {"-q",      "--silent", "--fail",  "--max-time",
                                                "15",      "--max-filesize",      "65536",
                                                "--proto", "=https",   "--config", "-",
                                                std::string(kGoogleUserInfoEndpoint)};
    EXPECT_EQ(runs[1]["args"].get<std::vector<std::string>>(), info_args);
    EXPECT_EQ(runs[1]["stdin"], "header = \"Authorization: Bearer ya29.TOKEN\"\n");
}

}  // namespace
}  // namespace malvora
