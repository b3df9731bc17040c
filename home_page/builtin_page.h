#pragma once

#include <string_view>

namespace malvora {

/// The home page document built into the launcher (joined from the parts home_page/page.html names, embedded at build time).
std::string_view builtin_page();

}  // namespace malvora
