#pragma once

// Shared by the POSIX implementations of the platform layer.

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/result.h"

namespace malvora::platform::posix {

/// The error for an errno value: the system's message and the code.
inline Error os_error(int code) { return Error::os(code, std::system_category().message(code)); }

/// The error for the current errno.
inline Error last_os_error() { return os_error(errno); }

/// The first regular, executable file `name` in an absolute directory of PATH, in PATH's
/// order; empty and relative entries are passed over. None: the file-not-found error.
Result<std::string> find_program_on_path(std::string_view name);

}  // namespace malvora::platform::posix
