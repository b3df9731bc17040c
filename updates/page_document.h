#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "profile/profile.h"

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

/// Storage a thread keeps for reading stored page documents, so that once it has grown a load
/// allocates nothing: the file's bytes are read into it, the html is unescaped where it stands,
/// and the version's digits are written just before the html, which makes the signed message
/// without a copy of it. Holds the last page loaded through it, until the next load.
class PageBuffers {
public:
    /// Where a document of up to `size` bytes is put, behind room for the version's digits.
    /// The storage grows to fit and never shrinks, so a thread that keeps the buffers pays for
    /// the largest document once.
    std::span<char> document_room(std::size_t size = kMaxPageDocumentBytes + 1);

    /// The start of the storage, in front of `document_room()`.
    char* data() { return bytes_.data(); }

private:
    std::string bytes_;
};

/// A page that verified, as loaded through `PageBuffers`: its html views the buffers (or the
/// built-in page), valid until those buffers are next used.
struct PageView {
    std::uint64_t revision;
    std::string_view html;
    /// Where the first placeholder starts in `html`, or npos when it holds none.
    std::size_t placeholder_at;
};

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

/// Checks a page document held in memory against `key`: at most `kMaxPageDocumentBytes` of one JSON
/// object whose "version" is an unsigned integer literal of at least `kBuiltinPageRevision` that
/// fits in 64 bits, whose "html" is a string holding the placeholder, and whose "sig" is 128
/// hexadecimal digits of a strict Ed25519 signature (canonical S, no small-order R or key) over
/// `page_signed_message`. Nothing when any check fails; never says which.
std::optional<PageDocument> parse_page_document(std::string_view bytes, const PagePublicKey& key);

/// `parse_page_document` of the file at `path`. Each read opens the file once and takes at
/// most `kMaxPageDocumentBytes` + 1 bytes from that one handle, so a larger file (or one
/// swapped in while it is read) is refused without being read whole, and what is checked is
/// always the bytes of one read. Nothing when it cannot be read.
std::optional<PageDocument> load_page_document(const std::string& path, const PagePublicKey& key);

/// `load_page_document` read through `buffers`, which hold the page it gives; the file is read
/// a second time only for a document that is not in the plain form the maker writes.
std::optional<PageView> load_page_document(const std::string& path, const PagePublicKey& key, PageBuffers& buffers);

/// `load_page_document` against the channel's own key.
std::optional<PageDocument> load_page_document(const std::string& path);

/// The stored portada.json of `profile` when it verifies against `key`, else
/// the built-in page with revision `kBuiltinPageRevision`. Read again for every request.
CurrentPage load_current_page(const Profile& profile, const PagePublicKey& key);

/// `load_current_page` read through `buffers`: the stored page's html views them, the
/// built-in page is used in place. What the home server thread calls for every request.
PageView load_current_page(const Profile& profile, const PagePublicKey& key, PageBuffers& buffers);

/// `load_current_page` against the channel's own key.
CurrentPage load_current_page(const Profile& profile);

}  // namespace malvora
