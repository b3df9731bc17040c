#pragma once

#include <cstdint>
#include <string>

namespace malvora {

/// The page the home server sends: its revision and its text.
struct CurrentPage {
    std::uint64_t revision;
    std::string html;
};

/// The revision of the page built into the launcher.
inline constexpr std::uint64_t kBuiltinPageRevision = 500;

/// The stored portada.json of the profile directory when it verifies, else the built-in
/// page with revision 500. Read again for every request.
CurrentPage load_current_page(const std::string& settings_path);

}  // namespace malvora
