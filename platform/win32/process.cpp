#include "platform/win32/win32.h"

#include <algorithm>
#include <mutex>

#include "platform/command_line.h"
#include "platform/process.h"

namespace malvora::platform {

namespace {

using win32::to_utf16;
using win32::UniqueHandle;

// Handles are made inheritable only for the moment of one start, and one start at a time, so
// that a child started from another thread does not inherit another child's output file.
std::mutex inheritance_mutex;

// The name part of an environment entry: up to the first '=' after the first character (the
// system's per-drive entries look like "=C:=C:\dir").
std::wstring_view entry_name(std::wstring_view entry) {
    const std::size_t equals = entry.find(L'=', 1);
    return equals == std::wstring_view::npos ? entry : entry.substr(0, equals);
}

// The environment block for CreateProcessW: every entry as given, each ended by a NUL, an
// extra NUL after the last. An entry ends at a NUL inside it, and an empty entry is left out
// (its NUL would end the block there).
// The system expects the entries sorted by name without regard to case (ordinal, upper-case
// comparison).
std::wstring environment_block(const std::vector<std::string>& entries) {
    std::vector<std::wstring> wide;
    wide.reserve(entries.size());
    for (const auto& entry : entries) {
        const std::string_view text(entry.c_str());
        if (!text.empty()) wide.push_back(to_utf16(text));
    }
    std::stable_sort(wide.begin(), wide.end(), [](const std::wstring& a, const std::wstring& b) {
        const std::wstring_view name_a = entry_name(a), name_b = entry_name(b);
        return CompareStringOrdinal(name_a.data(), static_cast<int>(name_a.size()), name_b.data(),
                                    static_cast<int>(name_b.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& entry : wide) {
        block.append(entry);
        block.push_back(L'\0');
    }
    if (wide.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

Result<UniqueHandle> open_output(const std::string& path) {
    auto wide = win32::wide_path(path);
    if (!wide) return wide.error();
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle file(CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return win32::last_os_error();
    return file;
}

// An inheritable duplicate of one of this process's standard handles, for a child that gets
// its standard handles explicitly; empty when this process has no such handle.
UniqueHandle inheritable_standard_handle(DWORD which) {
    const HANDLE own = GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return UniqueHandle();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return UniqueHandle();
    return UniqueHandle(copy);
}

}  // namespace

Process::Process(Process&& other) noexcept
    : id_(other.id_),
      process_handle_(other.process_handle_),
      thread_handle_(other.thread_handle_),
      waited_(other.waited_),
      exit_code_(other.exit_code_) {
    other.id_ = 0;
    other.process_handle_ = nullptr;
    other.thread_handle_ = nullptr;
    other.waited_ = false;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        release();
        id_ = other.id_;
        process_handle_ = other.process_handle_;
        thread_handle_ = other.thread_handle_;
        waited_ = other.waited_;
        exit_code_ = other.exit_code_;
        other.id_ = 0;
        other.process_handle_ = nullptr;
        other.thread_handle_ = nullptr;
        other.waited_ = false;
    }
    return *this;
}

Process::~Process() { release(); }

void Process::release() {
    if (process_handle_ != nullptr) CloseHandle(static_cast<HANDLE>(process_handle_));
    if (thread_handle_ != nullptr) CloseHandle(static_cast<HANDLE>(thread_handle_));
    process_handle_ = nullptr;
    thread_handle_ = nullptr;
}

Result<std::optional<std::uint32_t>> Process::try_exit_code() {
    if (waited_) return std::optional<std::uint32_t>(exit_code_);
    const HANDLE process = static_cast<HANDLE>(process_handle_);
    switch (WaitForSingleObject(process, 0)) {
        case WAIT_TIMEOUT:
            return std::optional<std::uint32_t>();
        case WAIT_OBJECT_0: {
            DWORD code = 0;
            if (!GetExitCodeProcess(process, &code)) return win32::last_os_error();
            return std::optional<std::uint32_t>(code);
        }
        default:
            return win32::last_os_error();
    }
}

Result<std::uint32_t> Process::wait() {
    if (waited_) return exit_code_;
    const HANDLE process = static_cast<HANDLE>(process_handle_);
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return win32::last_os_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return win32::last_os_error();
    release();
    waited_ = true;
    exit_code_ = code;
    return exit_code_;
}

Result<Process> start_process(const ProcessSpec& command) {
    auto program = win32::wide_path(command.program);
    if (!program) return program.error();
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    std::wstring command_line = to_utf16(windows_command_line(command.program, command.args));
    std::optional<std::wstring> environment;
    if (command.environment) environment = environment_block(*command.environment);
    std::optional<std::wstring> working_directory;
    if (!command.working_directory.empty()) {
        auto wide = win32::wide_path(command.working_directory);
        if (!wide) return wide.error();
        working_directory = std::move(*wide);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const bool redirect = !command.stdout_path.empty() || !command.stderr_path.empty();

    std::unique_lock<std::mutex> lock(inheritance_mutex, std::defer_lock);
    UniqueHandle input, output, error_output;
    if (redirect) {
        lock.lock();
        if (!command.stdout_path.empty()) {
            auto file = open_output(command.stdout_path);
            if (!file) return file.error();
            output = std::move(*file);
        } else {
            output = inheritable_standard_handle(STD_OUTPUT_HANDLE);
        }
        if (command.stderr_path.empty()) {
            error_output = inheritable_standard_handle(STD_ERROR_HANDLE);
        } else if (command.stderr_path != command.stdout_path) {
            auto file = open_output(command.stderr_path);
            if (!file) return file.error();
            error_output = std::move(*file);
        }
        input = inheritable_standard_handle(STD_INPUT_HANDLE);
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = input.get();
        startup.hStdOutput = output.get();
        // Both streams to one file share one handle, so one does not overwrite the other.
        const bool shared = !command.stderr_path.empty() && command.stderr_path == command.stdout_path;
        startup.hStdError = shared ? output.get() : error_output.get();
    }

    PROCESS_INFORMATION info{};
    const BOOL created =
        CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, redirect ? TRUE : FALSE,
                       CREATE_UNICODE_ENVIRONMENT, environment ? environment->data() : nullptr,
                       working_directory ? working_directory->c_str() : nullptr, &startup, &info);
    if (!created) return win32::last_os_error();

    Process process;
    process.id_ = info.dwProcessId;
    process.process_handle_ = info.hProcess;
    process.thread_handle_ = info.hThread;
    return process;
}

}  // namespace malvora::platform
