/*
 * Computes SHA-256 with the x86 SHA instructions. Input passes through `update`, which gathers
 * partial blocks in `pending_` and hands whole ones to `compress`; that folds them into `state_`.
 * `finish` feeds the padding through the same `update`, then writes out the state. `available`
 * must have returned true before any hashing, since `compress` is built for instructions a
 * processor may lack.
 */
#include "platform/sha256_x86.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

namespace malvora::platform {

namespace {

// The aligned load in `compress` needs the 16-byte alignment; it reads four constants at a time
// from index 4 * g.
alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Runs the compression function over `count` 64-byte blocks. The rounds keep the state as
// the two halves ABEF and CDGH, as the instructions want them.
__attribute__((target("sha,sse4.1,ssse3"))) void compress(std::uint32_t state[8], const unsigned char* blocks,
                                                           std::size_t count) {
    // Reverses the bytes within each 32-bit lane, as message words are big-endian: bytes 61 62 63
    // 80 become 0x61626380.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // Vector names list lanes from highest to lowest, so loading a, b, c, d from memory gives
    // `dcba`.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (std::size_t b = 0; b < count; ++b, blocks += 64) {
        const __m128i abef_before = abef, cdgh_before = cdgh;
        // A ring of the last 16 message words; `w[g % 4]` holds the oldest four until they are
        // replaced.
        __m128i w[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            // Four message words per group: loaded for the first four groups, then
            // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time.
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)),
                                        byte_swap);
            } else {
                const __m128i early = _mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]);
                // The four words from W[t-7] on span two vectors: for t = 16 they are W[9] to
                // W[12].
                const __m128i seventh = _mm_alignr_epi8(w[(g + 3) % 4], w[(g + 2) % 4], 4);
                w[g % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(early, seventh), w[(g + 3) % 4]);
            }
            const __m128i message = _mm_add_epi32(
                w[g % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
            // Each instruction does two rounds and returns the new ABEF, while the old ABEF serves
            // as the new CDGH. The two variables therefore swap roles after the first call and are
            // back in place after the second, which takes the upper two message words.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }

    // Undoes the shuffles made on entry, so `state` is back in a-to-h order for the next call.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

}  // namespace

bool Sha256Extensions::available() {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // Both feature bits from leaf 1 are saved before the second query overwrites the registers. A
    // leaf the processor does not offer counts as no support.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & bit_SHA) != 0;
}

Sha256Extensions::Sha256Extensions() { std::memcpy(state_, kInitial, sizeof state_); }

// On return `pending_size_` is below 64. With 60 bytes pending and 100 arriving, 4 complete the
// block, 64 are compressed directly and 32 are kept.
void Sha256Extensions::update(const void* bytes, std::size_t size) {
    auto* in = static_cast<const unsigned char*>(bytes);
    total_bytes_ += size;
    if (pending_size_ > 0) {
        const std::size_t take = std::min(size, sizeof pending_ - pending_size_);
        std::memcpy(pending_ + pending_size_, in, take);
        pending_size_ += take;
        in += take;
        size -= take;
        // Still short of a block means the input is used up.
        if (pending_size_ < sizeof pending_) return;
        compress(state_, pending_, 1);
        pending_size_ = 0;
    }
    // Whole blocks straight from the caller's buffer.
    compress(state_, in, size / 64);
    in += size / 64 * 64;
    size %= 64;
    std::memcpy(pending_, in, size);
    pending_size_ = size;
}

// The bit count is taken first, because feeding the tail through `update` raises `total_bytes_`.
// Nothing resets the state, so another message needs a new object.
std::array<std::uint8_t, 32> Sha256Extensions::finish() {
    // 0x80, zeros up to 56 bytes into a block, then the message length in bits, big-endian.
    const std::uint64_t bits = total_bytes_ * 8;
    unsigned char tail[128] = {0x80};
    // With 3 bytes pending, `pad` is 53 and the length ends the same block (3 + 53 + 8 = 64). With
    // 56 pending there is no room, so `pad` is 64 and the padding runs to 128.
    const std::size_t pad = (pending_size_ < 56 ? 56 : 120) - pending_size_;
    for (int i = 0; i < 8; ++i) tail[pad + static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    update(tail, pad + 8);
    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[static_cast<std::size_t>(4 * i + j)] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    return digest;
}

}  // namespace malvora::platform
