/*
 * Creates a randomly named folder under the system's temporary directory and returns its path;
 * removing it is left to the caller.
 */
#include "bench/scratch_directory.h"

#include "base/text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/random.h"

namespace malvora::bench {

Result<std::string> fresh_directory(std::string_view prefix) {
    unsigned char bytes[8];
    if (!platform::fill_random(bytes, sizeof bytes)) return Error::invalid_data("no random bytes for the folder name");
    // Eight bytes give 16 hex digits after the prefix, which keeps runs apart.
    const std::string dir =
        platform::join_path(platform::temp_directory(), std::string(prefix) + to_hex(bytes, sizeof bytes));
    if (Status made = platform::create_directories(dir); !made) return made.error();
    return dir;
}

}  // namespace malvora::bench
