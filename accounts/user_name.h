#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace malvora {

/// The name as an account is known by: leading and trailing Unicode white space removed, A-Z
/// folded to a-z, then 3 to 22 bytes of a-z, 0-9 and _; nothing for any other name.
std::optional<std::string> validate_user_name(std::string_view name);

}  // namespace malvora
