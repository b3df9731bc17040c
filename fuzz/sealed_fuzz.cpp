// The sealed-file open over arbitrary bytes, in two ways chosen by the first input byte:
//   even: the rest is taken as a file's bytes and opened as it is (size window, tag check);
//   odd:  the rest is a plaintext, sealed here with the target's key, so that the open gets
//         past the tag and reaches the JSON parse of what it decrypted.
// The second byte picks the window (vault or identity record), the third the length of the
// associated data taken from the front of the rest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <sodium.h>

#include "accounts/sealed.h"
#include "fuzz/fuzz_support.h"

using namespace malvora;

namespace {

const std::uint8_t kKeyBytes[VaultKey::kSize] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

std::string seal_raw(std::string_view plaintext, std::string_view associated_data) {
    std::string out(kSealedNonceBytes + plaintext.size() + kSealedTagBytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(bytes, kSealedNonceBytes);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        bytes + kSealedNonceBytes, &written, reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(),
        reinterpret_cast<const unsigned char*>(associated_data.data()), associated_data.size(), nullptr, bytes,
        kKeyBytes);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static const std::optional<VaultKey> key{VaultKey(kKeyBytes)};
    const bool seal_first = (data[0] & 1) != 0;
    const std::size_t window = (data[1] & 1) != 0 ? kIdentityMaxBytes : kVaultMaxBytes;
    std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::size_t ad_size = std::min<std::size_t>(data[2] % 32, rest.size());
    const std::string_view associated_data = rest.substr(0, ad_size);
    rest.remove_prefix(ad_size);

    if (!seal_first) {
        auto opened = open_sealed(key, associated_data, rest, window);
        if (opened && (rest.size() < kSealedMinBytes || rest.size() > window))
            fuzz::invariant_failed("a file outside the window opened");
        // Without the key nothing opens, whatever the bytes.
        if (open_sealed(std::nullopt, associated_data, rest, window)) fuzz::invariant_failed("opened without a key");
        return 0;
    }

    const std::string file = seal_raw(rest, associated_data);
    auto opened = open_sealed(key, associated_data, file, window);
    const bool fits = file.size() <= window;
    const std::optional<Json> expected = parse_json(rest);
    if (opened.ok() != (fits && expected.has_value())) fuzz::invariant_failed("open and parse disagree");
    if (opened && *opened != *expected) fuzz::invariant_failed("the opened value is not the sealed one");
    if (fits && !file.empty()) {
        // One flipped bit anywhere makes the file fail to open.
        std::string altered = file;
        altered[rest.size() % altered.size()] ^= 0x01;
        if (open_sealed(key, associated_data, altered, window)) fuzz::invariant_failed("an altered file opened");
    }
    // A value sealed by the program itself opens to the same value.
    if (expected) {
        auto sealed = seal(key, associated_data, *expected);
        if (!sealed) fuzz::invariant_failed("seal failed");
        auto reopened = open_sealed(key, associated_data, *sealed, SIZE_MAX);
        if (!reopened || *reopened != *expected) fuzz::invariant_failed("seal and open disagree");
    }
    return 0;
}
