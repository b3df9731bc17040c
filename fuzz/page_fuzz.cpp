// The page-document loader over arbitrary bytes, built twice from this one source:
//   fuzz_page           the loader as it is, against a test key: nothing unsigned passes;
//   fuzz_page_unsigned  linked with crypto_sign_verify_detached wrapped by a stub that calls
//                       every signature valid (signature_stub.cpp, -Wl,--wrap), so the fuzzer
//                       reaches what the loader does with a document past its signature.
// Both check first that the document's one-pass reader agrees with the general JSON reader.
// The target finds out which build it is by asking the (possibly wrapped) check itself about
// an all-zero signature, which no real key accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

#include "base/json.h"
#include "base/text.h"
#include "fuzz/fuzz_support.h"
#include "updates/page_document.h"
#include "updates/page_document_reader.h"

using namespace malvora;

namespace {

// The test key every signed seed was made with: the Ed25519 key pair of 32 bytes of 0x42.
const PagePublicKey& test_key() {
    static const PagePublicKey key = [] {
        unsigned char seed[crypto_sign_SEEDBYTES];
        for (auto& b : seed) b = 0x42;
        unsigned char secret[crypto_sign_SECRETKEYBYTES];
        PagePublicKey out{};
        crypto_sign_seed_keypair(out.data(), secret, seed);
        sodium_memzero(secret, sizeof secret);
        return out;
    }();
    return key;
}

bool signature_check_stubbed() {
    static const bool stubbed = [] {
        const unsigned char zero_signature[crypto_sign_BYTES] = {};
        return crypto_sign_verify_detached(zero_signature, nullptr, 0, test_key().data()) == 0;
    }();
    return stubbed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The loader's one-pass reader either leaves a text to the JSON reader or agrees with it.
    if (const auto plain = read_plain_page_fields(bytes)) {
        const auto general = read_json_page_fields(bytes);
        if (!general || !(*general == *plain)) fuzz::invariant_failed("the one-pass reader disagrees with the JSON reader");
    }
    const std::optional<PageDocument> page = parse_page_document(bytes, test_key());
    if (!page) return 0;

    // Whatever passes is a JSON object of the three members, as the loader promises.
    if (size > kMaxPageDocumentBytes) fuzz::invariant_failed("a document over 500,000 bytes passed");
    const std::optional<Json> value = parse_json(bytes);
    if (!value || !value->is_object()) fuzz::invariant_failed("a document that is no JSON object passed");
    const Json& version = (*value)["version"];
    const Json& html = (*value)["html"];
    const Json& sig = (*value)["sig"];
    if (!version.is_number_unsigned() || version.get<std::uint64_t>() != page->version || page->version < 500)
        fuzz::invariant_failed("the version is not the document's unsigned version of 500 or more");
    if (!html.is_string() || html.get<std::string>() != page->html) fuzz::invariant_failed("the html is not the document's");
    if (page->html.find(kPageNativePlaceholder) == std::string::npos) fuzz::invariant_failed("no placeholder");
    if (!sig.is_string() || sig.get<std::string>().size() != 128) fuzz::invariant_failed("no 128-digit signature");
    if (!is_valid_utf8(page->html)) fuzz::invariant_failed("the html is not UTF-8");
    if (!signature_check_stubbed()) {
        // With the real check, only a document the test key signed gets here: the signature
        // must verify over the very message the loader describes.
        PageSignature signature{};
        if (!from_hex(sig.get<std::string>(), signature)) fuzz::invariant_failed("an undecodable signature passed");
        const std::string message = page_signed_message(page->version, page->html);
        if (crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                        message.size(), test_key().data()) != 0)
            fuzz::invariant_failed("a document whose signature does not verify passed");
    }
    return 0;
}
