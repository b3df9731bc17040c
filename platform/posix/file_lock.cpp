#include "platform/file_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix.h"

namespace malvora::platform {

namespace {

// Rounds of open, lock and check before giving up on a name that keeps changing under us.
constexpr int kRounds = 8;

// The name of the user `uid`, or its number where it has none.
std::string user_name(uid_t uid) {
    struct passwd entry {}, *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
    return "uid " + std::to_string(uid);
}

// A lock file that cannot be this user's lock: the file is named, and the remedy says what to
// do. It is never replaced, since another launcher may hold it.
Error refused(const std::string& path, const std::string& what, const std::string& remedy) {
    Error error = Error::permission_denied(path + ": " + what);
    error.remedy = remedy;
    return error;
}

std::string remove_it(const std::string& path) {
    return "Cerrá Malvora si está abierto, borrá eso (rm -r '" + path + "') y volvé a abrirlo.";
}

// Opens the lock file for reading, making it where it is missing: flock needs no more than a
// read-only descriptor, so a file this user made read-only or unreadable still serves once
// given its mode back, and nobody else's file is ever put in its place. Never follows a link.
Result<int> open_lock_file(const std::string& path) {
    const int flags = O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == EACCES) {
        // A file of this user's that they chmod'ed 000: its owner may always give it back its
        // mode. Someone else's file stays as it is.
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_uid == ::geteuid() &&
            ::fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW) == 0)
            fd = ::open(path.c_str(), flags, 0600);
        else
            errno = EACCES;
    }
    if (fd >= 0) return fd;
    const int code = errno;
    struct stat named {};
    if (code == ELOOP || (::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode)))
        return refused(path, "es un enlace simbólico, no el archivo de bloqueo de Malvora", remove_it(path));
    if (code == EISDIR) return refused(path, "es una carpeta, no el archivo de bloqueo de Malvora", remove_it(path));
    if (code == EACCES && ::lstat(path.c_str(), &named) == 0 && named.st_uid != ::geteuid())
        return refused(path, "pertenece a " + user_name(named.st_uid) + ", no a " + user_name(::geteuid()),
                       remove_it(path));
    return posix::os_error(code);
}

enum class Outcome { taken, held, renamed };

struct Attempt {
    Outcome outcome;
    int fd = -1;  // the locked file, when taken
};

// Locks the file `path` names now and checks that the name still names it: a file that lost
// its name while we locked it is no lock of the path any more (renamed: try again).
Result<Attempt> lock_named_file(const std::string& path) {
    auto opened = open_lock_file(path);
    if (!opened) return opened.error();
    const int fd = *opened;
    // A file someone else made is theirs to hold: locking it would let them block this
    // process at will. An older file of ours is made private again.
    struct stat locked {};
    std::optional<Error> wrong;
    if (::fstat(fd, &locked) != 0)
        wrong = posix::last_os_error();
    else if (!S_ISREG(locked.st_mode))
        wrong = refused(path, "no es un archivo común", remove_it(path));
    else if (locked.st_uid != ::geteuid())
        wrong = refused(path, "pertenece a " + user_name(locked.st_uid) + ", no a " + user_name(::geteuid()),
                        remove_it(path));
    else if ((locked.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        wrong = posix::last_os_error();
    if (wrong) {
        ::close(fd);
        return *wrong;
    }
    const int code = posix::retry_after_signal([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 ? 0 : errno;
    if (code != 0 && code != EWOULDBLOCK) {
        ::close(fd);
        return posix::os_error(code);
    }
    struct stat named {};
    const bool still_named = ::lstat(path.c_str(), &named) == 0 && posix::same_file(locked, named);
    if (code == 0 && still_named) return Attempt{Outcome::taken, fd};
    ::close(fd);
    return Attempt{still_named ? Outcome::held : Outcome::renamed};
}

// The error of a lock file, naming it.
Error of_file(Error error, const std::string& path) {
    if (error.message.rfind(path, 0) != 0) error.message = path + ": " + error.message;
    return error;
}

}  // namespace

Result<std::optional<FileLock>> FileLock::try_lock(const std::string& path) {
    for (int round = 0; round < kRounds; ++round) {
        auto attempt = lock_named_file(path);
        if (!attempt) return of_file(attempt.error(), path);
        if (attempt->outcome == Outcome::held) return std::optional<FileLock>();
        if (attempt->outcome == Outcome::renamed) continue;
        FileLock lock;
        lock.fd_.reset(attempt->fd);
        return std::optional<FileLock>(std::move(lock));
    }
    return of_file(posix::os_error(EAGAIN), path);
}

void FileLock::keep_for_process_life() { (void)fd_.release(); }

}  // namespace malvora::platform
