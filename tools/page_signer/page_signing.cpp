/*
 * Makes Ed25519 keys and signed page documents with libsodium. A key is stored as the hexadecimal
 * text of its 32-byte seed, from which the full secret key is rebuilt on reading. Signing checks
 * the page and version, signs a message built from both, and puts page, signature and version into
 * one JSON text. That text goes through parse_page_document before it is returned. The seed and
 * key-file text buffers are overwritten after use, on the failure paths too.
 */
#include "tools/page_signer/page_signing.h"

#include <sodium.h>

#include "base/json.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/new_files.h"
#include "platform/whole_file.h"

namespace malvora::page_signing {

namespace {

// The result points into the caller's text and must not outlive it. For " ab\n" first is 1 and the
// last kept index is 2, so the length is 2; text of nothing but white space gives an empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view white = " \t\r\n";
    const std::size_t first = text.find_first_not_of(white);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(white) - first + 1);
}

}  // namespace

// The public half is dropped because public_key() can take it from the secret key again.
SigningKey SigningKey::generate() {
    SigningKey key;
    PagePublicKey public_key;
    crypto_sign_keypair(public_key.data(), key.secret_.data());
    return key;
}

Result<SigningKey> SigningKey::from_file_text(std::string_view text) {
    std::array<std::uint8_t, 32> seed;
    // Trimming is needed because file_text() ends the digits with a newline.
    const bool decoded = from_hex(trim(text), seed);
    if (!decoded) {
        // A failed decode may already have stored part of the seed, so it is wiped here as well.
        sodium_memzero(seed.data(), seed.size());
        return Error::invalid_data("not a signing key file (64 hexadecimal digits expected)");
    }
    SigningKey key;
    PagePublicKey public_key;
    // The same seed gives the same key pair each time, which is why the file needs to hold only
    // the seed.
    crypto_sign_seed_keypair(public_key.data(), key.secret_.data(), seed.data());
    sodium_memzero(seed.data(), seed.size());
    return key;
}

// Each copy holds its own secret and wipes it in its own destructor.
SigningKey::SigningKey(const SigningKey& other) : secret_(other.secret_) {}

// sodium_memzero is used because a plain memset on an object about to die may be optimized away.
SigningKey::~SigningKey() { sodium_memzero(secret_.data(), secret_.size()); }

PagePublicKey SigningKey::public_key() const {
    PagePublicKey key;
    // In libsodium's format the secret key carries the public key in its second half, so this
    // extracts it without the seed.
    crypto_sign_ed25519_sk_to_pk(key.data(), secret_.data());
    return key;
}

std::string SigningKey::file_text() const {
    return to_hex(secret_.data(), 32) + "\n";  // the seed is the first half of the secret key
}

PageSignature SigningKey::sign(std::string_view message) const {
    PageSignature signature;
    // The null pointer declines the signature length, which is fixed for Ed25519.
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_.data());
    return signature;
}

Result<PagePublicKey> make_key_file(const std::string& secret_key_path) {
    const SigningKey key = SigningKey::generate();
    std::string text = key.file_text();
    Status written = platform::create_private_file(secret_key_path, text);
    // Wiped before the result is looked at, so that a failed write does not leave the key text in
    // memory.
    sodium_memzero(text.data(), text.size());
    if (!written) return written.error();
    return key.public_key();
}

Result<SigningKey> read_key_file(const std::string& secret_key_path) {
    auto text = platform::read_file(secret_key_path);
    if (!text) return text.error();
    auto key = SigningKey::from_file_text(*text);
    // The key has its own decoded bytes by now, so the text can go whether or not it was accepted.
    sodium_memzero(text->data(), text->size());
    return key;
}

std::optional<std::uint64_t> parse_version(std::string_view text) {
    // Refusing leading zeros leaves one spelling for each version. A lone "0" passes here and is
    // refused by the minimum below.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t version = 0;
    if (!parse_unsigned_decimal(text, version) || version < kBuiltinPageRevision) return std::nullopt;
    return version;
}

Result<std::string> sign_page_document(std::string_view html, std::uint64_t version, const SigningKey& key) {
    if (!is_valid_utf8(html)) return Error::invalid_data("the page is not UTF-8 text");
    if (html.find(kPageNativePlaceholder) == std::string_view::npos)
        return Error::invalid_data("the page lacks the placeholder /*NATIVE*/null");
    // Repeated from parse_version, because a caller can pass a number that never went through it.
    if (version < kBuiltinPageRevision) return Error::invalid_data("the version must be at least 500");

    // The signed message is built from version and page together, so a signature made for one
    // version is not meant for the same page under another.
    const PageSignature signature = key.sign(page_signed_message(version, html));
    Json document = Json::object();
    document["html"] = std::string(html);
    document["sig"] = to_hex(signature.data(), signature.size());
    document["version"] = version;
    std::string text = to_compact_json(document);
    // Measured on the finished JSON, not on the page: escaping and the other fields add bytes, so
    // a page just under the limit can still be refused.
    if (text.size() > kMaxPageDocumentBytes)
        return Error::invalid_data("the document would be " + std::to_string(text.size()) +
                                   " bytes; the launcher accepts at most 500000");
    // What is published must be what the launcher accepts.
    if (!parse_page_document(text, key.public_key()))
        return Error::invalid_data("the signed document does not verify");
    return text;
}

// Surrounding white space is dropped, so a key copied with its newline from make-key's output is
// accepted.
std::optional<PagePublicKey> parse_public_key(std::string_view text) {
    PagePublicKey key;
    if (!from_hex(trim(text), key)) return std::nullopt;
    return key;
}

}  // namespace malvora::page_signing
