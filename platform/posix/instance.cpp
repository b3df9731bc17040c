#include "platform/instance.h"

#include <sys/stat.h>

#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/posix/posix.h"

namespace malvora::platform {

namespace {

// Both paths name one file, however they are spelled (a trailing slash, a link on the way).
bool same_file(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && posix::same_file(first, second);
}

}  // namespace

Result<InstanceClaim> claim_instance_name(const std::string& name, const std::string& profile_directory) {
    // "Local\Name": the namespace is the per-user runtime directory; the file is "Name".
    const std::size_t backslash = name.rfind('\\');
    const std::string file = backslash == std::string::npos ? name : name.substr(backslash + 1);

    // The profile's own lock: two launchers on one profile meet here whatever runtime
    // directory each of them sees (or none). Without it the launcher does not run.
    const std::string profile_path = join_path(profile_directory, file);
    auto profile_lock = FileLock::try_lock(profile_path);
    if (!profile_lock) return profile_lock.error();
    if (!profile_lock->has_value()) return InstanceClaim::another_runs;

    // The session's lock in the runtime directory: one launcher per session, whatever its
    // profile. One that cannot be used (missing, not writable, a file another user owns in a
    // folder not ours) leaves the profile's lock alone in charge, and so does a runtime
    // directory that is the profile itself: the lock taken above is that very file.
    const std::string runtime = get_environment_variable("XDG_RUNTIME_DIR").value_or("");
    if (!runtime.empty() && runtime.front() == '/') {
        const std::string session_path = join_path(runtime, file);
        if (!same_file(session_path, profile_path)) {
            auto session_lock = FileLock::try_lock(session_path);
            if (session_lock && !session_lock->has_value()) return InstanceClaim::another_runs;
            if (session_lock) (*session_lock)->keep_for_process_life();
        }
    }
    (*profile_lock)->keep_for_process_life();
    return InstanceClaim::only;
}

}  // namespace malvora::platform
