#include "platform/win32/win32.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/bounded_read.h"
#include "platform/command_line.h"
#include "platform/process.h"

namespace malvora::platform {

namespace {

using win32::to_utf16;
using win32::UniqueHandle;

// The child's ends of its standard handles are inheritable only between their making and
// the start, one start at a time. The handle list below already keeps every start to its
// own handles; the lock also covers a system that ignores the list.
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

// A file for a child's output, created or truncated, its handle inheritable.
Result<UniqueHandle> open_output(const std::string& path) {
    auto wide = win32::wide_path(path);
    if (!wide) return wide.error();
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle file(CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return win32::last_os_error();
    return file;
}

// The null device, its handle inheritable.
Result<UniqueHandle> open_null_device() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle file(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return win32::last_os_error();
    return file;
}

// An inheritable duplicate of one of this process's standard handles, for a child that gets
// its standard handles explicitly; empty when this process has no such handle (a GUI
// program started without them).
UniqueHandle inheritable_standard_handle(DWORD which) {
    const HANDLE own = GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return UniqueHandle();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return UniqueHandle();
    return UniqueHandle(copy);
}

// A pipe whose two ends are not inheritable; the child's end is made so at the start.
Status make_pipe(UniqueHandle& read_end, UniqueHandle& write_end) {
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, nullptr, 0)) return win32::last_os_error();
    read_end.reset(r);
    write_end.reset(w);
    return Status();
}

Status make_inheritable(const UniqueHandle& handle) {
    if (!SetHandleInformation(handle.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return win32::last_os_error();
    return Status();
}

// The attribute list that limits what a child inherits to the handles named in it.
class HandleList {
public:
    ~HandleList() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    Status set(std::vector<HANDLE> handles) {
        handles_ = std::move(handles);
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return win32::last_os_error();
        list_ = list;
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr))
            return win32::last_os_error();
        return Status();
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;  // the list refers to this storage until it is deleted
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The error for an operation on a Process that refers to no process (moved from).
Error no_process() { return win32::os_error(ERROR_INVALID_HANDLE); }

// Reads a pipe, a file or a console to its end, at most `limit` bytes (see read_at_most);
// `what` names the stream in the errors. A zero-byte write into a pipe reads as zero bytes
// without ending it; such reads are allowed, but not without end.
Result<std::string> read_stream_at_most(HANDLE stream, std::size_t limit, std::string_view what) {
    unsigned empty_reads = 0;
    return read_at_most(
        [&](char* buffer, std::size_t size) -> Result<std::size_t> {
            while (empty_reads < 100000) {
                DWORD got = 0;
                if (!ReadFile(stream, buffer, static_cast<DWORD>(std::min(size, win32::largest_transfer)), &got, nullptr)) {
                    const DWORD code = GetLastError();
                    // The writer closed its end, or a file ended.
                    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::size_t{0};
                    return win32::os_error(code);
                }
                if (got != 0) return static_cast<std::size_t>(got);
                // A file or a console at its end; a pipe's zero-byte message is read past.
                if (GetFileType(stream) != FILE_TYPE_PIPE) return std::size_t{0};
                ++empty_reads;
            }
            return Error::invalid_data(std::string(what) + " without end");
        },
        limit, std::string(what) + " longer than " + std::to_string(limit) + " bytes");
}

}  // namespace

// The handles move with their owners; the id and the collected state go too, so that the
// moved-from Process refers to no process.
Process::Process(Process&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      ended_(std::exchange(other.ended_, false)),
      exit_code_(other.exit_code_),
      process_handle_(std::move(other.process_handle_)),
      thread_handle_(std::move(other.thread_handle_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        id_ = std::exchange(other.id_, 0);
        ended_ = std::exchange(other.ended_, false);
        exit_code_ = other.exit_code_;
        process_handle_ = std::move(other.process_handle_);
        thread_handle_ = std::move(other.thread_handle_);
        input_ = std::move(other.input_);
        output_ = std::move(other.output_);
    }
    return *this;
}

Result<std::optional<std::uint32_t>> Process::try_exit_code() {
    if (ended_) return std::optional<std::uint32_t>(exit_code_);
    if (!process_handle_) return no_process();
    const HANDLE process = process_handle_.get();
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
    if (ended_) return exit_code_;
    if (!process_handle_) return no_process();
    const HANDLE process = process_handle_.get();
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return win32::last_os_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return win32::last_os_error();
    // Collected: the process and thread handles go; the pipes stay until the Process goes.
    process_handle_.reset();
    thread_handle_.reset();
    ended_ = true;
    exit_code_ = code;
    return exit_code_;
}

Status Process::terminate() {
    if (ended_) return Status();
    if (!process_handle_) return no_process();
    const HANDLE process = process_handle_.get();
    if (TerminateProcess(process, 1)) return Status();
    const DWORD code = GetLastError();
    // A process that has ended refuses to be terminated (access denied).
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return Status();
    return win32::os_error(code);
}

Status Process::write_input(std::string_view bytes) {
    if (!input_) return win32::os_error(ERROR_INVALID_HANDLE);
    return win32::write_all(input_.get(), bytes, Error::unexpected_eof("the pipe accepted no bytes"));
}

void Process::close_input() { input_.reset(); }

Result<std::string> Process::read_output(std::size_t limit) {
    if (!output_) return win32::os_error(ERROR_INVALID_HANDLE);
    return read_stream_at_most(output_.get(), limit, "output");
}

Result<Process> start_process(const ProcessSpec& command) {
    if (command.pipes && (!command.stdout_path.empty() || !command.stderr_path.empty()))
        return win32::os_error(ERROR_INVALID_PARAMETER);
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

    // The parent's ends of the pipes are never inheritable.
    UniqueHandle parent_input, parent_output, child_input, child_output;
    if (command.pipes) {
        if (Status made = make_pipe(child_input, parent_input); !made) return made.error();
        if (Status made = make_pipe(parent_output, child_output); !made) return made.error();
    }

    std::lock_guard<std::mutex> lock(inheritance_mutex);
    // The child's three standard handles, inheritable; empty where there is none to give.
    UniqueHandle input, output, error_output;
    if (command.pipes) {
        if (Status inheritable = make_inheritable(child_input); !inheritable) return inheritable.error();
        if (Status inheritable = make_inheritable(child_output); !inheritable) return inheritable.error();
        input = std::move(child_input);
        output = std::move(child_output);
        auto null_device = open_null_device();
        if (!null_device) return null_device.error();
        error_output = std::move(*null_device);
    } else {
        input = inheritable_standard_handle(STD_INPUT_HANDLE);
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
    }
    // Both streams to one file share one handle, so one does not overwrite the other.
    const bool shared = !command.pipes && !command.stderr_path.empty() && command.stderr_path == command.stdout_path;
    const HANDLE standard[3] = {input.get(), output.get(), shared ? output.get() : error_output.get()};

    // Exactly these handles are inherited, each once; with none at all, nothing is.
    std::vector<HANDLE> inherited;
    for (const HANDLE handle : standard)
        if (handle != nullptr && std::find(inherited.begin(), inherited.end(), handle) == inherited.end())
            inherited.push_back(handle);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (command.no_window) flags |= CREATE_NO_WINDOW;
    HandleList handle_list;
    const bool inherit = !inherited.empty();
    if (inherit) {
        if (Status set = handle_list.set(inherited); !set) return set.error();
        startup.lpAttributeList = handle_list.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = standard[0];
        startup.StartupInfo.hStdOutput = standard[1];
        startup.StartupInfo.hStdError = standard[2];
    }

    PROCESS_INFORMATION info{};
    const BOOL created = CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, inherit ? TRUE : FALSE,
                                        flags, environment ? environment->data() : nullptr,
                                        working_directory ? working_directory->c_str() : nullptr,
                                        &startup.StartupInfo, &info);
    if (!created) return win32::last_os_error();

    Process process;
    process.id_ = info.dwProcessId;
    process.process_handle_.reset(info.hProcess);
    process.thread_handle_.reset(info.hThread);
    process.input_ = std::move(parent_input);
    process.output_ = std::move(parent_output);
    return process;
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

bool process_is_running(std::uint32_t pid) {
    win32::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    // One that runs with other rights may not be opened, but it is there.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

Result<std::string> read_standard_input(std::size_t limit) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return std::string();
    return read_stream_at_most(in, limit, "input");
}

Status write_standard_output(std::string_view bytes) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return win32::os_error(ERROR_INVALID_HANDLE);
    return win32::write_all(out, bytes, Error::unexpected_eof("standard output accepted no bytes"));
}

}  // namespace malvora::platform
