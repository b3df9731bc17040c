#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "platform/owned_handle.h"

namespace malvora::platform {

/// An exclusive advisory lock on a file (flock on POSIX, LockFileEx on Windows), held until
/// the object goes or `keep_for_process_life` gives it up to the process. The file is opened
/// so that a started child does not inherit it, and so it never holds the child's lock.
/// Move-only.
class FileLock {
public:
    /// Takes the lock without waiting, on the file that `path` names when this returns:
    /// nothing when another holder has it, an error (whose text names the file) when it cannot
    /// be made or locked. POSIX: the file is opened read-only (all flock needs) and made where
    /// it is missing, mode 0600 whatever the umask; an existing one of this user's is set to
    /// 0600, also one its owner made unreadable. A file that is not this user's (another
    /// user's file, a link, no regular file) is never locked and never replaced, since another
    /// launcher may hold it: the error is permission denied, and its `remedy` says what to do.
    /// A file renamed or removed while it was being locked is locked anew.
    static Result<std::optional<FileLock>> try_lock(const std::string& path);

    /// Keeps the lock until the process exits: the file stays open and locked, unowned.
    void keep_for_process_life();

private:
    FileLock() = default;
    // Closing the only descriptor (handle) of the open file ends the lock.
#ifdef _WIN32
    OwnedKernelHandle handle_;
#else
    OwnedDescriptor fd_;
#endif
};

}  // namespace malvora::platform
