#include "google/client_config.h"

namespace malvora {

// No client is configured until google-oauth.json support exists.
std::optional<GoogleClientConfig> load_google_client(const std::string& installation_directory) {
    (void)installation_directory;
    return std::nullopt;
}

}  // namespace malvora
