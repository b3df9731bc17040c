#include "updates/page_document.h"

#include <sodium.h>

#include <charconv>
#include <cstring>
#include <functional>

#include "base/text.h"
#include "home_page/builtin_page.h"
#include "platform/files.h"
#include "profile/profile.h"
#include "updates/page_document_reader.h"

namespace malvora {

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

namespace {

// Room in front of the document for the signed message's start: up to 20 digits of the
// version and the line feed. The html stands behind at least `{"html":"` besides.
constexpr std::size_t kMessageRoom = 24;

// The checks that follow the reading, over the members found in `buffers`: the html and the
// sig view them, with at least `kMessageRoom` bytes free in front of the html. The version's
// digits and a line feed are written there, so the signed message is the bytes that end with
// the html, where it stands.
std::optional<PageView> check_members(PageBuffers& buffers, std::uint64_t version, std::string_view html,
                                      std::string_view sig_text, const PagePublicKey& key) {
    if (version < kBuiltinPageRevision) return std::nullopt;
    const std::size_t placeholder_at = html.find(kPageNativePlaceholder);
    if (placeholder_at == std::string_view::npos) return std::nullopt;
    PageSignature signature;
    if (!from_hex(sig_text, signature)) return std::nullopt;
    char digits[20];
    const std::size_t digit_count = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, version).ptr - digits);
    char* const storage = buffers.data();
    const std::size_t html_at = static_cast<std::size_t>(html.data() - storage);
    const std::size_t message_at = html_at - digit_count - 1;
    std::memcpy(storage + message_at, digits, digit_count);
    storage[html_at - 1] = '\n';
    // libsodium's verification is the strict one: it refuses S at or above the group order
    // and an R or public key of small order.
    if (crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(storage + message_at),
                                    digit_count + 1 + html.size(), key.data()) != 0)
        return std::nullopt;
    return PageView{version, html, placeholder_at};
}

// The document of `size` bytes in `buffers.document_room(size)`. `original` gives its
// bytes again, unchanged, for the general reader when the one-pass reader gives up (it may have
// unescaped part of them in place by then).
std::optional<PageView> check_in_buffers(PageBuffers& buffers, std::size_t size, const PagePublicKey& key,
                                         const std::function<std::optional<std::string>()>& original) {
    if (size > kMaxPageDocumentBytes) return std::nullopt;
    // The JSON readers refuse invalid UTF-8 and a lone surrogate escape outright, so the
    // html here is exactly the text the maker signed, never a repaired copy of it.
    if (auto plain = read_plain_page_fields_in_place(buffers.document_room(size)))
        return check_members(buffers, plain->version, plain->html, plain->sig, key);
    const std::optional<std::string> again = original();
    if (!again) return std::nullopt;
    auto fields = read_json_page_fields(*again);
    if (!fields) return std::nullopt;
    // The unescaped members are never longer than the document they came from.
    const std::span<char> room = buffers.document_room(fields->html.size() + fields->sig.size());
    std::memcpy(room.data(), fields->html.data(), fields->html.size());
    std::memcpy(room.data() + fields->html.size(), fields->sig.data(), fields->sig.size());
    return check_members(buffers, fields->version, std::string_view(room.data(), fields->html.size()),
                         std::string_view(room.data() + fields->html.size(), fields->sig.size()), key);
}

}  // namespace

std::span<char> PageBuffers::document_room(std::size_t size) {
    // Grown (and its pages first touched) once: later loads neither allocate nor fault in.
    if (bytes_.size() < kMessageRoom + size) bytes_.resize(kMessageRoom + size);
    return std::span<char>(bytes_).subspan(kMessageRoom, size);
}

std::optional<PageDocument> parse_page_document(std::string_view bytes, const PagePublicKey& key) {
    if (bytes.size() > kMaxPageDocumentBytes) return std::nullopt;
    PageBuffers buffers;
    if (!bytes.empty()) std::memcpy(buffers.document_room(bytes.size()).data(), bytes.data(), bytes.size());
    const auto page = check_in_buffers(buffers, bytes.size(), key, [bytes] { return std::string(bytes); });
    if (!page) return std::nullopt;
    return PageDocument{page->revision, std::string(page->html)};
}

std::optional<PageView> load_page_document(const std::string& path, const PagePublicKey& key, PageBuffers& buffers) {
    auto size = platform::read_file_into(path, buffers.document_room());
    if (!size) return std::nullopt;
    return check_in_buffers(buffers, *size, key, [&path]() -> std::optional<std::string> {
        auto bytes = platform::read_file_at_most(path, kMaxPageDocumentBytes);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    });
}

std::optional<PageDocument> load_page_document(const std::string& path, const PagePublicKey& key) {
    PageBuffers buffers;
    const auto page = load_page_document(path, key, buffers);
    if (!page) return std::nullopt;
    return PageDocument{page->revision, std::string(page->html)};
}

std::optional<PageDocument> load_page_document(const std::string& path) {
    return load_page_document(path, channel_public_key());
}

PageView load_current_page(const Profile& profile, const PagePublicKey& key, PageBuffers& buffers) {
    if (auto stored = load_page_document(profile.stored_page_file(), key, buffers)) return *stored;
    const CurrentPage builtin{kBuiltinPageRevision, std::nullopt};
    return PageView{kBuiltinPageRevision, builtin.html(), builtin.placeholder_at()};
}

CurrentPage load_current_page(const Profile& profile, const PagePublicKey& key) {
    PageBuffers buffers;
    const PageView page = load_current_page(profile, key, buffers);
    if (page.revision == kBuiltinPageRevision && page.html.data() == builtin_page().data())
        return CurrentPage{kBuiltinPageRevision, std::nullopt};
    return CurrentPage{page.revision, std::string(page.html)};
}

CurrentPage load_current_page(const Profile& profile) {
    return load_current_page(profile, channel_public_key());
}

}  // namespace malvora
