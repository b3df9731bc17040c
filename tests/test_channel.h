#pragma once

// Test support for the update channel: a key pair of the test's own, and page documents
// written out by hand so that the loader is checked against text it did not produce.

#include <cstdint>
#include <string>
#include <string_view>

#include "updates/page_document.h"

namespace malvora::test_support {

/// A fresh Ed25519 key pair.
class TestChannelKey {
public:
    TestChannelKey();
    const PagePublicKey& public_key() const { return public_key_; }
    /// The signature of `message`, as 128 lowercase hexadecimal digits.
    std::string sign_hex(std::string_view message) const;
    /// The signature of the signed message for `version` and `html`.
    std::string sign_page_hex(std::uint64_t version, std::string_view html) const;
    /// {"html":<html as a JSON string>,"sig":...,"version":<version>} signed over `html`.
    std::string document(std::uint64_t version, std::string_view html) const;

private:
    PagePublicKey public_key_{};
    unsigned char secret_key_[64] = {};
};

/// `text` as a JSON string literal, quotes included (control characters, quote and backslash
/// escaped; other bytes as they are).
std::string json_string(std::string_view text);

/// A document from literal pieces: the version's JSON text, the html's JSON text, the sig.
std::string document_from_parts(std::string_view version_json, std::string_view html_json, std::string_view sig);

/// A short page text holding the placeholder, padded with `filler` to `size` bytes.
std::string page_of_size(std::size_t size, char filler = 'x');

}  // namespace malvora::test_support

namespace malvora::test_support {

/// Makes the program at `program_path` (a test's own copy of the launcher) trust `key` in
/// place of the channel key it was built with: every occurrence of the built key's 32
/// bytes is overwritten. The copy is then the launcher as a build configured with that key
/// would be; the product itself has no way to change its key. False when the built key is
/// not found in the program or the file cannot be rewritten.
bool trust_channel_key(const std::string& program_path, const PagePublicKey& key);

/// Makes the program at `program_path` (a test's own copy of the launcher) check the channel at
/// `address` in place of the built address, which `address` must match in length: every
/// occurrence of the built address's text is overwritten, as `trust_channel_key` does for the
/// key. False when the lengths differ, the built address is not found or the file cannot be
/// rewritten.
bool move_channel_address(const std::string& program_path, std::string_view address);

}  // namespace malvora::test_support
