#include "platform/system_curl.h"

#include "platform/posix/posix.h"

namespace malvora::platform {

Result<std::string> system_curl_path() { return posix::find_program_on_path("curl"); }

std::string curl_error_output() { return "/dev/null"; }

}  // namespace malvora::platform
