#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <limits>
#include <utility>

#include "platform/bounded_read.h"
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

// The error for an operation on a Process that refers to no process (moved from).
Error no_process() { return posix::os_error(ECHILD); }

// posix_spawn's file actions, destroyed when the scope ends if they were made.
struct FileActions {
    posix_spawn_file_actions_t actions;
    int made = posix_spawn_file_actions_init(&actions);  // 0, or the error number
    ~FileActions() {
        if (made == 0) posix_spawn_file_actions_destroy(&actions);
    }
};

// The status of a posix_spawn_* call, which returns its error number instead of setting errno.
Status spawn_status(int code) { return code == 0 ? Status() : posix::os_error(code); }

// Records what the child does before it starts the program: change directory, then put its
// pipes or files on its standard streams. An action that cannot be recorded (no memory)
// fails the start, rather than starting a child that writes where it should not.
Status record_file_actions(posix_spawn_file_actions_t* actions, const ProcessSpec& command, int child_input,
                           int child_output) {
    if (!command.working_directory.empty())
        if (Status s = spawn_status(posix_spawn_file_actions_addchdir_np(actions, command.working_directory.c_str())); !s)
            return s;
    if (command.pipes) {
        if (Status s = spawn_status(posix_spawn_file_actions_adddup2(actions, child_input, STDIN_FILENO)); !s) return s;
        if (Status s = spawn_status(posix_spawn_file_actions_adddup2(actions, child_output, STDOUT_FILENO)); !s) return s;
        return spawn_status(posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
    }
    if (!command.stdout_path.empty())
        if (Status s = spawn_status(posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, command.stdout_path.c_str(),
                                                                     O_WRONLY | O_CREAT | O_TRUNC, 0666));
            !s)
            return s;
    if (command.stderr_path.empty()) return Status();
    // One file for both streams is opened once, so they share one offset and one does not
    // overwrite the other.
    if (command.stderr_path == command.stdout_path)
        return spawn_status(posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, STDERR_FILENO));
    return spawn_status(posix_spawn_file_actions_addopen(actions, STDERR_FILENO, command.stderr_path.c_str(),
                                                         O_WRONLY | O_CREAT | O_TRUNC, 0666));
}

// Writing into a pipe whose reader has gone raises SIGPIPE, which would end this whole
// program. While one is alive the signal is blocked for the calling thread only (a write's
// SIGPIPE goes to the thread that wrote), and a SIGPIPE the write caused is taken back
// before the old mask returns.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    void discard_raised() {
        if (was_pending_) return;
        const timespec zero{0, 0};
        (void)posix::retry_after_signal([&] { return ::sigtimedwait(&pipe_, nullptr, &zero); });
    }
    ~SigpipeBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t pipe_;
    sigset_t old_;
    bool was_pending_ = false;
};

}  // namespace

// The pipes move with their handles; the id and the collected state go too, so that the
// moved-from Process refers to no process.
Process::Process(Process&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      ended_(std::exchange(other.ended_, false)),
      exit_code_(other.exit_code_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        id_ = std::exchange(other.id_, 0);
        ended_ = std::exchange(other.ended_, false);
        exit_code_ = other.exit_code_;
        input_ = std::move(other.input_);
        output_ = std::move(other.output_);
    }
    return *this;
}

Result<std::optional<std::uint32_t>> Process::try_exit_code() {
    if (ended_) return std::optional<std::uint32_t>(exit_code_);
    // waitpid with 0 or a negative id would collect some other child of this program.
    if (id_ == 0) return no_process();
    int status = 0;
    const pid_t r = posix::retry_after_signal([&] { return ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG); });
    if (r == 0) return std::optional<std::uint32_t>();
    if (r < 0) return posix::last_os_error();
    ended_ = true;
    exit_code_ = exit_code_of(status);
    return std::optional<std::uint32_t>(exit_code_);
}

Result<std::uint32_t> Process::wait() {
    if (ended_) return exit_code_;
    if (id_ == 0) return no_process();
    int status = 0;
    if (posix::retry_after_signal([&] { return ::waitpid(static_cast<pid_t>(id_), &status, 0); }) < 0)
        return posix::last_os_error();
    ended_ = true;
    exit_code_ = exit_code_of(status);
    return exit_code_;
}

