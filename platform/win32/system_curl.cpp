#include "platform/system_curl.h"

#include "platform/environment.h"
#include "platform/files.h"

namespace malvora::platform {

Result<std::string> system_curl_path() {
    const auto root = get_environment_variable("SystemRoot");
    if (!root) return std::string("System32/curl.exe");
    return join_path(*root, "System32/curl.exe");
}

// The launcher is a GUI program without a console: there is nothing to keep curl's words from.
std::string curl_error_output() { return ""; }

}  // namespace malvora::platform
