#include "launcher/engine.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/window.h"
#include "profile/private_profile.h"
#include "profile/profile_writes.h"

namespace malvora {

platform::ProcessSpec engine_command(const std::string& installation_directory, const Profile& profile,
                                     const std::string& home_url, bool shield) {
    const std::string engine_directory = platform::join_path(installation_directory, "chromium");
    platform::ProcessSpec command;
    command.program = platform::join_path(engine_directory, platform::executable_file_name("MalvoraWeb"));
    command.working_directory = engine_directory;
    command.args = {
        "--malvora-home=" + home_url,
        "--malvora-profile=" + profile.engine_profile_folder(),
        shield ? "--malvora-filter=1" : "--malvora-filter=0",
    };
    return command;
}

Result<platform::Process> launch_engine(const std::string& installation_directory, const Profile& profile,
                                        const std::string& home_url, bool shield) {
    // The engine cannot use a folder a `sudo -E` run left it; that is said, with what to do.
    const std::string engine_profile = profile.engine_profile_folder();
    if (Status own = require_own_folder(engine_profile); !own) return own.error();
    if (Status created = platform::make_private_directory(engine_profile); !created) return created.error();
    auto engine = platform::start_process(engine_command(installation_directory, profile, home_url, shield));
    // The engine's first window may come to the front only if this launcher, in the foreground
    // since the user started it, passes the right on; refused, the window opens behind.
    if (engine) (void)platform::allow_foreground_window(engine->id());
    return engine;
}

void record_engine_process(const Profile& profile, const platform::Process& engine) {
    // Replaced through a temporary file of its own, so that a link (or another user's file) in
    // its place is never written through.
    (void)write_replacing(profile.engine_process_file(), std::to_string(engine.id()));
}

Result<std::uint32_t> wait_engine(platform::Process& engine) { return engine.wait(); }

Error engine_exit_error(std::uint32_t exit_code) {
    std::string status;
    if (exit_code & 0x80000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(exit_code));
        status = std::string("exit code: 0x") + hex;
    } else {
        status = "exit code: " + std::to_string(exit_code);
    }
    return Error::other("Chromium terminó con " + status + ".");
}

}  // namespace malvora
