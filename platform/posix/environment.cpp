/*
 * Answers questions about the running process from the C library's environment, the arguments of
 * main and the /proc file system. System call failures become errors built from errno, so nothing
 * may run between the failed call and last_os_error.
 */
#include "platform/environment.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace malvora::platform {

std::optional<std::string> get_environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Status set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
    // The 1 makes setenv replace an existing value.
    const int rc = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    if (rc != 0) return posix::last_os_error();
    return Status();
}

std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::vector<std::string> process_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
    return args;
}

Result<std::string> own_executable_path() {
    // readlink cuts a long path without an error and adds no terminator, so a result that fills
    // the buffer may be incomplete. 256 bytes out of 256 therefore means another try with 512.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return posix::last_os_error();
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string temp_directory() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return (dir != nullptr && *dir != '\0') ? std::string(dir) : std::string("/tmp");
}

void sleep_ms(unsigned milliseconds) {
    // 1500 ms becomes 1 s and 500000000 ns. After a signal, nanosleep stores the time left in the
    // same request, so the loop sleeps only the remainder.
    timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

}  // namespace malvora::platform
