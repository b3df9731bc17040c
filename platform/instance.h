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
/// Windows: a named mutex, not owned, made with CreateMutexW; it exists already, or exists and
/// cannot be opened (access denied, as when its holder runs elevated): another runs; any
/// other failure to make it: only.
/// POSIX: an advisory lock on a file named after the part of `name` after its namespace, in
/// the per-user runtime directory (XDG_RUNTIME_DIR when it is set to an absolute path), else
/// in `fallback_directory` (also when the runtime directory's file cannot be opened); locked
/// by another: another runs; no file can be opened or locked: only. The lock is not inherited
/// by started children.
InstanceClaim claim_instance_name(const std::string& name, const std::string& fallback_directory);

}  // namespace malvora::platform
