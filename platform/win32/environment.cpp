#include "platform/win32/win32.h"

#include <shellapi.h>

#include "platform/environment.h"

namespace malvora::platform {

using win32::to_utf16;
using win32::to_utf8;

std::optional<std::string> get_environment_variable(const std::string& name) {
    // The system cannot name a variable with a NUL inside (and none is named so).
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    const std::wstring wide_name = to_utf16(name);
    std::wstring buffer(256, L'\0');
    for (;;) {
        // An empty value and a missing variable both give 0; only the last error tells them
        // apart, so it is cleared first.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // Too small a buffer: n is the size needed, terminator included.
        if (n >= buffer.size()) {
            buffer.resize(n);
            continue;
        }
        buffer.resize(n);
        return to_utf8(buffer);
    }
}

Status set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
    if (name.empty() || name.find('\0') != std::string::npos) return win32::os_error(ERROR_INVALID_PARAMETER);
    const std::wstring wide_name = to_utf16(name);
    const std::wstring wide_value = value ? to_utf16(*value) : std::wstring();
    if (!SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr)) return win32::last_os_error();
    return Status();
}

std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return entries;
    // The block is a run of zero-terminated entries ended by an empty one.
    for (const wchar_t* entry = block; *entry != L'\0';) {
        const std::wstring_view view(entry);
        entries.push_back(to_utf8(view));
        entry += view.size() + 1;
    }
    FreeEnvironmentStringsW(block);
    return entries;
}

std::vector<std::string> process_arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return args;
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(to_utf8(argv[i]));
    LocalFree(argv);
    return args;
}

Result<std::string> own_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    // Paths may be far longer than MAX_PATH; 32,767 characters is the longest the system makes.
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (n == 0) return win32::last_os_error();
        if (n < size) {
            buffer.resize(n);
            return to_utf8(buffer);
        }
        // A full buffer means the path was cut short.
        if (buffer.size() > 65536) return win32::os_error(ERROR_INSUFFICIENT_BUFFER);
        buffer.resize(buffer.size() * 2);
    }
}

std::string temp_directory() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return ".";
        // Too small a buffer: n is the size needed, terminator included.
        if (n >= buffer.size()) {
            buffer.resize(n + 1);
            continue;
        }
        buffer.resize(n);
        break;
    }
    // The system's answer ends with a backslash; a root ("C:\") keeps it.
    if (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
    return to_utf8(buffer);
}

void sleep_ms(unsigned milliseconds) { Sleep(milliseconds); }

}  // namespace malvora::platform
