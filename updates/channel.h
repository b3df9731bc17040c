#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace malvora {

/// The address of the maker's channel this launcher was built for (the build setting
/// MALVORA_CHANNEL_URL), with the trailing line feed it is held with.
std::string_view default_channel_address();

/// The channel address when canal.txt in the installation directory, stripped of white space
/// at both ends, is exactly the default address (trimmed the same way) and begins with
/// "https://"; nothing otherwise, for a missing or unreadable file too. The file can switch
/// checks on or off, never point them elsewhere. At most 4,096 bytes of it are read.
std::optional<std::string> configured_channel(const std::string& installation_directory);

}  // namespace malvora
