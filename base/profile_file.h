#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace malvora {

/// The path of `file_name` in the directory of `settings_path` (<profile>/inicio.json): every
/// file the program keeps in the profile directory is named this way.
inline std::string profile_file(const std::string& settings_path, std::string_view file_name) {
    return platform::join_path(platform::parent_path(settings_path), file_name);
}

}  // namespace malvora
