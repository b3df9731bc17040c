#include "platform/win32/win32.h"

#include "platform/instance.h"

namespace malvora::platform {

InstanceClaim claim_instance_name(const std::string& name, const std::string& fallback_directory) {
    (void)fallback_directory;
    const std::wstring wide = win32::to_utf16(name);
    // The handle is deliberately never closed: the name lives as long as this process.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    // Read at once: any later call may change it.
    const DWORD error = GetLastError();
    if (mutex == nullptr) {
        // A mutex that exists but may not be opened is held by a launcher of this session
        // running with other rights: two launchers must not share one profile.
        return error == ERROR_ACCESS_DENIED ? InstanceClaim::another_runs : InstanceClaim::only;
    }
    return error == ERROR_ALREADY_EXISTS ? InstanceClaim::another_runs : InstanceClaim::only;
}

}  // namespace malvora::platform
