/*
 * Turns each failure of reading or parsing into an empty object, so callers fall back to their
 * defaults.
 */
#include "profile/settings_file.h"

#include "platform/files.h"

namespace malvora {

Json read_json_object(const std::string& path) {
    auto bytes = platform::read_file_at_most(path, kMaxSettingsFileBytes);
    if (!bytes) return Json::object();
    auto value = parse_json(*bytes);
    if (!value || !value->is_object()) return Json::object();
    return std::move(*value);
}

}  // namespace malvora
