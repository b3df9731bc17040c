#include "updates/update_service.h"

#include <system_error>
#include <thread>

#include "platform/environment.h"
#include "platform/files.h"
#include "profile/profile_writes.h"
#include "updates/channel.h"
#include "updates/channel_status.h"
#include "updates/check_channel.h"

namespace malvora {

namespace {

// 21,600,000 ms, well within a 32-bit unsigned.
constexpr unsigned kCheckIntervalMs = 6u * 60u * 60u * 1000u;

// Replaced through a temporary file of its own, so that a link (or another user's file) in
// its place is never written through.
void write_status(const std::string& status_path, std::string_view text) {
    (void)write_replacing(status_path, text);
}

[[noreturn]] void run_update_thread(std::string installation_directory, Profile profile, std::string address) {
    const std::string status_path = profile.channel_status_file();
    for (;;) {
        write_status(status_path, channel_status::kChecking);
        auto status = check_channel(installation_directory, profile, address);
        write_status(status_path, status ? *status : channel_status::kCheckFailed);
        // Counted from the end of one check to the start of the next.
        platform::sleep_ms(kCheckIntervalMs);
    }
}

}  // namespace

void start_update_service(std::string installation_directory, Profile profile) {
    const std::string status_path = profile.channel_status_file();
    auto address = configured_channel(installation_directory);
    if (!address) {
        write_status(status_path, channel_status::kNotConfigured);
        return;
    }
    try {
        std::thread(run_update_thread, std::move(installation_directory), std::move(profile), std::move(*address))
            .detach();
    } catch (const std::system_error&) {
        write_status(status_path, channel_status::kCheckFailed);
    }
}

}  // namespace malvora
