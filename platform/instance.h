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

/// Claims the single-instance name `name` (an object name such as "Local\\Name") and locks
/// the file named after its last part ("Name") in `profile_directory`, the folder two
/// launchers must never share. The caller gets:
/// - `only`: this process now holds the profile's lock, and the session's name where it could
///   be had, until it exits (started children do not inherit them);
/// - `another_runs`: a launcher of this session runs, and its window can be brought forward;
/// - `another_session_runs` (Windows only): a launcher this session cannot reach holds the
///   profile's lock;
/// - an error naming the lock file when the profile's lock cannot be taken at all.
///
/// Windows: a named mutex (not owned) is made first; one that already existed gives
/// `another_runs` before the profile's lock is tried. Otherwise, with the profile's lock held
/// by another: `another_runs` when the mutex was refused (access denied: its holder runs with
/// other rights, as this user elevated), else `another_session_runs` (the mutex was made
/// fresh, or another kind of object squats its name).
///
/// POSIX: the profile's file and one of the same name in XDG_RUNTIME_DIR (when that is an
/// absolute path and not the same file) are locked with flock; either held by another gives
/// `another_runs`. A runtime lock that cannot be taken at all is left out.
Result<InstanceClaim> claim_instance_name(const std::string& name, const std::string& profile_directory);

}  // namespace malvora::platform
