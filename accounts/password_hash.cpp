/*
 * Makes Argon2id PHC strings for new passwords and checks passwords against stored ones. A stored
 * string is read strictly from front to back: each step removes what it matched from the same
 * view, and the cost and size bounds are checked before any hashing. New hashes go through
 * crypto_pwhash at our fixed parameters, while stored ones go through argon2id_hash_raw, which
 * also takes a lane count. verify_password rechecks only the hash size, so its PhcString should
 * come from parse_phc_string, which bounds memory, passes and lanes.
 */
#include "accounts/password_hash.h"

#include <sodium.h>

#include "accounts/argon2_core.h"
#include "platform/random.h"

namespace malvora {

namespace {

constexpr std::string_view kPhcPrefix = "$argon2id$v=19$m=";

// Takes `literal` from the front of `text`.
bool take(std::string_view& text, std::string_view literal) {
    // substr stops at the end of a short text, which then compares unequal; `text` is left
    // untouched on a mismatch.
    if (text.substr(0, literal.size()) != literal) return false;
    text.remove_prefix(literal.size());
    return true;
}

// Takes a decimal number from the front of `text`: digits only, no leading zero, at most seven
// digits (every bound is below that, so the value never overflows).
bool take_decimal(std::string_view& text, std::uint32_t& out) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // A lone "0" passes and "02" does not; the caller's range checks refuse the zero.
    if (digits == 0 || digits > 7 || (digits > 1 && text[0] == '0')) return false;
    out = 0;
    for (std::size_t i = 0; i < digits; ++i) out = out * 10 + static_cast<std::uint32_t>(text[i] - '0');
    text.remove_prefix(digits);
    return true;
}

// Canonical unpadded standard Base64 of at most `largest` bytes.
std::optional<std::string> decode_base64(std::string_view text, std::size_t largest) {
    unsigned char bytes[kPhcMaxHashBytes > kPhcMaxSaltBytes ? kPhcMaxHashBytes : kPhcMaxSaltBytes];
    if (largest > sizeof bytes) return std::nullopt;
    // libsodium's decoder reads some bytes outside the alphabet (0x80 and above among them) as
    // '/' or another digit, so the alphabet is checked here first.
    for (const char c : text) {
        const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '/';
        if (!digit) return std::nullopt;
    }
    std::size_t size = 0;
    const char* end = nullptr;
    // The decoder fails when the result would exceed `largest` or when leftover bits are not zero:
    // 22 characters carry 132 bits, so for 16 bytes the last 4 must be zero. Since `end` is
    // passed, stopping early is not an error by itself, hence the comparison with the end of the
    // text.
    if (sodium_base642bin(bytes, largest, text.data(), text.size(), nullptr, &size, &end,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

std::string encode_base64(std::string_view bytes) {
    // The room includes the NUL: 16 bytes need 23, and 22 remain after the resize.
    const std::size_t room = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    std::string text(room, '\0');
    sodium_bin2base64(text.data(), room, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    text.resize(room - 1);  // the encoder's terminating NUL
    return text;
}

}  // namespace

std::optional<PhcString> parse_phc_string(std::string_view text) {
    if (text.size() > kPasswordFileMaxBytes) return std::nullopt;
    PhcString phc;
    if (!take(text, kPhcPrefix) || !take_decimal(text, phc.memory_kib) || !take(text, ",t=") ||
        !take_decimal(text, phc.passes) || !take(text, ",p=") || !take_decimal(text, phc.lanes) || !take(text, "$"))
        return std::nullopt;
    // Argon2 needs at least 8 KiB per lane, so p=4 requires m of 32 or more.
    if (phc.passes < 1 || phc.passes > kPhcMaxPasses || phc.lanes < 1 || phc.lanes > kPhcMaxLanes ||
        phc.memory_kib < 8 * phc.lanes || phc.memory_kib > kPhcMaxMemoryKiB)
        return std::nullopt;

    // Any further '$' falls into the hash part, where the alphabet check refuses it, as it does
    // '=' padding or a line end.
    const std::size_t dollar = text.find('$');
    if (dollar == std::string_view::npos) return std::nullopt;
    auto salt = decode_base64(text.substr(0, dollar), kPhcMaxSaltBytes);
    auto hash = decode_base64(text.substr(dollar + 1), kPhcMaxHashBytes);
    // Only the minimums are left to check; the decoder has already enforced the maximums.
    if (!salt || !hash || salt->size() < kPhcMinSaltBytes || hash->size() < kPhcMinHashBytes) return std::nullopt;
    phc.salt = std::move(*salt);
    phc.hash = std::move(*hash);
    return phc;
}

std::string format_phc_string(std::string_view salt, std::string_view hash) {
    return std::string(kPhcPrefix) + std::to_string(kAccountHasherMemoryKiB) + ",t=" +
           std::to_string(kAccountHasherPasses) + ",p=" + std::to_string(kAccountHasherLanes) + "$" +
           encode_base64(salt) + "$" + encode_base64(hash);
}

Result<std::string> hash_new_password(std::string_view password) {
    // sodium_init picks the fastest Argon2 block function for this processor; a failure
    // leaves the portable one, which computes the same bytes.
    [[maybe_unused]] const int initialised = sodium_init();
    unsigned char salt[kAccountHasherSaltBytes];
    if (Status filled = platform::fill_random(salt, sizeof salt); !filled) return filled.error();
    unsigned char hash[kAccountHasherHashBytes];
    // crypto_pwhash takes memory in bytes (19456 KiB is 19,922,944) and always uses one lane.
    // Changing kAccountHasherLanes alone would write a p the hash was not computed with, and the
    // password would no longer verify.
    const int rc = crypto_pwhash(hash, sizeof hash, password.data(), password.size(), salt, kAccountHasherPasses,
                                 std::size_t{kAccountHasherMemoryKiB} * 1024, crypto_pwhash_ALG_ARGON2ID13);
    if (rc != 0) {
        sodium_memzero(hash, sizeof hash);
        return Error::invalid_data("the password cannot be hashed");
    }
    std::string phc = format_phc_string(std::string_view(reinterpret_cast<const char*>(salt), sizeof salt),
                                        std::string_view(reinterpret_cast<const char*>(hash), sizeof hash));
    sodium_memzero(hash, sizeof hash);
    return phc;
}

bool verify_password(const PhcString& stored, std::string_view password) {
    [[maybe_unused]] const int initialised = sodium_init();
    unsigned char computed[kPhcMaxHashBytes];
    // The upper bound protects `computed`; the lower one keeps an empty hash from matching every
    // password.
    if (stored.hash.size() < kPhcMinHashBytes || stored.hash.size() > sizeof computed) return false;
    // The output length must be the stored hash's own, because Argon2 mixes it into the
    // computation: a 20-byte hash is not the start of a 32-byte one.
    const int rc = argon2id_hash_raw(stored.passes, stored.memory_kib, stored.lanes, password.data(), password.size(),
                                     stored.salt.data(), stored.salt.size(), computed, stored.hash.size());
    // `computed` is compared only after a successful run, as a failed one may leave it unfilled.
    const bool same = rc == 0 && sodium_memcmp(computed, stored.hash.data(), stored.hash.size()) == 0;
    sodium_memzero(computed, sizeof computed);
    return same;
}

}  // namespace malvora
