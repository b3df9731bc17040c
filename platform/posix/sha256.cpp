/*
 * Computes SHA-256 through libcrypto's EVP interface. start makes a context, update feeds it any
 * number of pieces, and finish takes the digest and frees the context, after which both update and
 * finish return an error.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

namespace malvora::platform {

namespace {

// libcrypto reports failures on its own error queue, which nobody here reads; the error says
// which step failed.
Error crypto_error(const char* step) { return Error::invalid_data(std::string("SHA-256: ") + step + " failed"); }

}  // namespace

Result<Sha256> Sha256::start() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) return crypto_error("context allocation");
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return crypto_error("initialisation");
    }
    // From here state_ owns the context and frees it through StateTraits; the failure path above
    // has to free it by hand.
    Sha256 digest;
    digest.state_.reset(context);
    return digest;
}

void Sha256::StateTraits::close(void* state) { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state)); }

Status Sha256::update(const void* bytes, std::size_t size) {
    if (!state_) return crypto_error("update after the end");
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_.get()), bytes, size) != 1) return crypto_error("update");
    return {};
}

Result<std::array<std::uint8_t, 32>> Sha256::finish() {
    if (!state_) return crypto_error("second finish");
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    const int ok = EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_.get()), digest.data(), &length);
    // Released whether or not the final step worked, so an empty state_ marks a digest as ended.
    state_.reset();
    if (ok != 1 || length != digest.size()) return crypto_error("finish");
    return digest;
}

}  // namespace malvora::platform
