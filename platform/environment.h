#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace malvora::platform {

/// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> get_environment_variable(const std::string& name);

/// Sets (a value) or removes (nothing) an environment variable of this process; children
/// started afterwards with an inherited environment see the change.
Status set_environment_variable(const std::string& name, const std::optional<std::string>& value);

/// This process's whole environment as "NAME=value" entries.
std::vector<std::string> environment_entries();

/// The process's command-line arguments as UTF-8, the program itself first, given `main`'s
/// own. POSIX: exactly `argv`, which needs no /proc. Windows: split from GetCommandLineW by
/// CommandLineToArgvW, since `main`'s argv are in the ANSI code page; `argc`/`argv` are unused.
std::vector<std::string> process_arguments(int argc, char** argv);

/// The full path of the running program. Windows: GetModuleFileNameW. POSIX:
/// /proc/self/exe; without /proc, the path the program was started by (the one execve was
/// given, else argv[0] when it holds a '/'), made absolute against the working directory the
/// program started in and with its links resolved.
Result<std::string> own_executable_path();

/// A directory for temporary files of the current user.
std::string temp_directory();

/// Pauses the calling thread.
void sleep_ms(unsigned milliseconds);

}  // namespace malvora::platform
