#include "accounts/registry.h"

namespace malvora {

// Local accounts are not offered yet: every action is refused as the page expects.
Result<std::string> handle_account_action(ServerContext& context, const Json& request) {
    (void)context;
    (void)request;
    return std::string("invalid");
}

}  // namespace malvora
