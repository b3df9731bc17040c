#include "updates/update_service.h"

namespace malvora {

// The channel is not checked yet: no installation counts as configured.
void start_updates(std::string installation_directory, std::string settings_path) {
    (void)installation_directory;
    (void)settings_path;
}

}  // namespace malvora
