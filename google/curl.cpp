#include "google/curl.h"

namespace malvora {

// Placeholder until the curl runner lands: every fetch fails as if curl were missing.
std::string system_curl_path() { return "System32/curl.exe"; }

Result<Json> curl_fetch_json(const std::vector<std::string>&, std::string_view) {
    return Error::invalid_data("curl is not available");
}

Result<std::uint32_t> curl_download(const std::vector<std::string>&, const std::string&) {
    return Error::invalid_data("curl is not available");
}

}  // namespace malvora
