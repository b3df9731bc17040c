#pragma once

#include <string>

#include "base/result.h"

// The profile directory is the user's alone: on POSIX the launcher's folders are 0700 and the
// files in the profile 0600, whatever the umask, and a folder another user owns (as a
// `sudo -E` run leaves it) is named, with what to do, rather than failing somewhere inside.
namespace malvora {

/// Makes `<base>/MalvoraBrowser/<profile>`: `<base>` and its missing parents as usual, the two
/// folders of the launcher's own private (see `platform::make_private_directory`), also
/// where an earlier version made them open to others. Fails as `require_own_folder` does when
/// either of the two belongs to another user, naming the outer one.
Status make_profile_directory(const std::string& profile_directory);

/// Nothing when `folder` is missing or this user's; otherwise permission denied, naming the
/// folder, its owner and this user, with a `remedy` that says what to do: hand it back to this
/// user (sudo chown), or, for a launcher run as root on another user's folder, start it as
/// that user without sudo.
Status require_own_folder(const std::string& folder);

/// Every regular file of this user's directly in the profile gets mode 0600 (POSIX), so that a
/// profile an earlier version wrote under the usual umask is tightened. Never fails: a file
/// that cannot be changed is left as it is.
void make_profile_files_private(const std::string& profile_directory);

}  // namespace malvora
