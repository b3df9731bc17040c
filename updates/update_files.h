#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace malvora {

/// The accepted page document, replaced only by the rename of a verified newer download.
inline constexpr std::string_view kStoredPageFile = "portada.json";
/// curl's output during a check.
inline constexpr std::string_view kDownloadFile = "update.part";
/// The latest channel status, read by the page renderer.
inline constexpr std::string_view kStatusFile = "estado.txt";

/// The path of `file_name` in the profile directory, the directory of `settings_path`.
inline std::string update_file(const std::string& settings_path, std::string_view file_name) {
    return platform::join_path(platform::parent_path(settings_path), file_name);
}

}  // namespace malvora
