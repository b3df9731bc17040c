#include "platform/win32/win32.h"

#include <optional>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/instance.h"

namespace malvora::platform {

Result<InstanceClaim> claim_instance_name(const std::string& name, const std::string& profile_directory) {
    const std::wstring wide = win32::to_utf16(name);
    // The handle is deliberately never closed: the name lives as long as this process.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    // Read at once: any later call may change it.
    const DWORD error = GetLastError();
    if (mutex != nullptr && error == ERROR_ALREADY_EXISTS) return InstanceClaim::another_runs;

    // The mutex is the session's; the profile's lock, taken by every launcher that goes on, is
    // what keeps a second one off the profile whatever the mutex said: made fresh (the holder
    // runs in another session), denied (its holder runs with other rights, as this user
    // elevated) or not made at all (another kind of object squats its name).
    const std::size_t backslash = name.rfind('\\');
    const std::string file = backslash == std::string::npos ? name : name.substr(backslash + 1);
    auto lock = FileLock::try_lock(join_path(profile_directory, file));
    if (!lock) return lock.error();
    if (!lock->has_value()) {
        const bool denied = mutex == nullptr && error == ERROR_ACCESS_DENIED;
        return denied ? InstanceClaim::another_runs : InstanceClaim::another_session_runs;
    }
    (*lock)->keep_for_process_life();
    return InstanceClaim::only;
}

}  // namespace malvora::platform
