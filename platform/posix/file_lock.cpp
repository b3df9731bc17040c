#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix.h"

namespace malvora::platform {

Result<std::optional<FileLock>> FileLock::try_lock(const std::string& path) {
    // O_CLOEXEC: the engine started later must not hold the lock after this process ends.
    // O_NOFOLLOW: a link planted in the lock's place is not followed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return posix::last_os_error();
    // A file someone else made in a shared folder is theirs to hold: locking it would let
    // them block this process at will, so it is refused. An older file of ours is made
    // private again.
    struct stat info {};
    int refused = 0;
    if (::fstat(fd, &info) != 0)
        refused = errno;
    else if (info.st_uid != ::geteuid())
        refused = EACCES;
    else if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        refused = errno;
    if (refused != 0) {
        ::close(fd);
        return posix::os_error(refused);
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) return std::optional<FileLock>();
        return posix::os_error(code);
    }
    FileLock lock;
    lock.fd_ = fd;
    return std::optional<FileLock>(std::move(lock));
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::keep_for_process_life() { fd_ = -1; }

void FileLock::release() {
    // Closing the only descriptor of the open file ends the lock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace malvora::platform
