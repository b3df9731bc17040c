/*
 * Prepares the profile's two private folders from the outside in, stopping at the first error, and
 * separately tightens files that already lie in the profile. Each folder's owner is checked before
 * the folder is made or changed, so a foreign one yields an error with a remedy. Tightening files
 * reports nothing back.
 */
#include "profile/private_profile.h"

#include "platform/files.h"

namespace malvora {

Status make_profile_directory(const std::string& profile_directory) {
    const std::string launcher_folder = platform::parent_path(profile_directory);
    if (Status base = platform::create_directories(platform::parent_path(launcher_folder)); !base) return base;
    // The outer folder comes first because the profile lies inside it: when root owns both, the
    // loop returns at MalvoraBrowser and never reaches perfil5-prueba.
    for (const std::string& folder : {launcher_folder, profile_directory}) {
        // An owner's check first: a folder of another user's is named, not failed on inside.
        if (Status own = require_own_folder(folder); !own) return own;
        if (Status made = platform::make_private_directory(folder); !made) return made;
    }
    return {};
}

Status require_own_folder(const std::string& folder) {
    const std::optional<platform::ForeignOwner> foreign = platform::foreign_owner(folder);
    if (!foreign) return {};
    Error error = Error::permission_denied("La carpeta " + folder + " pertenece a " + foreign->owner + ", no a " +
                                           foreign->user + ".");
    // The remedy depends on who is running: root is told to start as the owner, anyone else to
    // take the folder back.
    if (foreign->user == "root")
        error.remedy = "Abrí Malvora como " + foreign->owner + ", sin sudo.";
    else
        error.remedy = "Quedó de una vez que Malvora se abrió con sudo: devolvésela con sudo chown -R " +
                       foreign->user + " '" + folder + "' y volvé a abrir Malvora.";
    return error;
}

void make_profile_files_private(const std::string& profile_directory) {
    auto names = platform::list_directory(profile_directory);
    if (!names) return;
    for (const std::string& name : *names) (void)platform::make_private_file(platform::join_path(profile_directory, name));
}

}  // namespace malvora
