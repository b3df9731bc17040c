#pragma once

#include <string_view>

namespace malvora::platform {

/// The bytes of the splash picture (resources/splash.bmp, the same bitmap that Malvora.exe
/// carries as resource 101), built into the program.
std::string_view splash_picture_bmp();

}  // namespace malvora::platform
