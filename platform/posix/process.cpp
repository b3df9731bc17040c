#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/posix.h"

extern char** environ;

namespace malvora::platform {

namespace {

std::uint32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 255;
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (auto& item : items) out.push_back(item.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

Process::Process(Process&& other) noexcept
    : id_(other.id_), reaped_(other.reaped_), exit_code_(other.exit_code_) {
    other.id_ = 0;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        id_ = other.id_;
        reaped_ = other.reaped_;
        exit_code_ = other.exit_code_;
        other.id_ = 0;
    }
    return *this;
}

Process::~Process() = default;

void Process::release() { id_ = 0; }

Result<std::optional<std::uint32_t>> Process::try_exit_code() {
    if (reaped_) return std::optional<std::uint32_t>(exit_code_);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
        if (r == 0) return std::optional<std::uint32_t>();
        if (r < 0) {
            if (errno == EINTR) continue;
            return posix::last_os_error();
        }
        reaped_ = true;
        exit_code_ = exit_code_of(status);
        return std::optional<std::uint32_t>(exit_code_);
    }
}

Result<std::uint32_t> Process::wait() {
    if (reaped_) return exit_code_;
    int status = 0;
    while (::waitpid(static_cast<pid_t>(id_), &status, 0) < 0) {
        if (errno != EINTR) return posix::last_os_error();
    }
    reaped_ = true;
    exit_code_ = exit_code_of(status);
    return exit_code_;
}

Result<Process> start_process(const ProcessSpec& command) {
    std::vector<std::string> argv_items;
    argv_items.push_back(command.program);
    argv_items.insert(argv_items.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv = c_strings(argv_items);
    std::vector<std::string> env_items = command.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = c_strings(env_items);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!command.working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, command.working_directory.c_str());
    if (!command.stdout_path.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, command.stdout_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!command.stderr_path.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, command.stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0666);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, command.program.c_str(), &actions, nullptr, argv.data(),
                                 command.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return posix::os_error(rc);

    Process process;
    process.id_ = static_cast<std::uint32_t>(pid);
    return process;
}

}  // namespace malvora::platform
