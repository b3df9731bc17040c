#include "platform/environment.h"

#include <sys/auxv.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/posix/posix.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace malvora::platform {

namespace {

// The working directory at the program's start, against which the path the program was
// started by is taken when /proc cannot say where the program is.
const std::string start_directory = [] {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}();

// The path the program was started by: the one execve was given (which the kernel keeps in
// the auxiliary vector), else argv[0] when it names a path rather than a name found on PATH.
// Made absolute against the start's working directory, links and dot segments resolved.
std::optional<std::string> path_started_by() {
    std::string path;
    if (const auto* given = reinterpret_cast<const char*>(::getauxval(AT_EXECFN)); given != nullptr && *given != '\0')
        path = given;
    else if (std::string_view name = program_invocation_name; name.find('/') != std::string_view::npos)
        path = name;
    else
        return std::nullopt;
    if (path.front() != '/') {
        if (start_directory.empty()) return std::nullopt;
        path = start_directory + "/" + path;
    }
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace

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
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            const Error error = posix::last_os_error();
            // No /proc (a mount namespace or a container without it).
            if (auto started_by = path_started_by()) return *started_by;
            return error;
        }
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
    timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // The time left comes back in `request`, so a repeated call sleeps only the rest.
    (void)posix::retry_after_signal([&] { return ::nanosleep(&request, &request); });
}

}  // namespace malvora::platform
