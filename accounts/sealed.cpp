#include "accounts/sealed.h"

#include <cstring>

#include <sodium.h>

#include "platform/random.h"

namespace malvora {

namespace {

// The buffers here are sized by the project's constants while libsodium works with its own, so a
// mismatch must stop the build.
static_assert(kSealedNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kSealedTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(VaultKey::kSize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// The cipher works on a copy of the key that is overwritten with zeros however the
// operation ends.
class WorkingKey {
public:
    explicit WorkingKey(const VaultKey& key) { std::memcpy(bytes_, key.data(), sizeof bytes_); }
    // Unlike a plain memset at the end of a lifetime, sodium_memzero is not optimized away as a
    // dead store.
    ~WorkingKey() { sodium_memzero(bytes_, sizeof bytes_); }
    WorkingKey(const WorkingKey&) = delete;
    WorkingKey& operator=(const WorkingKey&) = delete;
    const unsigned char* data() const { return bytes_; }

private:
    unsigned char bytes_[VaultKey::kSize];
};

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

Result<std::string> seal(const std::optional<VaultKey>& key, std::string_view associated_data, const Json& value) {
    unsigned char nonce[kSealedNonceBytes];
    if (Status filled = platform::fill_random(nonce, sizeof nonce); !filled) return filled.error();

    const std::string text = to_compact_json(value);
    if (!key) return Error::permission_denied("no vault key is held");

    std::string sealed(kSealedNonceBytes + text.size() + kSealedTagBytes, '\0');
    std::memcpy(sealed.data(), nonce, sizeof nonce);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data()) + kSealedNonceBytes;
    unsigned long long out_size = 0;
    int rc;
    {
        WorkingKey working(*key);
        rc = crypto_aead_xchacha20poly1305_ietf_encrypt(out, &out_size, bytes_of(text), text.size(),
                                                        bytes_of(associated_data), associated_data.size(),
                                                        nullptr, nonce, working.data());
    }
    if (rc != 0 || out_size != text.size() + kSealedTagBytes) return Error::invalid_data("encryption failed");
    return sealed;
}

Result<Json> open_sealed(const std::optional<VaultKey>& key, std::string_view associated_data,
                         std::string_view file_bytes, std::size_t largest_size) {
    // The lower bound also keeps the plaintext size below from wrapping: a file of 40 bytes gives
    // exactly 0.
    if (file_bytes.size() < kSealedMinBytes || file_bytes.size() > largest_size)
        return Error::invalid_data("sealed file size out of range");
    if (!key) return Error::permission_denied("no vault key is held");

    const std::string_view nonce = file_bytes.substr(0, kSealedNonceBytes);
    const std::string_view cipher = file_bytes.substr(kSealedNonceBytes);
    std::string plaintext(cipher.size() - kSealedTagBytes, '\0');
    unsigned long long plain_size = 0;
    int rc;
    {
        WorkingKey working(*key);
        rc = crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plaintext.data()),
                                                        &plain_size, nullptr, bytes_of(cipher), cipher.size(),
                                                        bytes_of(associated_data), associated_data.size(),
                                                        bytes_of(nonce), working.data());
    }
    // A failed tag check ends here, so unauthenticated text never reaches the parser.
    if (rc != 0 || plain_size != plaintext.size()) return Error::invalid_data("sealed file does not authenticate");

    auto value = parse_json(plaintext);
    if (!value) return Error::invalid_data("sealed file does not hold JSON");
    return std::move(*value);
}

}  // namespace malvora
