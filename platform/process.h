#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/owned_handle.h"

namespace malvora::platform {

/// What to start: the program (a relative path names a file under this process's working
/// directory, not the child's), its arguments (without the program itself),
/// the working directory (empty: the caller's), and the environment ("NAME=value" entries;
/// nothing: inherited unchanged).
///
/// Standard streams: by default the child gets exactly this process's standard input, output
/// and error (a program without them, such as a GUI program started from the shell, passes on
/// none), except where `stdout_path` or `stderr_path` names a file to create or truncate; the
/// same path for both opens the file once and gives both streams that one file. With `pipes`
/// the child's standard input and output are pipes held by the returned `Process` and its
/// standard error is the null device; the two paths must then be empty.
///
/// The child inherits nothing else of this process, in particular not the pipes of another
/// child started at the same time from another thread: on Windows the start names exactly its
/// standard handles in a handle list, on POSIX every descriptor the platform layer opens is
/// close-on-exec and the child's own reach it through dup2.
struct ProcessSpec {
    std::string program;
    std::vector<std::string> args;
    std::string working_directory;
    std::optional<std::vector<std::string>> environment;
    std::string stdout_path;  ///< empty: inherited
    std::string stderr_path;  ///< empty: inherited
    bool pipes = false;       ///< standard input and output through the Process, error to the null device
    bool no_window = false;   ///< Windows: CREATE_NO_WINDOW (a console program shows no console)
};

/// A started child process. Move-only; dropping it closes its pipes and releases the handles
/// without waiting. A moved-from Process refers to no process: every operation on it fails.
class Process {
public:
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() = default;

    std::uint32_t id() const { return id_; }

    /// The exit code if the process has ended, nothing while it runs. Does not block.
    Result<std::optional<std::uint32_t>> try_exit_code();

    /// Blocks until the process ends and returns its exit code (on POSIX a signal death
    /// reads as 128 + signal number). Once it has returned a code it returns the same again.
    Result<std::uint32_t> wait();

    /// Ends the process at once (TerminateProcess with exit code 1; SIGKILL on POSIX). A
    /// process that has already ended is not an error. `wait` afterwards collects it.
    Status terminate();

    /// Writes every byte of `bytes` to the child's standard input (a start with `pipes`):
    /// partial writes continue with the rest, interrupted writes are repeated. A write that
    /// accepts no bytes, or a pipe the child has closed, is a failure. Never raises SIGPIPE.
    Status write_input(std::string_view bytes);

    /// Closes this process's end of the child's standard input, so that the child reads the
    /// end of its input. Closing twice does nothing.
    void close_input();

    /// Reads the child's standard output (a start with `pipes`) until the child closes it,
    /// and returns everything read. Output longer than `limit` bytes stops the reading once
    /// `limit` + 1 bytes have arrived and fails with InvalidData; the child is left running
    /// (end it with `terminate`, then `wait`).
    Result<std::string> read_output(std::size_t limit);

private:
    friend Result<Process> start_process(const ProcessSpec& command);
    Process() = default;

    std::uint32_t id_ = 0;
    bool ended_ = false;  // the exit code has been collected into exit_code_
    std::uint32_t exit_code_ = 0;
#ifdef _WIN32
    OwnedKernelHandle process_handle_;
    OwnedKernelHandle thread_handle_;
    OwnedKernelHandle input_;   // write end of the child's standard input
    OwnedKernelHandle output_;  // read end of the child's standard output
#else
    OwnedDescriptor input_;
    OwnedDescriptor output_;
#endif
};

/// Starts a process as `command` says. On Windows the command line is formed by
/// `windows_command_line` so that the child's CommandLineToArgvW gives back each argument.
Result<Process> start_process(const ProcessSpec& command);

/// This process's id, as `Process::id` gives it to the parent.
std::uint32_t current_process_id();

/// True while the process of id `pid` exists and has not ended (on POSIX, until its parent
/// has collected it); false once it is gone, or when that cannot be found out.
bool process_is_running(std::uint32_t pid);

/// Reads this process's own standard input to its end, at most `limit` bytes (more fails
/// with InvalidData). A process without standard input reads as empty.
Result<std::string> read_standard_input(std::size_t limit);

/// Writes every byte to this process's own standard output, unchanged (no line-end
/// translation).
Status write_standard_output(std::string_view bytes);

}  // namespace malvora::platform
