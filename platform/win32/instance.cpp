#include "platform/win32/win32.h"

#include <optional>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/instance.h"

namespace malvora::platform {

InstanceClaim claim_instance_name(const std::string& name, const std::string& profile_directory) {
    const std::wstring wide = win32::to_utf16(name);
    // The handle is deliberately never closed: the name lives as long as this process.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    // Read at once: any later call may change it.
    const DWORD error = GetLastError();
    if (mutex != nullptr && error == ERROR_ALREADY_EXISTS) return InstanceClaim::another_runs;

    // The profile's lock, held by every launcher, is what decides when the mutex exists but
    // may not be opened: its holder runs with other rights, either this user elevated (the
    // same profile, so it holds this lock) or another user of this session (a profile of
    // their own).
    const std::size_t backslash = name.rfind('\\');
    const std::string file = backslash == std::string::npos ? name : name.substr(backslash + 1);
    auto lock = FileLock::try_lock(join_path(profile_directory, file));
    if (lock && lock->has_value()) (*lock)->keep_for_process_life();
    if (mutex == nullptr && error == ERROR_ACCESS_DENIED && lock && !lock->has_value())
        return InstanceClaim::another_runs;
    return InstanceClaim::only;
}

}  // namespace malvora::platform
