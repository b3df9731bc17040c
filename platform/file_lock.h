#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace malvora::platform {

/// An exclusive advisory lock on a file (flock on POSIX, LockFileEx on Windows), held until
/// the object goes or `keep_for_process_life` gives it up to the process. The file is opened
/// so that a started child does not inherit it, and so it never holds the child's lock.
/// Move-only.
class FileLock {
public:
    /// Creates the file if needed and takes the lock without waiting: nothing when another
    /// holder has it, an error when the file cannot be opened or locked. POSIX: the file is
    /// made with mode 0600 (an existing one is set to 0600), and a file another user owns is
    /// an error (permission denied), never locked.
    static Result<std::optional<FileLock>> try_lock(const std::string& path);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    /// Keeps the lock until the process exits: the file stays open and locked, unowned.
    void keep_for_process_life();

private:
    FileLock() = default;
    void release();
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace malvora::platform
