#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace malvora {

/// The page the home server sends: its revision, and the stored document's page text when
/// one is served (the built-in page is used in place, without a copy).
struct CurrentPage {
    std::uint64_t revision;
    std::optional<std::string> stored_html;

    std::string_view html() const;

    /// Where the first placeholder starts in `html()`, or npos when it holds none.
    std::size_t placeholder_at() const;
};

/// The revision of the page built into the launcher.
inline constexpr std::uint64_t kBuiltinPageRevision = 500;

/// The largest page document accepted, from the channel or from the profile directory.
inline constexpr std::size_t kMaxPageDocumentBytes = 500000;

/// The text the page's script holds until the launcher replaces it with the native state;
/// every page document's html must hold it.
inline constexpr std::string_view kPageNativePlaceholder = "/*NATIVE*/null";

/// An Ed25519 public key (RFC 8032 encoding).
using PagePublicKey = std::array<std::uint8_t, 32>;

/// An Ed25519 signature: R then S.
using PageSignature = std::array<std::uint8_t, 64>;

/// The key the launcher was built to trust (the build setting MALVORA_CHANNEL_PUBLIC_KEY).
const PagePublicKey& channel_public_key();

/// A page document that verified: its version and its page text.
struct PageDocument {
    std::uint64_t version;
    std::string html;
};

/// The bytes a page document's signature covers: the decimal digits of `version`, one line
/// feed, then the html text exactly (after JSON unescaping).
std::string page_signed_message(std::uint64_t version, std::string_view html);

/// Decodes exactly `out.size() * 2` hexadecimal digits (either case) into `out`. False, with
/// `out` unspecified, for any other length or a character that is not a hexadecimal digit.
template <std::size_t N>
bool decode_hex(std::string_view text, std::array<std::uint8_t, N>& out);

/// Checks a page document held in memory against `key`: at most `kMaxPageDocumentBytes` of one JSON
/// object whose "version" is an unsigned integer literal of at least `kBuiltinPageRevision` that
/// fits in 64 bits, whose "html" is a string holding the placeholder, and whose "sig" is 128
/// hexadecimal digits of a strict Ed25519 signature (canonical S, no small-order R or key) over
/// `page_signed_message`. Nothing when any check fails; never says which.
std::optional<PageDocument> parse_page_document(std::string_view bytes, const PagePublicKey& key);

/// `parse_page_document` of the file at `path`. The file is opened once and at most
/// `kMaxPageDocumentBytes` + 1 bytes are read from that one handle, so a larger file (or one
/// swapped in while it is read) is refused without being read whole. Nothing when it cannot
/// be read.
std::optional<PageDocument> load_page_document(const std::string& path, const PagePublicKey& key);

/// `load_page_document` against the channel's own key.
std::optional<PageDocument> load_page_document(const std::string& path);

/// The stored portada.json of the profile directory when it verifies against `key`, else
/// the built-in page with revision `kBuiltinPageRevision`. Read again for every request.
CurrentPage load_current_page(const std::string& settings_path, const PagePublicKey& key);

/// `load_current_page` against the channel's own key.
CurrentPage load_current_page(const std::string& settings_path);

}  // namespace malvora
