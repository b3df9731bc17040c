#include "home_server/listener.h"

namespace malvora {

// Accepts and closes every connection until the request reader exists.
void serve_home(ServerContext context) {
    for (;;) {
        auto connection = context.listener.accept();
        if (!connection && !context.listener.is_open()) return;
    }
}

}  // namespace malvora
