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
    const std::string runtime = get_environment_variable("XDG_RUNTIME_DIR").value_or("");
    const bool has_runtime = !runtime.empty() && runtime.front() == '/';
    auto lock = FileLock::try_lock(join_path(has_runtime ? runtime : fallback_directory, file));
    // A runtime directory that is named but unusable (gone, not writable): the profile's.
    if (!lock && has_runtime) lock = FileLock::try_lock(join_path(fallback_directory, file));
    if (!lock) return InstanceClaim::only;
    if (!lock->has_value()) return InstanceClaim::another_runs;
    (*lock)->keep_for_process_life();
    return InstanceClaim::only;
}

}  // namespace malvora::platform
