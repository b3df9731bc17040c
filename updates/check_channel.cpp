#include "updates/check_channel.h"

#include "curl/curl.h"
#include "platform/files.h"
#include "updates/channel_status.h"
#include "updates/page_document.h"
#include "updates/update_files.h"

namespace malvora {

std::vector<std::string> channel_download_args(const std::string& output_path, const std::string& address) {
    return {"-q", "-fsS", "--max-time", "15", "--max-filesize", "500000", "--proto", "=https",
            "-o", output_path, address};
}

Result<std::string_view> check_channel(const std::string& installation_directory, const std::string& settings_path,
                                       const std::string& address, const PagePublicKey& key) {
    const std::string download = update_file(settings_path, kDownloadFile);
    (void)platform::remove_file(download);

    auto exit_code = curl_download(channel_download_args(download, address), installation_directory);
    if (!exit_code) return exit_code.error();
    if (*exit_code != 0) return channel_status::kNoConnection;
    // curl holds a reply to --max-filesize only when the reply announces its length: one sent
    // without a length (chunked) is written out whole and curl ends with 0. The loader is the
    // page renderer's, bounded by the bytes it reads rather than the size the file system
    // reports, so such a file is rejected like any other that fails it.
    auto fetched = load_page_document(download, key);
    if (!fetched) {
        (void)platform::remove_file(download);
        return channel_status::kRejected;
    }
    if (fetched->version > load_current_page(settings_path, key).revision) {
        if (Status installed = platform::replace_file(download, update_file(settings_path, kStoredPageFile)); !installed) {
            (void)platform::remove_file(download);
            return installed.error();
        }
    } else {
        (void)platform::remove_file(download);
    }
    return channel_status::kVerified;
}

Result<std::string_view> check_channel(const std::string& installation_directory, const std::string& settings_path,
                                       const std::string& address) {
    return check_channel(installation_directory, settings_path, address, channel_public_key());
}

}  // namespace malvora
