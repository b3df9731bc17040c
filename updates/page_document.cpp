#include "updates/page_document.h"

#include <sodium.h>

#include "home_page/builtin_page.h"
#include "platform/files.h"
#include "profile/profile_files.h"
#include "updates/page_document_reader.h"

namespace malvora {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

template <std::size_t N>
bool decode_hex(std::string_view text, std::array<std::uint8_t, N>& out) {
    if (text.size() != N * 2) return false;
    for (std::size_t i = 0; i < N; ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

template bool decode_hex<32>(std::string_view, std::array<std::uint8_t, 32>&);
template bool decode_hex<64>(std::string_view, std::array<std::uint8_t, 64>&);

std::string_view CurrentPage::html() const { return stored_html ? std::string_view(*stored_html) : builtin_page(); }

std::size_t CurrentPage::placeholder_at() const {
    if (stored_html) return stored_html->find(kPageNativePlaceholder);
    // The built-in page is part of the program, so its placeholder is found once; searching
    // 57 KB of markup for it cost a third of a render.
    static const std::size_t builtin_at = builtin_page().find(kPageNativePlaceholder);
    return builtin_at;
}

std::string page_signed_message(std::uint64_t version, std::string_view html) {
    std::string message = std::to_string(version);
    message.reserve(message.size() + 1 + html.size());
    message.push_back('\n');
    message.append(html);
    return message;
}

std::optional<PageDocument> parse_page_document(std::string_view bytes, const PagePublicKey& key) {
    if (bytes.size() > kMaxPageDocumentBytes) return std::nullopt;
    // The JSON readers refuse invalid UTF-8 and a lone surrogate escape outright, so the
    // html here is exactly the text the maker signed, never a repaired copy of it.
    auto fields = read_page_fields(bytes);
    if (!fields) return std::nullopt;
    const std::uint64_t revision = fields->version;
    std::string& text = fields->html;
    const std::string& sig_text = fields->sig;
    if (revision < kBuiltinPageRevision) return std::nullopt;
    if (text.find(kPageNativePlaceholder) == std::string::npos) return std::nullopt;
    PageSignature signature;
    if (!decode_hex(sig_text, signature)) return std::nullopt;
    const std::string message = page_signed_message(revision, text);
    // libsodium's verification is the strict one: it refuses S at or above the group order
    // and an R or public key of small order.
    if (crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), key.data()) != 0)
        return std::nullopt;
    return PageDocument{revision, std::move(text)};
}

std::optional<PageDocument> load_page_document(const std::string& path, const PagePublicKey& key) {
    auto bytes = platform::read_file_at_most(path, kMaxPageDocumentBytes);
    if (!bytes) return std::nullopt;
    return parse_page_document(*bytes, key);
}

std::optional<PageDocument> load_page_document(const std::string& path) {
    return load_page_document(path, channel_public_key());
}

CurrentPage load_current_page(const std::string& settings_path, const PagePublicKey& key) {
    auto stored = load_page_document(profile_file(settings_path, kStoredPageFile), key);
    if (!stored) return CurrentPage{kBuiltinPageRevision, std::nullopt};
    return CurrentPage{stored->version, std::move(stored->html)};
}

CurrentPage load_current_page(const std::string& settings_path) {
    return load_current_page(settings_path, channel_public_key());
}

}  // namespace malvora
