/*
 * Checks the sealed format from both sides: output of the sealing code is decrypted with libsodium
 * directly, and files are opened again through the production reader. Helpers build repeatable
 * keys, labels and values of a chosen sealed size, so a failure case can change one input of a
 * known good file. Failures are judged by error kind, which tells a missing key from a bad file.
 * The tests share no state.
 */
#include "accounts/sealed.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>
#include <sodium.h>

namespace malvora {
namespace {

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15 and so on. Two different seeds
// differ in every byte.
std::optional<VaultKey> key_of(std::uint8_t seed) {
    std::uint8_t bytes[VaultKey::kSize];
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return VaultKey(bytes);
}

// An identity-style associated data: a 28-byte label and the user name.
std::string label_for(const std::string& name) { return "malvora identity record v1 :" + name; }

// A JSON string whose sealed file is exactly `sealed_size` bytes long.
Json string_sealing_to(std::size_t sealed_size) {
    // The 2 is for the quotes around the string, and 'p' needs no escaping. For 4096 that leaves
    // 4054 letters: 4056 bytes of text plus 40 of nonce and tag. A size below 42 would wrap the
    // subtraction.
    return Json(std::string(sealed_size - kSealedMinBytes - 2, 'p'));
}

// What the cipher itself makes of a sealed file: nonce first, then ciphertext and tag.
std::optional<std::string> decrypt_directly(const VaultKey& key, std::string_view ad, const std::string& sealed) {
    if (sealed.size() < kSealedMinBytes) return std::nullopt;
    std::string plain(sealed.size() - kSealedMinBytes, '\0');
    unsigned long long size = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &size, nullptr,
                                                   bytes + kSealedNonceBytes, sealed.size() - kSealedNonceBytes,
                                                   reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
                                                   bytes, key.data()) != 0)
        return std::nullopt;
    return plain;
}

TEST(Sealed, LayoutIsNonceCiphertextTagOverCompactJson) {
    const auto key = key_of(1);
    const Json value = Json::parse(R"({ "zeta": [1, 2.5, "\u00e9"], "alpha": {"b": true, "a": null} })");
    // Keys come out sorted, white space is gone and the escape has become the two UTF-8 bytes of
    // the letter, so the exact plaintext is pinned and not just its meaning.
    const std::string expected_text = R"({"alpha":{"a":null,"b":true},"zeta":[1,2.5,"é"]})";
    auto sealed = seal(key, label_for("abc"), value);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 24 + expected_text.size() + 16);
    EXPECT_EQ(decrypt_directly(*key, label_for("abc"), *sealed), expected_text);

    auto opened = open_sealed(key, label_for("abc"), *sealed, kIdentityMaxBytes);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, value);
}

TEST(Sealed, AnyJsonTypeRoundTrips) {
    const auto key = key_of(2);
    // 12345678901234567890 is above the signed 64-bit maximum but fits in 64 unsigned bits; the
    // type check below would catch it coming back as a floating-point number.
    for (const char* text : {"[]", "[1,{\"a\":[]}]", "\"texto\"", "-0.5", "12345678901234567890", "true", "null", "{}"}) {
        const Json value = Json::parse(text);
        auto sealed = seal(key, "", value);
        ASSERT_TRUE(sealed) << text;
        auto opened = open_sealed(key, "", *sealed, kVaultMaxBytes);
        ASSERT_TRUE(opened) << text;
        EXPECT_EQ(*opened, value) << text;
        EXPECT_EQ(opened->type(), value.type()) << text;
    }
}

TEST(Sealed, TwoSealsOfOneValueDiffer) {
    const auto key = key_of(3);
    const Json value = {{"engine", "duck"}};
    auto first = seal(key, "", value);
    auto second = seal(key, "", value);
    ASSERT_TRUE(first && second);
    // The first 24 bytes are the nonce, which must not repeat under one key even when the value is
    // the same.
    EXPECT_NE(first->substr(0, 24), second->substr(0, 24));
    EXPECT_NE(*first, *second);
    EXPECT_EQ(open_sealed(key, "", *first, kVaultMaxBytes).value(), value);
    EXPECT_EQ(open_sealed(key, "", *second, kVaultMaxBytes).value(), value);
}

