#pragma once

#include <string>

#include "base/result.h"

// The system's curl, which makes every HTTPS request of the program.
namespace malvora::platform {

/// Where the system's curl is, worked out again for every call.
/// Windows: the value of `SystemRoot` joined with "System32/curl.exe" by `join_path` (a
/// backslash added only when the value does not end with a separator; the forward slash
/// kept). With `SystemRoot` unset it is the relative "System32/curl.exe", which names a file
/// under the working directory.
/// POSIX: the first regular, executable file named "curl" in the directories of `PATH`, in
/// their order, as a shell finds a program. Only absolute directories are searched: an empty
/// entry (which once meant the working directory) and a relative one are passed over, so a
/// curl that lies in the working directory is never the one run. When there is none, or no
/// `PATH` at all, the system's file-not-found error.
Result<std::string> system_curl_path();

/// The standard error to give a curl whose messages nobody reads (for `ProcessSpec`): the
/// null device on POSIX, where a launcher started from a terminal would print curl's words
/// there; empty (the launcher's own, left as it is) on Windows, where the launcher has none.
std::string curl_error_output();

}  // namespace malvora::platform
