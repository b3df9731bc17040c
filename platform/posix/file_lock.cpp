#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/posix/posix.h"
#include "platform/random.h"

namespace malvora::platform {

namespace {

// Rounds of open, lock and check before giving up on a name that keeps changing under us.
constexpr int kRounds = 8;
// How long a launcher waits for another one that is putting a lock file in place (a few
// system calls), in pauses of 10 ms.
constexpr int kFolderLockPauses = 200;

// The lock file as found at its path: open, or why not.
struct Opening {
    int fd = -1;               // a regular file of this user, made private
    int error = 0;             // otherwise the reason (ENOENT: there is none)
    bool replaceable = false;  // there, but not this user's to lock: another user's file, one
                               // this user may not open, a link or no regular file
};

// Opens the file that `path` names now, never creating it and never following a link.
Opening open_existing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        return {-1, code, code == EACCES || code == EPERM || code == ELOOP};
    }
    // A file someone else made is theirs to hold: locking it would let them block this
    // process at will. An older file of ours is made private again.
    struct stat info {};
    Opening refused{-1, 0, false};
    if (::fstat(fd, &info) != 0)
        refused.error = errno;
    else if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        refused = {-1, EACCES, true};
    else if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        refused.error = errno;
    if (refused.error != 0) {
        ::close(fd);
        return refused;
    }
    return {fd, 0, false};
}

enum class Outcome { taken, held, renamed };

struct Attempt {
    Outcome outcome;
    int fd = -1;  // the locked file, when taken
};

// Locks the open file `fd` and checks that `path` still names it: a file that lost its name
// while we locked it is no lock of the path any more (renamed: try again). Closes `fd`
// unless taken.
Result<Attempt> lock_named_file(int fd, const std::string& path) {
    const int code = posix::retry_after_signal([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 ? 0 : errno;
    if (code != 0 && code != EWOULDBLOCK) {
        ::close(fd);
        return posix::os_error(code);
    }
    struct stat locked {}, named {};
    const bool still_named = ::fstat(fd, &locked) == 0 && ::lstat(path.c_str(), &named) == 0 && posix::same_file(locked, named);
    if (code == 0 && still_named) return Attempt{Outcome::taken, fd};
    ::close(fd);
    return Attempt{still_named ? Outcome::held : Outcome::renamed};
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Puts a fresh lock file of this user in `path`'s place, locked before it takes the name,
// where the name is missing or names a file this user cannot lock. Launchers do that only
// under the lock of the folder and look at the name again under it, so two of them never
// both put a file in place (each would hold a different file). Replacing another's file
// takes a folder this user owns.
Result<Attempt> make_in_place(const std::string& path) {
    Descriptor folder{::open(parent_path(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0) return posix::last_os_error();
    int pauses = 0;
    while (posix::retry_after_signal([&] { return ::flock(folder.fd, LOCK_EX | LOCK_NB); }) != 0) {
        if (errno != EWOULDBLOCK || ++pauses > kFolderLockPauses) return posix::last_os_error();
        sleep_ms(10);
    }
    const Opening found = open_existing(path);
    if (found.fd >= 0) return lock_named_file(found.fd, path);  // another launcher made it meanwhile
    if (found.error != ENOENT) {
        struct stat owner {};
        if (!found.replaceable || ::fstat(folder.fd, &owner) != 0 || owner.st_uid != ::geteuid())
            return posix::os_error(found.error);
    }
    unsigned char bytes[8];
    if (!fill_random(bytes, sizeof bytes)) return posix::os_error(EAGAIN);
    const std::string fresh = path + "." + to_hex(bytes, sizeof bytes) + ".new";
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return posix::last_os_error();
    // New and unnamed to anyone else, so the lock is free; the mode is ours whatever the umask.
    if (::fchmod(fd, 0600) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(fresh.c_str());
        ::close(fd);
        return posix::os_error(code);
    }
    return lock_named_file(fd, path);
}

// The error of a lock file, naming it.
Error of_file(Error error, const std::string& path) {
    error.message = path + ": " + error.message;
    return error;
}

}  // namespace

Result<std::optional<FileLock>> FileLock::try_lock(const std::string& path) {
    for (int round = 0; round < kRounds; ++round) {
        const Opening found = open_existing(path);
        if (found.fd < 0 && found.error != ENOENT && !found.replaceable)
            return of_file(posix::os_error(found.error), path);
        // Missing or not ours: only ever made under the folder's lock.
        auto attempt = found.fd >= 0 ? lock_named_file(found.fd, path) : make_in_place(path);
        if (!attempt) return of_file(attempt.error(), path);
        if (attempt->outcome == Outcome::held) return std::optional<FileLock>();
        if (attempt->outcome == Outcome::renamed) continue;
        FileLock lock;
        lock.fd_ = attempt->fd;
        return std::optional<FileLock>(std::move(lock));
    }
    return of_file(posix::os_error(EAGAIN), path);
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
