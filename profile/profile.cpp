/*
 * Works out where the profile lies and which start-up flags its machine.json sets. The file is
 * read anew at each call, so a change on disk shows at the next one.
 */
#include "profile/profile.h"

#include "platform/files.h"
#include "profile/settings_file.h"

namespace malvora {

std::string profile_directory(const std::string& installation_directory,
                              const std::optional<std::string>& local_app_data) {
    const std::string base = local_app_data && !local_app_data->empty() ? *local_app_data : installation_directory;
    return platform::join_path(platform::join_path(base, "MalvoraBrowser"), "perfil5-prueba");
}

StartupFlags startup_flags(const Json& machine_settings) {
    const auto is_false = [&](const char* key) {
        const auto it = machine_settings.find(key);
        // The type is tested before get<bool>, which throws on a value such as 0 or "false".
        return it != machine_settings.end() && it->is_boolean() && !it->get<bool>();
    };
    return StartupFlags{!is_false("eco"), !is_false("shield")};
}

StartupFlags Profile::startup_flags() const {
    return malvora::startup_flags(read_json_object(machine_settings_file()));
}

}  // namespace malvora
