/*
 * Tests hashing, parsing and verifying of password strings, both as a round trip and against fixed
 * inputs. One test follows a new string through parser, formatter and verifier, one verifies
 * strings made elsewhere, and one runs the parser over a table of accepted and refused texts. The
 * two helpers build well-formed strings whose salt and hash are filler bytes, so those serve for
 * parsing only.
 */
#include "accounts/password_hash.h"

#include <gtest/gtest.h>

#include <sodium.h>

namespace malvora {
namespace {

// The fixed strings in StoredStringsWithOtherParametersVerify were hashed from this password;
// changing it means making them anew.
const std::string kPassword = "passwordpassword";

// Canonical unpadded standard Base64 of `count` bytes of value `fill`.
std::string base64_of(std::size_t count, unsigned char fill = 0x61) {
    const std::string bytes(count, static_cast<char>(fill));
    std::string text(sodium_base64_ENCODED_LEN(count, sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), count,
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    // Drops the terminating NUL that the encoded length counts.
    text.pop_back();
    return text;
}

// The parameters are inserted unchecked, so a case can pass malformed ones. The hash belongs to no
// password and would not verify.
std::string phc(const std::string& params, std::size_t salt_bytes = 16, std::size_t hash_bytes = 32) {
    return "$argon2id$v=19$" + params + "$" + base64_of(salt_bytes) + "$" + base64_of(hash_bytes);
}

TEST(PasswordHash, NewPasswordFileHasExactlyOurParametersAndVerifies) {
    auto first = hash_new_password(kPassword);
    auto second = hash_new_password(kPassword);
    // Both results are dereferenced below, so a failed hash has to end the test here.
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), kPasswordFileBytes);
    // The fixed part is 31 characters long, so the salt starts at index 31 and the next '$' is
    // expected at 31 + 22 = 53.
    EXPECT_EQ(first->substr(0, 31), "$argon2id$v=19$m=19456,t=2,p=1$");
    EXPECT_EQ(first->find('$', 31), 31u + 22u);  // 16 salt bytes are 22 characters, no padding
    EXPECT_NE(*first, *second);                  // a fresh salt for every account

    const auto parsed = parse_phc_string(*first);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->memory_kib, 19456u);
    EXPECT_EQ(parsed->passes, 2u);
    EXPECT_EQ(parsed->lanes, 1u);
    EXPECT_EQ(parsed->salt.size(), 16u);
    EXPECT_EQ(parsed->hash.size(), 32u);
    // Formatting the decoded bytes must give back the same text, which shows that parsing lost
    // nothing.
    EXPECT_EQ(format_phc_string(parsed->salt, parsed->hash), *first);
    EXPECT_TRUE(verify_password(*parsed, kPassword));
    EXPECT_FALSE(verify_password(*parsed, kPassword + "x"));
    // Differs from the right password only in the case of its last letter.
    EXPECT_FALSE(verify_password(*parsed, "passwordpassworD"));
}

