#include "launcher/single_instance.h"

namespace malvora {

// Until the session-wide claim exists every launcher runs as the first one.
bool claim_single_instance(const std::string& profile_directory) {
    (void)profile_directory;
    return true;
}

// No splash yet: the launcher goes straight on to waiting for the engine.
void show_splash(platform::Process& engine) { (void)engine; }

}  // namespace malvora
