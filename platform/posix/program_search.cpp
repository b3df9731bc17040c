#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/posix/posix.h"

namespace malvora::platform::posix {

Result<std::string> find_program_on_path(std::string_view name) {
    const std::string path = get_environment_variable("PATH").value_or("");
    std::string_view rest = path;
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // An empty or relative entry would name something under the working directory,
        // wherever that happens to be: it is passed over.
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = join_path(dir, name);
            struct stat info;
            const bool file = ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode);
            if (file && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return os_error(ENOENT);
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace malvora::platform::posix
