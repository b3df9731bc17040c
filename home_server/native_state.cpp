#include "home_server/native_state.h"

#include "accounts/identity.h"
#include "accounts/vault.h"
#include "base/text.h"
#include "platform/files.h"
#include "updates/page_document.h"

namespace malvora {

std::string read_channel_status(const std::string& settings_path) {
    auto text = platform::read_file(profile_file(settings_path, "estado.txt"));
    if (!text || !is_valid_utf8(*text)) return "Sin canal";
    return std::move(*text);
}

Result<Json> build_native_state(ServerContext& context, std::uint64_t page_revision) {
    // Built in this order so that a failed preferences load leaves "ms" unfixed; the text
    // comes out sorted by key whatever the order here.
    Json state = Json::object();
    state["version"] = page_revision;
    state["channel"] = read_channel_status(context.settings_path);
    state["user"] = context.account.user;
    state["api"] = kApiRevision;
    state["google"] = context.google.client.has_value();
    state["identity"] = read_identity(context.account, context.settings_path);
    auto prefs = load_preferences(context.account, context.settings_path);
    if (!prefs) return prefs.error();
    state["prefs"] = std::move(*prefs);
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
    const std::string text = to_compact_json(value);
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

std::string place_native_state(std::string_view page, std::string_view native_text) {
    const std::size_t at = page.find(kNativePlaceholder);
    if (at == std::string_view::npos) return std::string(page);
    std::string out;
    out.reserve(page.size() - kNativePlaceholder.size() + native_text.size());
    out.append(page.substr(0, at)).append(native_text).append(page.substr(at + kNativePlaceholder.size()));
    return out;
}

Result<std::string> render_home_page(ServerContext& context) {
    const CurrentPage page = load_current_page(context.settings_path, context.channel_key);
    auto state = build_native_state(context, page.revision);
    if (!state) return state.error();
    return place_native_state(page.html(), script_safe_json(*state));
}

}  // namespace malvora
