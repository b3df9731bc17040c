#include "home_server/native_state.h"

#include <algorithm>

#include "accounts/identity.h"
#include "accounts/vault.h"
#include "base/text.h"
#include "platform/files.h"
#include "updates/page_document.h"

namespace malvora {

namespace {

// The update thread writes one short status line; a longer file was not written by it.
constexpr std::size_t kMaxChannelStatusBytes = 4096;

// What the page says when the signed-in user's settings are not the stored ones.
constexpr std::string_view kVaultUnreadable =
    "No se pudieron leer tus ajustes guardados: ves los de fábrica. El archivo queda guardado aparte cuando "
    "cambies algo o vuelvas a iniciar sesión.";
constexpr std::string_view kVaultKeptAside =
    "No se pudieron leer tus ajustes anteriores: los guardamos aparte, sin tocarlos, y empezaste con ajustes "
    "nuevos.";

}  // namespace

std::string read_channel_status(const Profile& profile) {
    auto text = platform::read_file_at_most(profile.channel_status_file(), kMaxChannelStatusBytes);
    if (!text || !is_valid_utf8(*text)) return "Sin canal";
    return std::move(*text);
}

Result<Json> build_native_state(ServerContext& context, std::uint64_t page_revision) {
    // Built in this order so that a failed preferences load leaves "ms" unfixed; the text
    // comes out sorted by key whatever the order here.
    Json state = Json::object();
    state["version"] = page_revision;
    state["channel"] = read_channel_status(context.profile());
    state["user"] = context.accounts.session.user;
    state["api"] = kApiRevision;
    state["google"] = context.google.client.has_value();
    state["identity"] = read_identity(context.accounts);
    auto prefs = load_preferences(context.accounts);
    if (!prefs && !is_damaged_vault(prefs.error())) return prefs.error();
    // A vault that does not open leaves the page usable (signing out included): the settings
    // at their defaults, and a notice that says why.
    if (!prefs)
        state["notice"] = kVaultUnreadable;
    else if (context.accounts.session.vault_kept_aside)
        state["notice"] = kVaultKeptAside;
    state["prefs"] = prefs ? std::move(*prefs) : Json::object();
    state["eco"] = context.eco;
    state["shield"] = context.shield;
    if (!context.startup_ms) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - context.launch_instant);
        context.startup_ms = elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) : 0;
    }
    state["ms"] = *context.startup_ms;
    return state;
}

std::string script_safe_json(const Json& value) {
    std::string text = to_compact_json(value);
    // The usual case: nothing to escape. One pass over the bytes; find_first_of would look each
    // byte up in the set of three.
    const auto needs_escape = [](char c) { return c == '<' || c == '>' || c == '&'; };
    if (std::none_of(text.begin(), text.end(), needs_escape)) return text;
    std::string out;
    out.reserve(text.size() + 64);
    for (const char c : text) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// The page around its first placeholder, with `native_text` in between; the whole page and
// two empty pieces when it has none.
std::array<std::string_view, 3> split_at_placeholder(std::string_view page, std::size_t at,
                                                     std::string_view native_text) {
    if (at == std::string_view::npos) return {page, {}, {}};
    return {page.substr(0, at), native_text, page.substr(at + kPageNativePlaceholder.size())};
}

std::string joined(const std::array<std::string_view, 3>& pieces) {
    std::string out;
    out.reserve(pieces[0].size() + pieces[1].size() + pieces[2].size());
    for (const std::string_view piece : pieces) out.append(piece);
    return out;
}

}  // namespace

RenderedPage::RenderedPage(CurrentPage page, std::string native_text)
    : owned_html_(std::move(page.stored_html)),
      viewed_html_(owned_html_ ? std::string_view() : page.html()),
      native_text_(std::move(native_text)),
      placeholder_at_(owned_html_ ? owned_html_->find(kPageNativePlaceholder) : page.placeholder_at()) {}

RenderedPage::RenderedPage(PageView page, std::string native_text)
    : viewed_html_(page.html), native_text_(std::move(native_text)), placeholder_at_(page.placeholder_at) {}

std::array<std::string_view, 3> RenderedPage::pieces() const {
    // An owned page is viewed afresh each time: a short one moves with the object's own bytes.
    return split_at_placeholder(owned_html_ ? std::string_view(*owned_html_) : viewed_html_, placeholder_at_,
                                native_text_);
}

std::string RenderedPage::text() const { return joined(pieces()); }

Result<RenderedPage> render_home_page_pieces(ServerContext& context) {
    const PageView page = load_current_page(context.profile(), context.channel_key, context.page_buffers);
    auto state = build_native_state(context, page.revision);
    if (!state) return state.error();
    return RenderedPage(page, script_safe_json(*state));
}

}  // namespace malvora
