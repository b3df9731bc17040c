#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix.h"

namespace malvora::platform {

namespace {

// Fails unless `fd` is a regular file; a regular one then loses O_NONBLOCK, which it ignores
// anyway, so that its reads and writes act as usual.
Status require_regular_file(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return posix::last_os_error();
    if (!S_ISREG(info.st_mode)) return Error::invalid_data("not a regular file");
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {};
}

// Some file systems cannot flush a directory and say so; nothing more can be done there.
bool flush_unsupported(int error) { return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP; }

}  // namespace

namespace posix {

Status flush_parent_directory(const std::string& path) {
    const std::string parent = parent_path(path);
    const int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return posix::last_os_error();
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);  // opened read-only: nothing is written back at its close
    if (synced != 0 && !flush_unsupported(error)) return posix::os_error(error);
    return {};
}

Status write_with_flags(const std::string& path, std::string_view bytes, int flags, Flush flush, mode_t mode) {
    // A named pipe in the file's place would make a blocking open wait for a reader forever,
    // and a write after that reader went would raise SIGPIPE: only a regular file is written.
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return posix::last_os_error();
    if (Status regular = require_regular_file(fd); !regular) {
        ::close(fd);
        return regular;
    }
    // The umask only ever takes bits away; a file of ours is given its mode outright.
    if ((flags & O_EXCL) != 0 && ::fchmod(fd, mode) != 0) {
        const int code = errno;
        ::close(fd);
        (void)::unlink(path.c_str());
        return posix::os_error(code);
    }
    Status written = posix::write_all(bytes, [fd](const char* data, std::size_t size) { return ::write(fd, data, size); },
                                      Error::os(EIO, "failed to write whole buffer"));
    if (written && flush == Flush::yes && ::fsync(fd) != 0) written = posix::last_os_error();
    // Some file systems (network ones) report a failed write only at the close. On Linux the
    // descriptor is released even when close fails, so it is never closed twice.
    if (::close(fd) != 0 && written) written = posix::last_os_error();
    // A file this call made (O_EXCL) goes again when it could not be written whole.
    if (!written && (flags & O_EXCL) != 0) (void)::unlink(path.c_str());
    return written;
}

}  // namespace posix

char path_separator() { return '/'; }

std::string executable_file_name(std::string_view program) { return std::string(program); }

std::string join_path(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::string parent_path(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return std::string();
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

Status write_file(const std::string& path, std::string_view bytes) {
    return posix::write_with_flags(path, bytes, O_CREAT | O_TRUNC, posix::Flush::no, 0666);
}

Status write_new_file_durably(const std::string& path, std::string_view bytes) {
    // O_EXCL alone already refuses a link in the name's place; O_NOFOLLOW says so outright.
    return posix::write_with_flags(path, bytes, O_CREAT | O_EXCL | O_NOFOLLOW, posix::Flush::yes);
}

Status replace_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return posix::last_os_error();
    return posix::flush_parent_directory(to);
}

Status publish_new_file(const std::string& from, const std::string& to) {
    // link() fails when `to` exists, where rename() would replace it.
    if (::link(from.c_str(), to.c_str()) != 0) return posix::last_os_error();
    // The file has both names now. Should the old one stay behind, it is a leftover temporary
    // file, which does no harm: the name is given, so this is a success.
    (void)::unlink(from.c_str());
    return posix::flush_parent_directory(to);
}

Status remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return posix::last_os_error();
    return {};
}

bool file_exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

Status create_directories(const std::string& path) {
    if (path.empty()) return posix::os_error(ENOENT);
    std::size_t pos = 0;
    for (;;) {
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0) {
            const int error = errno;
            struct stat info;
            if (error != EEXIST || ::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return posix::os_error(error);
        }
        if (pos == std::string::npos) return {};
    }
}

Status make_private_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return posix::last_os_error();
    // A folder the user keeps elsewhere through a link of theirs is still their profile.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return posix::last_os_error();
    if (!S_ISDIR(info.st_mode)) return posix::os_error(ENOTDIR);
    if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return posix::last_os_error();
    return {};
}

Status make_private_file(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return posix::last_os_error();
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) == 0600) return {};
    // Changed on what was opened, never through a link that took the name meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // One its owner made unreadable: changed by name, still not through a link.
        if (errno == EACCES && ::fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW) == 0) return {};
        return posix::last_os_error();
    }
    struct stat opened {};
    Status changed;
    if (::fstat(fd, &opened) != 0)
        changed = posix::last_os_error();
    else if (S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() && ::fchmod(fd, 0600) != 0)
        changed = posix::last_os_error();
    ::close(fd);
    return changed;
}

Result<std::vector<std::string>> list_directory(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return posix::last_os_error();
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0) return posix::os_error(code);
    return names;
}

namespace {

std::string user_name(uid_t uid) {
    struct passwd entry {}, *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
    return "uid " + std::to_string(uid);
}

}  // namespace

std::optional<ForeignOwner> foreign_owner(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid == ::geteuid()) return std::nullopt;
    return ForeignOwner{user_name(info.st_uid), user_name(::geteuid())};
}

Result<FileReader> FileReader::open(const std::string& path) {
    // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer.
    // O_NOCTTY: a terminal in the file's place never becomes this process's controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return posix::last_os_error();
    // Checked on the descriptor that was opened, so the name cannot be swapped in between.
    if (Status regular = require_regular_file(fd); !regular) {
        ::close(fd);
        return regular.error();
    }
    FileReader reader;
    reader.fd_.reset(fd);
    return reader;
}

Result<std::size_t> FileReader::read(char* buffer, std::size_t size) {
    return posix::read_some(fd_.get(), buffer, size);
}

void FileReader::close() { fd_.reset(); }

}  // namespace malvora::platform
