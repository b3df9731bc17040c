/*
 * Tests the SHA-extension code directly, whichever implementation the platform digest picks. Each
 * test first asks whether the processor has the instructions and skips if not, since running them
 * there would fault. The helper hashes a message in pieces of a chosen size, and the results are
 * compared with known digests and with libsodium.
 */
#include "platform/sha256_x86.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "base/text.h"

namespace malvora::platform {
namespace {

// An empty message makes no `update` call, so its digest comes from the padding alone. `piece`
// must not be zero.
std::string digest_in_pieces(const std::string& message, std::size_t piece) {
    Sha256Extensions digest;
    for (std::size_t at = 0; at < message.size(); at += piece)
        digest.update(message.data() + at, std::min(piece, message.size() - at));
    const auto out = digest.finish();
    return to_hex(out.data(), out.size());
}

TEST(Sha256Extensions, StandardVectors) {
    if (!Sha256Extensions::available()) GTEST_SKIP() << "this processor has no SHA extensions";
    EXPECT_EQ(digest_in_pieces("", 1), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest_in_pieces("abc", 1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave no room for the length, so the padding spills into a second block.
    EXPECT_EQ(digest_in_pieces("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 64),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(digest_in_pieces(std::string(1000000, 'a'), 8192),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every length across the block and padding boundaries, whole and in uneven pieces, against
// libsodium's portable implementation.
TEST(Sha256Extensions, AgreesWithLibsodiumOnEveryLengthUpTo1000) {
    if (!Sha256Extensions::available()) GTEST_SKIP() << "this processor has no SHA extensions";
    std::string message;
    for (std::size_t length = 0; length <= 1000; ++length) {
        unsigned char expected[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(expected, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        const std::string want = to_hex(expected, sizeof expected);
        ASSERT_EQ(digest_in_pieces(message, message.size() + 1), want) << length;
        // Single bytes build every full block in the pending buffer.
        ASSERT_EQ(digest_in_pieces(message, 1), want) << length;
        ASSERT_EQ(digest_in_pieces(message, 63), want) << length;
        // Pieces of 65 mix both paths: the first compresses 64 bytes directly and keeps one, the
        // second tops that up with 63 and keeps two.
        ASSERT_EQ(digest_in_pieces(message, 65), want) << length;
        message.push_back(static_cast<char>((length * 131 + 7) & 0xFF));
    }
}

}  // namespace
}  // namespace malvora::platform
