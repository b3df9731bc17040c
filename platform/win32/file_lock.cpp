#include "platform/win32/win32.h"

#include "platform/file_lock.h"

namespace malvora::platform {

namespace {

// The error of a lock file, naming it.
Error of_file(Error error, const std::string& path) {
    error.message = path + ": " + error.message;
    return error;
}

}  // namespace

Result<std::optional<FileLock>> FileLock::try_lock(const std::string& path) {
    auto wide = win32::wide_path(path);
    if (!wide) return of_file(wide.error(), path);
    // No security attributes: the handle is not inherited by children.
    HANDLE file = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return of_file(win32::last_os_error(), path);
    OVERLAPPED at{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return std::optional<FileLock>();
        return of_file(win32::os_error(code), path);
    }
    FileLock lock;
    lock.handle_.reset(file);
    return std::optional<FileLock>(std::move(lock));
}

void FileLock::keep_for_process_life() { (void)handle_.release(); }

}  // namespace malvora::platform
