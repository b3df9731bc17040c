/*
 * Trades an authorization code for a Google identity in two curl runs, the second using the access
 * token that the first returns. The small functions build request text or test a parsed response
 * without any I/O; `exchange_code_for_identity` chains them and stops at the first failure. A
 * failed fetch hands on its own error, while a response that fails a test gives the one from
 * `rejected`.
 */
#include "google/token_exchange.h"

#include <algorithm>

#include "base/email_address.h"
#include "base/secret_text.h"
#include "base/text.h"
#include "curl/curl.h"
#include "google/callback_request.h"
#include "google/form_encoding.h"

namespace malvora {

namespace {

constexpr std::size_t kLongestAccessToken = 8191;
constexpr std::size_t kLongestSub = 255;

// The set leaves out the double quote, the backslash, white space and line breaks, which
// `bearer_header_config` relies on when it puts the token between quotes unescaped.
bool is_token_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

// Overwrites every string inside a parsed response: it may hold the access token (and an ID
// or refresh token nobody asked for).
void wipe_strings(Json& value) {
    if (value.is_string()) {
        // The reference reaches the string stored in the document itself; wiping a copy would
        // leave the original bytes in memory.
        wipe_secret(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        // Iterating an object yields its member values, so nested objects and arrays are covered
        // while the key names stay.
        for (auto& member : value) wipe_strings(member);
    }
}

Error rejected() { return Error::invalid_data("Google did not confirm the sign-in"); }

}  // namespace

std::string token_request_body(std::string_view client_id, std::string_view client_secret,
                               std::string_view redirect_uri, std::string_view code_verifier, std::string_view code) {
    return encode_pairs({{"code", code},
                         {"client_id", client_id},
                         {"client_secret", client_secret},
                         {"redirect_uri", redirect_uri},
                         {"grant_type", "authorization_code"},
                         {"code_verifier", code_verifier}});
}

std::optional<std::string> access_token_of(const Json& token_response) {
    if (!token_response.is_object()) return std::nullopt;
    const auto token = token_response.find("access_token");
    if (token == token_response.end() || !token->is_string()) return std::nullopt;
    const std::string& text = token->get_ref<const std::string&>();
    // `all_of` is true for an empty range, hence the separate test for an empty token. A text of
    // 8191 bytes passes, one of 8192 does not.
    if (text.empty() || text.size() > kLongestAccessToken || !std::all_of(text.begin(), text.end(), is_token_byte))
        return std::nullopt;
    return text;
}

std::string bearer_header_config(std::string_view access_token) {
    // Nothing is escaped here, so the token must already have passed `access_token_of`: a quote or
    // line feed in it would end the value early and let the rest be read as further curl options.
    std::string config = "header = \"Authorization: Bearer ";
    config.append(access_token);
    config.append("\"\n");
    return config;
}

std::optional<GoogleIdentity> identity_of(const Json& user_info) {
    if (!user_info.is_object()) return std::nullopt;
    const auto email = user_info.find("email");
    if (email == user_info.end() || !email->is_string() || !validate_email(email->get_ref<const std::string&>()))
        return std::nullopt;
    const auto sub = user_info.find("sub");
    if (sub == user_info.end() || !sub->is_string()) return std::nullopt;
    const std::string& sub_text = sub->get_ref<const std::string&>();
    // The limit counts bytes, not characters: 128 characters of two bytes each make 256 and are
    // refused.
    if (sub_text.empty() || sub_text.size() > kLongestSub || has_control_character(sub_text)) return std::nullopt;
    const auto verified = user_info.find("email_verified");
    // The type is tested first because the string "true" must not count as verified, and reading a
    // non-boolean as bool would fail.
    if (verified == user_info.end() || !verified->is_boolean() || !verified->get<bool>()) return std::nullopt;
    return GoogleIdentity{email->get<std::string>(), sub_text};
}

Result<GoogleIdentity> exchange_code_for_identity(std::string_view client_id, std::string_view client_secret,
                                                  std::string_view redirect_uri, std::string_view code_verifier,
                                                  std::string_view code) {
    std::string body = token_request_body(client_id, client_secret, redirect_uri, code_verifier, code);
    WipeOnExit wipe_body(body);
    // "@-" makes curl read the body from standard input, which keeps the client secret, code and
    // verifier out of its argument list.
    auto token_response = curl_fetch_json({"--request", "POST", "--header",
                                           "Content-Type: application/x-www-form-urlencoded", "--data-binary", "@-",
                                           std::string(kGoogleTokenEndpoint)},
                                          body);
    if (!token_response) return token_response.error();
    std::optional<std::string> token = access_token_of(*token_response);
    // Wiped before the token is tested, so a response with an unusable token is cleared too. This
    // must come after `access_token_of`, which returns a copy.
    wipe_strings(*token_response);
    if (!token) return rejected();
    std::string config = bearer_header_config(*token);
    // The configuration text now holds its own copy of the token, and `wipe_config` clears that
    // one on every return below.
    wipe_secret(*token);
    WipeOnExit wipe_config(config);

    auto user_info = curl_fetch_json({"--config", "-", std::string(kGoogleUserInfoEndpoint)}, config);
    if (!user_info) return user_info.error();
    std::optional<GoogleIdentity> identity = identity_of(*user_info);
    if (!identity) return rejected();
    return std::move(*identity);
}

}  // namespace malvora
