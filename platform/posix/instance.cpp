#include "platform/instance.h"

#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace malvora::platform {

InstanceClaim claim_instance_name(const std::string& name, const std::string& fallback_directory) {
    // "Local\Name": the namespace is the per-user runtime directory; the file is "Name".
    const std::size_t backslash = name.rfind('\\');
    const std::string file = backslash == std::string::npos ? name : name.substr(backslash + 1);
    // Without a runtime directory the profile directory holds the lock: it is the user's
    // own and it is what two launchers must not share.
    std::string directory = get_environment_variable("XDG_RUNTIME_DIR").value_or("");
    if (directory.empty() || directory.front() != '/') directory = fallback_directory;

    auto lock = FileLock::try_lock(join_path(directory, file));
    if (!lock) return InstanceClaim::only;
    if (!lock->has_value()) return InstanceClaim::another_runs;
    (*lock)->keep_for_process_life();
    return InstanceClaim::only;
}

}  // namespace malvora::platform
