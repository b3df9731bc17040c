#pragma once

#include <string>

#include "base/result.h"

namespace malvora::platform {

/// Opens `url` in the user's default web browser and returns without waiting for the page.
/// Windows: ShellExecuteW with the verb "open"; a return value of 32 or less fails. Linux:
/// `xdg-open` found on PATH, its output sent to the null device; it fails when none is
/// found, when it cannot be started, or when it ends with a non-zero exit code within a few
/// seconds (an opener still running then is taken to be the browser itself).
Status open_in_default_browser(const std::string& url);

}  // namespace malvora::platform
