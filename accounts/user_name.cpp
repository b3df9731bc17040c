#include "accounts/user_name.h"

#include "base/text.h"

namespace malvora {

std::optional<std::string> validate_user_name(std::string_view name) {
    std::string prepared = ascii_lower(trim_unicode_white_space(name));
    if (prepared.size() < 3 || prepared.size() > 22) return std::nullopt;
    for (const char c : prepared)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
    return prepared;
}

}  // namespace malvora
