#pragma once

#include <string>

#include "base/result.h"

namespace malvora::platform {

/// Opens `url` in the user's default web browser and returns without waiting for the page.
/// Windows: ShellExecuteW with the verb "open"; a return value of 32 or less fails. Linux:
/// `xdg-open` found on PATH, its output sent to the null device; it fails when none is
/// found or when it cannot be started. It returns as soon as the opener has started; a
/// thread of its own waits for the opener's end, so that none is left as a zombie.
Status open_in_default_browser(const std::string& url);

}  // namespace malvora::platform
