#pragma once

#include <string>

namespace malvora::platform {

/// What claiming the session's single-instance name found.
enum class InstanceClaim {
    only,          ///< this process holds the name (or it could not be made: run as the only one)
    another_runs,  ///< another process holds it
};

/// Claims the session-wide name `name` (a Windows object name such as "Local\\Name") for the
/// rest of the process's life; it is never given back before the process exits.
/// `profile_directory` is the folder two launchers must never share; both platforms also
/// lock a file in it named after the part of `name` after its namespace.
/// Windows: a named mutex, not owned, made with CreateMutexW, and the profile's lock file
/// (LockFileEx) taken as well when it is free; the mutex exists already: another runs. A mutex that exists
/// but cannot be opened (access denied: its holder runs with other rights, as an elevated
/// launcher of this user or another user's launcher in this session) leaves it to the
/// profile's lock: held by another, another runs, else only. Any other failure to make the
/// mutex: only.
/// POSIX: advisory locks (flock) on that file in the profile directory and on one of the same
/// name in the per-user runtime directory (XDG_RUNTIME_DIR when it is set to an absolute
/// path); either held by another: another runs. A lock file that cannot be opened or locked,
/// or that another user owns, is left out; none usable at all: only. The locks are not
/// inherited by started children.
InstanceClaim claim_instance_name(const std::string& name, const std::string& profile_directory);

}  // namespace malvora::platform
