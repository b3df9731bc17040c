#pragma once

#include <string>

#include "base/result.h"

namespace malvora::platform {

/// What claiming the session's single-instance name found.
enum class InstanceClaim {
    only,          ///< this process holds the profile's lock (and the session's name where it could be made)
    another_runs,  ///< another launcher of this session runs: its window can be brought forward
    another_session_runs,  ///< a launcher this session does not know of holds the profile: one
                           ///< of another session, whose window cannot be reached from here
};

/// Claims the session-wide name `name` (a Windows object name such as "Local\\Name") for the
/// rest of the process's life; it is never given back before the process exits.
/// `profile_directory` is the folder two launchers must never share: both platforms lock a
/// file in it named after the part of `name` after its namespace (`FileLock`), on every
/// start. That lock held by another ends the claim whatever else was found; one that cannot
/// be taken at all is an error (the launcher never runs without it), which names the file.
/// Windows: also a named mutex, not owned, made with CreateMutexW. A mutex that existed:
/// another runs. The profile's lock held by another when the mutex was made fresh: another
/// session runs (its mutex lives in its own session); when the mutex exists but cannot be
/// opened (access denied: its holder runs with other rights, as an elevated launcher of this
/// user): another runs; when it could not be made for another reason (a squatting object of
/// another type): another session runs, as far as this one can tell.
/// POSIX: advisory locks (flock) on that file and on one of the same name in the per-user
/// runtime directory (XDG_RUNTIME_DIR when it is set to an absolute path), unless that is the
/// same file (compared by device and inode, so a trailing slash or a link changes nothing);
/// either held by another: another runs. A runtime lock that cannot be taken is left out. The
/// locks are not inherited by started children.
Result<InstanceClaim> claim_instance_name(const std::string& name, const std::string& profile_directory);

}  // namespace malvora::platform
