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

std::optional<std::uint32_t> read_engine_process_id(const Profile& profile) {
    // "+4294967295" is the longest text that parses.
    constexpr std::size_t kLongestProcessIdText = 11;
    auto text = platform::read_file_at_most(profile.engine_process_file(), kLongestProcessIdText);
    if (!text) return std::nullopt;
    return parse_process_id(*text);
}

std::optional<platform::WindowRef> find_engine_window(std::uint32_t pid) { return platform::find_process_window(pid); }

Result<bool> claim_single_instance(const Profile& profile) {
    // Before any window exists, in the first and in a second launcher alike.
    platform::make_process_dpi_aware();
    auto claim = platform::claim_instance_name(kSingleInstanceName, profile.directory());
    if (!claim) return claim.error();
    if (*claim == platform::InstanceClaim::only) return true;

    // Another launcher runs: bring its browser forward if its window can be found. A missing
    // window is silent in this session (its engine may not have shown one yet); from another
    // session no window can ever be found, and ending without a word would look like a crash.
    const auto pid = read_engine_process_id(profile);
    const auto window = pid ? find_engine_window(*pid) : std::nullopt;
    if (window)
        platform::bring_window_forward(*window);
    else if (*claim == platform::InstanceClaim::another_session_runs)
        platform::show_notice_box("Malvora", kOpenInAnotherSession);
    return false;
}

}  // namespace malvora
