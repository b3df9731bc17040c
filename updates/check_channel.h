#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "profile/profile.h"
#include "updates/page_document.h"

namespace malvora {

/// curl's arguments for downloading the channel document at `address` into `output_path`:
/// user configuration ignored, failing on an HTTP error, 15 seconds and 500,000 bytes at
/// most, HTTPS only.
std::vector<std::string> channel_download_args(const std::string& output_path, const std::string& address);

/// One check of the channel: downloads the document at `address` into a fresh temporary name
/// of its own in the profile directory (update.<16 hex digits>.part, one no file had) with
/// the system curl (run in `installation_directory`), and installs it
/// as portada.json by one rename when it verifies against `key` and its version is above the
/// current page's revision. Returns the status text ("Canal verificado", "Actualización
/// rechazada", "Sin conexión al canal"), or the error when curl could not be run or the
/// rename failed. A download of more than 500,000 bytes is "Sin conexión al canal" whether
/// curl refused it (a length announced) or wrote it out (no length). A rejected, oversized or
/// not newer download, and whatever a failed curl left, is deleted; portada.json is never
/// deleted.
Result<std::string_view> check_channel(const std::string& installation_directory, const Profile& profile,
                                       const std::string& address, const PagePublicKey& key);

/// `check_channel` against the channel's own key.
Result<std::string_view> check_channel(const std::string& installation_directory, const Profile& profile,
                                       const std::string& address);

}  // namespace malvora
