#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "platform/files.h"
#include "profile/profile_files.h"

// The profile: the user's folder of the browser's data, and the name of every file in it.
namespace malvora {

/// <base>/MalvoraBrowser/perfil5-prueba, where <base> is LOCALAPPDATA unchanged when set to
/// anything but the empty text, else the installation directory. An empty value counts as
/// unset: it would make a relative profile path, which the engine resolves against its own
/// folder, so launcher and engine would use different profiles.
std::string profile_directory(const std::string& installation_directory,
                              const std::optional<std::string>& local_app_data);

/// The two start-up settings of machine.json.
struct StartupFlags {
    bool eco = true;
    bool shield = true;
};

/// Each flag is on unless the settings object holds exactly the JSON literal false under
/// its key ("eco", "shield").
StartupFlags startup_flags(const Json& machine_settings);

/// One profile directory and the files the program keeps in it. A value: it names the files,
/// and reading or writing them is left to whoever uses the names.
class Profile {
public:
    explicit Profile(std::string directory) : directory_(std::move(directory)) {}

    /// The profile of this installation (see `profile_directory`).
    static Profile of_installation(const std::string& installation_directory,
                                   const std::optional<std::string>& local_app_data) {
        return Profile(profile_directory(installation_directory, local_app_data));
    }

    const std::string& directory() const { return directory_; }

    /// The path of `file_name` directly in the profile directory.
    std::string file(std::string_view file_name) const { return platform::join_path(directory_, file_name); }

    /// inicio.json, the guest's preferences.
    std::string settings_file() const { return file(kSettingsFile); }
    /// machine.json, the start-up settings.
    std::string machine_settings_file() const { return file(kMachineSettingsFile); }
    /// ventana, the running engine's process id.
    std::string engine_process_file() const { return file(kEngineProcessFile); }
    /// chromium, the engine's own profile folder.
    std::string engine_profile_folder() const { return file(kEngineProfileFolder); }
    /// estado.txt, the channel status.
    std::string channel_status_file() const { return file(kChannelStatusFile); }
    /// portada.json, the accepted page document.
    std::string stored_page_file() const { return file(kStoredPageFile); }
    /// update.part, from which each download's own name is made.
    std::string download_file() const { return file(kDownloadFile); }
    /// accounts.lock, whose lock a register holds.
    std::string register_lock_file() const { return file(kRegisterLockFile); }

    /// The start-up settings as machine.json gives them now (see `startup_flags`); both on
    /// when it is missing or unreadable.
    StartupFlags startup_flags() const;

private:
    std::string directory_;
};

}  // namespace malvora
