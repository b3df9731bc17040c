#include "accounts/identity.h"

namespace malvora {

// No identity records are written yet, so there is never one to summarise.
Json read_identity(const ServerContext& context) {
    (void)context;
    return Json::object();
}

}  // namespace malvora
