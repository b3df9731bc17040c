/*
 * Checks the platform digest against known results, against libsodium, and for what it does once
 * finished. A helper runs one digest from start to finish with a piece size the caller picks, so
 * one message can be hashed under several splits that must all agree. The last test drives the
 * object directly, because it needs calls after the finish.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "base/text.h"

namespace malvora::platform {
namespace {

// `piece` must be above zero, or the loop would never get through a non-empty message. A failed
// start gives an empty string, which equals no expected digest, so the caller's comparison fails
// too.
std::string digest_in_pieces(const std::string& message, std::size_t piece) {
    auto digest = Sha256::start();
    EXPECT_TRUE(digest);
    if (!digest) return "";
    for (std::size_t at = 0; at < message.size(); at += piece) {
        const std::size_t n = std::min(piece, message.size() - at);
        EXPECT_TRUE(digest->update(message.data() + at, n));
    }
    auto out = digest->finish();
    EXPECT_TRUE(out);
    return out ? to_hex(out->data(), out->size()) : "";
}

TEST(Sha256, StandardVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
         "mnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digest_in_pieces(c.message, 8192), c.digest) << c.message.size() << " bytes";
        // Seven does not divide 64, so pieces straddle blocks: the tenth covers bytes 63 to 69.
        EXPECT_EQ(digest_in_pieces(c.message, 7), c.digest) << c.message.size() << " bytes in pieces of 7";
    }
}

// Every length across the block and padding boundaries, fed whole and in uneven pieces, agrees
// with libsodium's independent implementation.
TEST(Sha256, AgreesWithLibsodiumOnEveryLengthUpTo1000) {
    std::string message;
    for (std::size_t length = 0; length <= 1000; ++length) {
        unsigned char expected[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(expected, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        const std::string want = to_hex(expected, sizeof expected);
        // The extra one keeps the piece size above zero for the empty message.
        ASSERT_EQ(digest_in_pieces(message, message.size() + 1), want) << length;
        ASSERT_EQ(digest_in_pieces(message, 63), want) << length;
        // Appended after the checks, so each pass hashes exactly `length` bytes; the values start
        // 7, 138, 13.
        message.push_back(static_cast<char>((length * 131 + 7) & 0xFF));
    }
}

TEST(Sha256, FinishedDigestRefusesMoreInput) {
    auto digest = Sha256::start();
    ASSERT_TRUE(digest);
    ASSERT_TRUE(digest->finish());
    EXPECT_FALSE(digest->update("x", 1));
    EXPECT_FALSE(digest->finish());
}

}  // namespace
}  // namespace malvora::platform
