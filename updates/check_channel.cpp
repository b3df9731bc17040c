#include "updates/check_channel.h"

#include "curl/curl.h"
#include "platform/files.h"
#include "profile/profile_writes.h"
#include "updates/channel_status.h"
#include "updates/page_document.h"

namespace malvora {

std::vector<std::string> channel_download_args(const std::string& output_path, const std::string& address) {
    return {"-q", "-fsS", "--max-time", "15", "--max-filesize", "500000", "--proto", "=https",
            "-o", output_path, address};
}

Result<std::string_view> check_channel(const std::string& installation_directory, const Profile& profile,
                                       const std::string& address, const PagePublicKey& key) {
    // curl opens its output by name and follows a link there: it is handed a fresh name that
    // nothing has taken yet, which nobody can have put a link at beforehand.
    auto fresh = fresh_temporary_path(profile.download_file());
    if (!fresh) return fresh.error();
    const std::string download = *fresh;

    auto exit_code = curl_download(channel_download_args(download, address), installation_directory);
    if (!exit_code || *exit_code != 0) {
        // Whatever curl wrote before it failed; the name is this check's alone.
        (void)platform::remove_file(download);
        if (!exit_code) return exit_code.error();
        return channel_status::kNoConnection;
    }
    // curl holds a reply to --max-filesize only when the reply announces its length: one sent
    // without a length (chunked) is written out whole and curl ends with 0. The loader is the
    // page renderer's, bounded by the bytes it reads rather than the size the file system
    // reports, so such a file is rejected like any other that fails it.
    auto fetched = load_page_document(download, key);
    if (!fetched) {
        (void)platform::remove_file(download);
        return channel_status::kRejected;
    }
    if (fetched->version > load_current_page(profile, key).revision) {
        // curl made the file under the umask; the stored page is the user's alone.
        (void)platform::make_private_file(download);
        if (Status installed = platform::replace_file(download, profile.stored_page_file()); !installed) {
            (void)platform::remove_file(download);
            return installed.error();
        }
    } else {
        (void)platform::remove_file(download);
    }
    return channel_status::kVerified;
}

Result<std::string_view> check_channel(const std::string& installation_directory, const Profile& profile,
                                       const std::string& address) {
    return check_channel(installation_directory, profile, address, channel_public_key());
}

}  // namespace malvora
