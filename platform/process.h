#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace malvora::platform {

/// What to start: the program (absolute path), its arguments (without the program itself),
/// the working directory (empty: the caller's), and the environment ("NAME=value" entries;
/// nothing: inherited unchanged). Standard handles are inherited unless redirected to a file.
struct ProcessSpec {
    std::string program;
    std::vector<std::string> args;
    std::string working_directory;
    std::optional<std::vector<std::string>> environment;
    std::string stdout_path;  ///< empty: inherited
    std::string stderr_path;  ///< empty: inherited
};

/// A started child process. Move-only; dropping it releases the handles without waiting.
class Process {
public:
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    std::uint32_t id() const { return id_; }

    /// The exit code if the process has ended, nothing while it runs. Does not block.
    Result<std::optional<std::uint32_t>> try_exit_code();

    /// Blocks until the process ends and returns its exit code (on POSIX a signal death
    /// reads as 128 + signal number).
    Result<std::uint32_t> wait();

private:
    friend Result<Process> start_process(const ProcessSpec& command);
    Process() = default;
    void release();

    std::uint32_t id_ = 0;
#ifdef _WIN32
    void* process_handle_ = nullptr;
    void* thread_handle_ = nullptr;
    bool waited_ = false;  // wait() has read the exit code and closed the handles
    std::uint32_t exit_code_ = 0;
#else
    bool reaped_ = false;
    std::uint32_t exit_code_ = 0;
#endif
};

/// Starts a process as `command` says. On Windows the command line is formed by
/// `windows_command_line` so that the child's CommandLineToArgvW gives back each argument.
Result<Process> start_process(const ProcessSpec& command);

}  // namespace malvora::platform
