/*
 * Checks the challenge against a published pair and by its shape, and the random secrets by
 * length, alphabet and freshness.
 */
#include "google/pkce.h"

#include <gtest/gtest.h>

namespace malvora {
namespace {

TEST(Pkce, ChallengeOfTheKnownVerifier) {
    // The verifier and challenge pair published with PKCE (RFC 7636, appendix B).
    EXPECT_EQ(code_challenge_for("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, ChallengeOfAHexVerifierIsUnpaddedBase64url) {
    const std::string challenge = code_challenge_for(std::string(64, 'a'));
    // Padded Base64 of a 32-byte digest would be 44 characters with one "=" at the end; without
    // padding 43 remain.
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_EQ(challenge.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
}

TEST(Pkce, SecretsAreFreshLowercaseHex) {
    auto first = random_hex_secret();
    auto second = random_hex_secret();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 64u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two equal draws of 32 random bytes are too unlikely to happen by chance, so a match means a
    // repeating source.
    EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace malvora