Status Process::terminate() {
    // Once collected, the id may already belong to another process.
    if (ended_) return Status();
    if (id_ == 0) return no_process();
    if (::kill(static_cast<pid_t>(id_), SIGKILL) != 0) return posix::last_os_error();
    return Status();
}

Status Process::write_input(std::string_view bytes) {
    if (!input_) return posix::os_error(EBADF);
    SigpipeBlocked blocked;
    const int fd = input_.get();
    Status written = posix::write_all(bytes, [fd](const char* data, std::size_t size) { return ::write(fd, data, size); },
                                      Error::unexpected_eof("the pipe accepted no bytes"));
    if (!written && written.error().kind == ErrorKind::Os && written.error().os_code == EPIPE) blocked.discard_raised();
    return written;
}

void Process::close_input() { input_.reset(); }

Result<std::string> Process::read_output(std::size_t limit) {
    if (!output_) return posix::os_error(EBADF);
    const int fd = output_.get();
    return read_at_most([fd](char* buffer, std::size_t size) { return posix::read_some(fd, buffer, size); }, limit,
                        "output longer than " + std::to_string(limit) + " bytes");
}

Result<Process> start_process(const ProcessSpec& command) {
    if (command.pipes && (!command.stdout_path.empty() || !command.stderr_path.empty()))
        return posix::os_error(EINVAL);
    // A relative program names a file under this process's working directory, as on Windows,
    // not under the child's (the child changes directory before it starts the program).
    std::string program = command.program;
    if (!program.empty() && program.front() != '/' && !command.working_directory.empty()) {
        char here[4096];
        if (::getcwd(here, sizeof here) == nullptr) return posix::last_os_error();
        program = std::string(here) + "/" + program;
    }
    std::vector<std::string> argv_items;
    argv_items.push_back(command.program);
    argv_items.insert(argv_items.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv = c_strings(argv_items);
    std::vector<std::string> env_items = command.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = c_strings(env_items);

    // Every descriptor is made close-on-exec (pipe2); the child's ends reach it only through
    // dup2 onto 0 and 1, which clears the flag on the copy.
    int input_pipe[2] = {-1, -1}, output_pipe[2] = {-1, -1};
    OwnedDescriptor child_input, child_output, parent_input, parent_output;
    if (command.pipes) {
        if (::pipe2(input_pipe, O_CLOEXEC) != 0) return posix::last_os_error();
        child_input.reset(input_pipe[0]);
        parent_input.reset(input_pipe[1]);
        if (::pipe2(output_pipe, O_CLOEXEC) != 0) return posix::last_os_error();
        parent_output.reset(output_pipe[0]);
        child_output.reset(output_pipe[1]);
    }

    // What was made so far (pipes, actions) is released by the scope guards on every return.
    FileActions file_actions;
    if (file_actions.made != 0) return posix::os_error(file_actions.made);
    posix_spawn_file_actions_t* actions = &file_actions.actions;
    if (Status recorded = record_file_actions(actions, command, child_input.get(), child_output.get()); !recorded)
        return recorded.error();

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(),
                                 command.environment ? envp.data() : environ);
    if (rc != 0) return posix::os_error(rc);

    Process process;
    process.id_ = static_cast<std::uint32_t>(pid);
    process.input_ = std::move(parent_input);
    process.output_ = std::move(parent_output);
    return process;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_is_running(std::uint32_t pid) {
    // Signal 0 only asks whether the process is there; one of another user's answers EPERM.
    if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Result<std::string> read_standard_input(std::size_t limit) {
    return read_at_most(
        [](char* buffer, std::size_t size) -> Result<std::size_t> {
            auto got = posix::read_some(STDIN_FILENO, buffer, size);
            if (!got && got.error().kind == ErrorKind::Os && got.error().os_code == EBADF)
                return std::size_t{0};  // no standard input at all
            return got;
        },
        limit, "input longer than " + std::to_string(limit) + " bytes");
}

Status write_standard_output(std::string_view bytes) {
    return posix::write_all(bytes, [](const char* data, std::size_t size) { return ::write(STDOUT_FILENO, data, size); },
                            Error::unexpected_eof("standard output accepted no bytes"));
}

}  // namespace malvora::platform
