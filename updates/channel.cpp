#include "updates/channel.h"

#include "platform/files.h"
#include "updates/channel_settings.h"
#include "updates/page_document.h"

namespace malvora {

namespace {

// Larger than any channel address; a bigger canal.txt cannot be the default address anyway.
constexpr std::size_t kMaxChannelFileBytes = 4096;

// The generated header holds the key as a list of byte values.
constexpr PagePublicKey kChannelPublicKey = {MALVORA_CHANNEL_PUBLIC_KEY_BYTES};

std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view white = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(white);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(white);
    return text.substr(first, last - first + 1);
}

}  // namespace

const PagePublicKey& channel_public_key() { return kChannelPublicKey; }

std::string_view default_channel_address() { return MALVORA_CHANNEL_URL_TEXT "\n"; }

std::optional<std::string> configured_channel(const std::string& installation_directory) {
    // Missing, unreadable, too long or not a plain file: no channel, as for empty text.
    auto text = platform::read_file_at_most(platform::join_path(installation_directory, "canal.txt"), kMaxChannelFileBytes);
    if (!text) return std::nullopt;
    const std::string_view configured = trim_white_space(*text);
    const std::string_view expected = trim_white_space(default_channel_address());
    if (configured.empty() || configured != expected || configured.rfind("https://", 0) != 0) return std::nullopt;
    return std::string(configured);
}

}  // namespace malvora
