#pragma once

#include <cstddef>
#include <string>

#include "base/json.h"

namespace malvora {

/// The largest settings file `read_json_object` accepts.
inline constexpr std::size_t kMaxSettingsFileBytes = 16384;

/// Reads a small JSON settings file. Never fails: a file that cannot be read, is longer than
/// `kMaxSettingsFileBytes`, does not parse, or whose top-level value is not an object gives {}.
Json read_json_object(const std::string& path);

}  // namespace malvora
