#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace malvora {

/// The page the home server sends: its revision, and the stored document's page text when
/// one is served (the built-in page is used in place, without a copy).
struct CurrentPage {
    std::uint64_t revision;
    std::optional<std::string> stored_html;

    std::string_view html() const;
};

/// The revision of the page built into the launcher.
inline constexpr std::uint64_t kBuiltinPageRevision = 500;

/// The stored portada.json of the profile directory when it verifies, else the built-in
/// page with revision 500. Read again for every request.
CurrentPage load_current_page(const std::string& settings_path);

}  // namespace malvora
