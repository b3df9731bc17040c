#include "launcher/single_instance.h"

#include <limits>

#include "base/text.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/ui.h"

namespace malvora {

std::optional<std::uint32_t> parse_process_id(std::string_view text) {
    std::uint64_t value = 0;
    if (!parse_unsigned_decimal(text, value) || value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> read_engine_process_id(const std::string& profile_directory) {
    // "+4294967295" is the longest text that parses.
    constexpr std::size_t kLongestProcessIdText = 11;
    auto text = platform::read_file_at_most(platform::join_path(profile_directory, "ventana"), kLongestProcessIdText);
    if (!text) return std::nullopt;
    return parse_process_id(*text);
}

std::optional<platform::WindowRef> find_engine_window(std::uint32_t pid) { return platform::find_process_window(pid); }

bool claim_single_instance(const std::string& profile_directory) {
    // Before any window exists, in the first and in a second launcher alike.
    platform::make_process_dpi_aware();
    if (platform::claim_instance_name(kSingleInstanceName, profile_directory) == platform::InstanceClaim::only)
        return true;

    // Another launcher runs: bring its browser forward if its window can be found. Every
    // failure here is silent.
    const auto pid = read_engine_process_id(profile_directory);
    if (!pid) return false;
    if (auto window = find_engine_window(*pid)) platform::bring_window_forward(*window);
    return false;
}

}  // namespace malvora
