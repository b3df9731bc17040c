/*
 * Loads the OAuth client from a JSON file and hands it out only when both strings pass the rules.
 * `load_google_client` checks them in place inside the parsed document, copies them into the
 * result and then wipes the document's secret. Whatever goes wrong, the caller just gets an empty
 * optional.
 */
#include "google/client_config.h"

#include <algorithm>

#include "base/secret_text.h"
#include "platform/files.h"
#include "profile/settings_file.h"

namespace malvora {

namespace {

constexpr std::string_view kPlaceholder = "REEMPLAZAR";
constexpr std::size_t kLongestValue = 256;

bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool passes_rules(const std::string& id, const std::string& secret) {
    // An empty identifier already fails the suffix test; the secret needs its own check, since
    // `all_of` is true for an empty string.
    return id.ends_with(kGoogleClientIdSuffix) && !id.starts_with(kPlaceholder) && id.size() <= kLongestValue &&
           !secret.empty() && secret != kPlaceholder && secret.size() <= kLongestValue &&
           std::all_of(id.begin(), id.end(), is_unreserved) && std::all_of(secret.begin(), secret.end(), is_unreserved);
}

// The string at "installed" → `key`, or nothing when either step does not lead to one.
std::string* installed_string(Json& document, const char* key) {
    auto installed = document.find("installed");
    if (installed == document.end() || !installed->is_object()) return nullptr;
    auto value = installed->find(key);
    if (value == installed->end() || !value->is_string()) return nullptr;
    // Points into `document` rather than at a copy, so the caller can wipe the string in place; it
    // is valid only while the document lives unchanged.
    return &value->get_ref<std::string&>();
}

}  // namespace

std::optional<GoogleClientConfig> load_google_client(const std::string& installation_directory) {
    Json document = read_json_object(platform::join_path(installation_directory, "google-oauth.json"));
    std::optional<GoogleClientConfig> config;
    std::string* id = installed_string(document, "client_id");
    std::string* secret = installed_string(document, "client_secret");
    if (id && secret && passes_rules(*id, *secret)) config = GoogleClientConfig{*id, *secret};
    // The parsed document is a working copy of the secret.
    if (secret) wipe_secret(*secret);
    return config;
}

}  // namespace malvora
