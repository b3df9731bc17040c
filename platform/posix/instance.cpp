#include "platform/instance.h"

#include <optional>

#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace malvora::platform {

namespace {

enum class Lock { taken, held_by_another, unusable };

// Takes the lock on `path` for the rest of the process's life when it is free.
Lock lock_for_process_life(const std::string& path, std::optional<FileLock>& kept) {
    auto lock = FileLock::try_lock(path);
    if (!lock) return Lock::unusable;
    if (!lock->has_value()) return Lock::held_by_another;
    kept = std::move(*lock);
    return Lock::taken;
}

}  // namespace

InstanceClaim claim_instance_name(const std::string& name, const std::string& profile_directory) {
    // "Local\Name": the namespace is the per-user runtime directory; the file is "Name".
    const std::size_t backslash = name.rfind('\\');
    const std::string file = backslash == std::string::npos ? name : name.substr(backslash + 1);

    // The profile's own lock: two launchers on one profile meet here whatever runtime
    // directory each of them sees (or none).
    std::optional<FileLock> profile_lock, session_lock;
    if (lock_for_process_life(join_path(profile_directory, file), profile_lock) == Lock::held_by_another)
        return InstanceClaim::another_runs;

    // The session's lock in the runtime directory: one launcher per session, whatever its
    // profile. One that cannot be used (missing, not writable, a file another user owns)
    // leaves the profile's lock alone in charge.
    const std::string runtime = get_environment_variable("XDG_RUNTIME_DIR").value_or("");
    if (!runtime.empty() && runtime.front() == '/' && runtime != profile_directory &&
        lock_for_process_life(join_path(runtime, file), session_lock) == Lock::held_by_another)
        return InstanceClaim::another_runs;

    if (profile_lock) profile_lock->keep_for_process_life();
    if (session_lock) session_lock->keep_for_process_life();
    return InstanceClaim::only;
}

}  // namespace malvora::platform
