#pragma once

#include <string_view>

namespace malvora {

/// The home page document built into the launcher (home_page/home.html, embedded at build time).
std::string_view builtin_page();

}  // namespace malvora
