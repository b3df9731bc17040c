/*
 * Builds the address that opens Google's sign-in page for one authorization-code request: the
 * fixed endpoint, then a query written by encode_pairs, so caller values are never pasted in raw.
 */
#include "google/authorization_url.h"

#include "google/form_encoding.h"

namespace malvora {

std::string authorization_url(std::string_view client_id, std::string_view redirect_uri, std::string_view state,
                              std::string_view code_challenge) {
    // The endpoint is a string_view, so it is copied into a std::string that the "+" chain can
    // extend.
    return std::string(kGoogleAuthorizationEndpoint) + "?" +
           encode_pairs({{"client_id", client_id},
                         {"redirect_uri", redirect_uri},
                         {"response_type", "code"},
                         {"scope", "openid email"},
                         {"state", state},
                         {"code_challenge", code_challenge},
                         {"code_challenge_method", "S256"},
                         {"prompt", "select_account"},
                         {"access_type", "online"}});
}

}  // namespace malvora
