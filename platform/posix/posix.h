#pragma once

// Shared by the POSIX implementations of the platform layer.

#include <cerrno>
#include <string>
#include <system_error>

#include "base/error.h"

namespace malvora::platform::posix {

/// The error for an errno value: the system's message and the code.
inline Error os_error(int code) { return Error::os(code, std::system_category().message(code)); }

/// The error for the current errno.
inline Error last_os_error() { return os_error(errno); }

}  // namespace malvora::platform::posix
