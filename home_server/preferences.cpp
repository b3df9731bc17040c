#include "home_server/preferences.h"

#include "accounts/vault.h"
#include "profile/profile_writes.h"

namespace malvora {

Result<Reply> store_preferences(ServerContext& context, const Json& request) {
    const auto profile = request.find("profile");
    if (profile == request.end() || !profile->is_string() ||
        profile->get_ref<const std::string&>() != context.accounts.session.user)
        return refusal();
    const auto prefs = request.find("prefs");
    if (prefs == request.end() || !prefs->is_object()) return refusal();

    // The launcher applies these two at its next start; the running one keeps its flags.
    Json machine = Json::object();
    const auto eco = prefs->find("eco");
    const auto shield = prefs->find("shield");
    machine["eco"] = eco == prefs->end() ? Json(nullptr) : *eco;
    machine["shield"] = shield == prefs->end() ? Json(nullptr) : *shield;
    // Replaced through machine.part like the other profile files: rewritten in place, a crash
    // between the truncation and the write would leave it empty, and the next start would turn
    // a switched-off filter back on.
    if (Status written = write_replacing(context.profile().machine_settings_file(), to_compact_json(machine)); !written)
        return written.error();

    if (Status saved = save_preferences(context.accounts, *prefs); !saved) return saved.error();
    return ok_reply("ok");
}

}  // namespace malvora
