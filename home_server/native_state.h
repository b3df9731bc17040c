#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "home_server/server_context.h"
#include "updates/page_document.h"

// The native state: what only the launcher knows, written into the home page in place of its
// placeholder before the page goes out.
namespace malvora {

/// The api revision of the POST actions this launcher understands.
inline constexpr int kApiRevision = 303;

/// The channel status: the whole text of estado.txt in `profile` as stored, or
/// "Sin canal" when it cannot be read, is not valid UTF-8, is longer than 4,096 bytes or is
/// not a plain file.
std::string read_channel_status(const Profile& profile);

/// The ten members of the native state for a page of revision `page_revision`. The first
/// build of a launch fixes the start-up milliseconds ("ms") in the context; later builds repeat
/// them. An I/O error from loading the preferences ends the build before "ms" is fixed; a
/// signed-in user's vault that does not open gives "prefs" {} and an eleventh member,
/// "notice", the text the page shows about it, as does a sign-in that kept such a vault aside.
Result<Json> build_native_state(ServerContext& context, std::uint64_t page_revision);

/// `value` as compact JSON with every '<', '>' and '&' written as a \u escape, so the text can
/// stand inside a script element without ending it.
std::string script_safe_json(const Json& value);

/// A rendered page kept in pieces so that it goes out without being copied: the page text up
/// to its first placeholder, the native state's text in place of the placeholder, the rest of
/// the page. A page without the placeholder is one piece, unchanged.
class RenderedPage {
public:
    RenderedPage(CurrentPage page, std::string native_text);

    /// A page that views storage kept elsewhere (the server thread's page buffers, or the
    /// built-in page): the pieces stay valid while that storage is not reused.
    RenderedPage(PageView page, std::string native_text);

    /// The page's bytes in order (unused pieces are empty). The views point into this object
    /// and the built-in page, and stay valid while the object lives.
    std::array<std::string_view, 3> pieces() const;

    /// The pieces joined into one text.
    std::string text() const;

private:
    std::optional<std::string> owned_html_;
    std::string_view viewed_html_;
    std::string native_text_;
    std::size_t placeholder_at_;
};

/// The current page with the native state in place of the first occurrence of the placeholder
/// (a page without it goes out unchanged), in pieces; or the I/O error that ends the request.
/// A stored page is read into the context's page buffers, so the result is valid until the
/// next render.
Result<RenderedPage> render_home_page_pieces(ServerContext& context);

}  // namespace malvora