// Strings made by the reference argon2 command: other costs, lanes, salt and hash lengths still
// verify, with the parameters written in them.
TEST(PasswordHash, StoredStringsWithOtherParametersVerify) {
    // Several entries sit on a bound: the first has the shortest salt allowed, 8 bytes, the second
    // the least memory for 8 lanes, 64 KiB, and the third the shortest hash, 16 bytes.
    const char* const made_elsewhere[] = {
        "$argon2id$v=19$m=4096,t=3,p=4$c2FsdHNhbHQ$jb5qU8nfbaspq8sRPa7RvL7JabY",
        "$argon2id$v=19$m=64,t=1,p=8$YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYW"
        "FhYWFhYQ$W5ZuzUhFhIUSq2YdjPL2uoA87nFw4HGXFiqocS8Gm3biG+4FQoc8AUyFbrq1kPbQ2AXPK1QYla2kV+fjoz3Xxw",
        "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$h33NztUlqT2fnOHaV51Pzw",
        "$argon2id$v=19$m=19456,t=2,p=1$c29tZXNhbHRzb21lc2FsdA$y9D3Lx/WpVZpeSUCtwaf4ufBy1yJDIic/ZL7E/2A1JI",
    };
    for (const char* text : made_elsewhere) {
        const auto parsed = parse_phc_string(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_TRUE(verify_password(*parsed, kPassword)) << text;
        // Without the refusal, a verifier that accepted everything would pass this test.
        EXPECT_FALSE(verify_password(*parsed, "passwordpassworD")) << text;
    }
}

TEST(PasswordHash, ParseRefusesEverythingOutsideTheBounds) {
    // 16 bytes of 0xff are 128 one bits: 21 characters '/' take 126 of them, and the last two,
    // padded with four zeros, give 'w'.
    std::string outside_alphabet = base64_of(16, 0xff);  // "/////.../w"
    for (char& c : outside_alphabet)
        if (c == '/') c = '\xb8';
    // The accepted base text; the cases built on it change one thing each, so a refusal has a
    // single cause.
    const std::string ours = phc("m=19456,t=2,p=1");
    std::string flipped_bits = ours;
    // 43 characters carry 258 bits for 256 bits of hash. 'B' is 000001, so one of the two spare
    // bits is set.
    flipped_bits.back() = 'B';  // 32 bytes end in a character whose low bits must be zero
    struct Case {
        std::string text;
        bool parses;
    };
    // Most bounds appear as a pair, such as m=262144 accepted and m=262145 refused, so moving a
    // constant in the header means changing its pair here. The '*' case keeps the usual 43
    // characters (42 for 31 bytes, plus one), leaving the alphabet as the only fault. The
    // unaltered 0xff salt near the end is accepted, which pins the refusal before it on the
    // replaced bytes.
    const Case cases[] = {
        {ours, true},
        {"$argon2i$v=19$m=19456,t=2,p=1$" + base64_of(16) + "$" + base64_of(32), false},
        {"$argon2d$v=19$m=19456,t=2,p=1$" + base64_of(16) + "$" + base64_of(32), false},
        {"$argon2id$v=16$m=19456,t=2,p=1$" + base64_of(16) + "$" + base64_of(32), false},
        {"$argon2id$m=19456,t=2,p=1$" + base64_of(16) + "$" + base64_of(32), false},  // no version
        {phc("m=262144,t=2,p=1"), true},
        {phc("m=262145,t=2,p=1"), false},
        {phc("m=99999999999,t=2,p=1"), false},
        {phc("m=19456,t=16,p=1"), true},
        {phc("m=19456,t=17,p=1"), false},
        {phc("m=19456,t=0,p=1"), false},
        {phc("m=64,t=2,p=8"), true},
        {phc("m=19456,t=2,p=9"), false},
        {phc("m=19456,t=2,p=0"), false},
        {phc("m=8,t=1,p=1"), true},
        {phc("m=63,t=1,p=8"), false},  // Argon2 needs 8 KiB per lane
        {phc("m=019456,t=2,p=1"), false},
        {phc("m=+19456,t=2,p=1"), false},
        {phc("m=19456,p=1,t=2"), false},
        {phc("m=19456,t=2,p=1,k=1"), false},
        {phc("m=19456,t=2,p=1", 7), false},
        {phc("m=19456,t=2,p=1", 8), true},
        {phc("m=19456,t=2,p=1", 64), true},
        {phc("m=19456,t=2,p=1", 65), false},
        {phc("m=19456,t=2,p=1", 16, 15), false},
        {phc("m=19456,t=2,p=1", 16, 16), true},
        {phc("m=19456,t=2,p=1", 16, 64), true},
        {phc("m=19456,t=2,p=1", 16, 65), false},
        {ours + "=", false},
        {ours + "\n", false},
        {ours + "$", false},
        {ours + "$" + base64_of(4), false},
        {" " + ours, false},
        {flipped_bits, false},
        {"$argon2id$v=19$m=19456,t=2,p=1$" + base64_of(16) + "$" + base64_of(31) + "*", false},
        {"$argon2id$v=19$m=19456,t=2,p=1$" + base64_of(16).substr(1) + "$" + base64_of(32), false},  // 4n+1 characters
        {"$argon2id$v=19$m=19456,t=2,p=1$" + base64_of(16), false},
        {"$argon2id$v=19$m=19456,t=2,p=1$" + std::string(10000, 'A') + "$" + base64_of(32), false},
        // Bytes outside the Base64 alphabet that libsodium's decoder would read as '/'.
        {"$argon2id$v=19$m=19456,t=2,p=1$" + outside_alphabet + "$" + base64_of(32), false},
        {"$argon2id$v=19$m=19456,t=2,p=1$" + base64_of(16, 0xff) + "$" + base64_of(32), true},
        {"", false},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the text
    // printed identifies the case.
    for (const Case& c : cases) EXPECT_EQ(parse_phc_string(c.text).has_value(), c.parses) << c.text;
}

}  // namespace
}  // namespace malvora