TEST(Sealed, SizeWindowsAreInclusive) {
    const auto key = key_of(4);
    struct Case {
        std::size_t sealed_size;
        std::size_t largest;
        bool opens;
    };
    // Each limit is tried exactly and one byte over; the last row shows that the refusal depends
    // on the caller's limit and not on the content.
    const Case cases[] = {
        {kVaultMaxBytes, kVaultMaxBytes, true},
        {kVaultMaxBytes + 1, kVaultMaxBytes, false},
        {kIdentityMaxBytes, kIdentityMaxBytes, true},
        {kIdentityMaxBytes + 1, kIdentityMaxBytes, false},
        {kIdentityMaxBytes + 1, kVaultMaxBytes, true},  // the same bytes inside a wider window
    };
    for (const Case& c : cases) {
        const Json value = string_sealing_to(c.sealed_size);
        auto sealed = seal(key, label_for("abc"), value);
        ASSERT_TRUE(sealed);
        ASSERT_EQ(sealed->size(), c.sealed_size);
        auto opened = open_sealed(key, label_for("abc"), *sealed, c.largest);
        ASSERT_EQ(opened.ok(), c.opens) << c.sealed_size << " in " << c.largest;
        if (c.opens) {
            EXPECT_EQ(*opened, value);
        } else {
            EXPECT_EQ(opened.error().kind, ErrorKind::InvalidData);
        }
    }
}

TEST(Sealed, SmallestFileOpensToEmptyTextWhichIsNotJson) {
    const auto key = key_of(5);
    std::string file(kSealedMinBytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(file.data());
    for (std::size_t i = 0; i < kSealedNonceBytes; ++i) bytes[i] = static_cast<unsigned char>(i);
    unsigned long long size = 0;
    // Built with the cipher itself, since compact JSON text is never empty. With message length 0
    // only the 16-byte tag is written, right after the nonce.
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_encrypt(bytes + kSealedNonceBytes, &size, bytes, 0, nullptr, 0,
                                                         nullptr, bytes, key->data()),
              0);
    ASSERT_EQ(size, kSealedTagBytes);
    ASSERT_EQ(decrypt_directly(*key, "", file), "");  // the tag verifies

    auto opened = open_sealed(key, "", file, kVaultMaxBytes);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ErrorKind::InvalidData);

    // One byte short is refused before the key is even looked at.
    auto short_file = open_sealed(std::nullopt, "", std::string_view(file).substr(1), kVaultMaxBytes);
    ASSERT_FALSE(short_file);
    EXPECT_EQ(short_file.error().kind, ErrorKind::InvalidData);
    auto empty = open_sealed(key, "", "", kVaultMaxBytes);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, ErrorKind::InvalidData);
}

TEST(Sealed, ForeignKeyForeignLabelAndAlteredBytesFail) {
    const auto key = key_of(6);
    const Json record = {{"email", "ana@example.org"}, {"provider", "email"}, {"verified", false}};
    auto sealed = seal(key, label_for("abc"), record);
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(open_sealed(key, label_for("abc"), *sealed, kIdentityMaxBytes));

    // A failed ASSERT inside the lambda leaves only the lambda, so the remaining cases still run,
    // and the label names the one that failed.
    auto expect_invalid = [](const Result<Json>& opened, const std::string& what) {
        ASSERT_FALSE(opened) << what;
        EXPECT_EQ(opened.error().kind, ErrorKind::InvalidData) << what;
    };
    expect_invalid(open_sealed(key_of(7), label_for("abc"), *sealed, kIdentityMaxBytes), "another key");
    expect_invalid(open_sealed(key, label_for("abd"), *sealed, kIdentityMaxBytes), "another account's label");
    expect_invalid(open_sealed(key, "", *sealed, kIdentityMaxBytes), "no associated data");
    // Walks through nonce, ciphertext and tag alike: one flipped bit in any of them must break
    // authentication.
    for (std::size_t i = 0; i < sealed->size(); ++i) {
        std::string altered = *sealed;
        altered[i] = static_cast<char>(altered[i] ^ 0x01);
        expect_invalid(open_sealed(key, label_for("abc"), altered, kIdentityMaxBytes), "byte " + std::to_string(i));
    }
    // Both changed lengths stay between 40 and 4096 bytes, so the tag check refuses them and not
    // the size check. Either change shifts which 16 bytes are read as the tag.
    expect_invalid(open_sealed(key, label_for("abc"), sealed->substr(0, sealed->size() - 1), kIdentityMaxBytes),
                   "truncated");
    expect_invalid(open_sealed(key, label_for("abc"), *sealed + "x", kIdentityMaxBytes), "extended");
}

TEST(Sealed, NoKeyIsPermissionDenied) {
    auto sealed = seal(std::nullopt, "", Json::object());
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().kind, ErrorKind::PermissionDenied);

    auto good = seal(key_of(8), "", Json::object());
    ASSERT_TRUE(good);
    // This file is 24 + 2 + 16 = 42 bytes and passes the size check, which runs first, so the
    // missing key decides the error.
    auto opened = open_sealed(std::nullopt, "", *good, kVaultMaxBytes);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ErrorKind::PermissionDenied);
}

}  // namespace
}  // namespace malvora
