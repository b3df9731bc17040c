#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix.h"

namespace malvora::platform {

namespace {

Status write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return posix::last_os_error();
        }
        if (n == 0) return Error::os(EIO, "failed to write whole buffer");
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status write_with_flags(const std::string& path, std::string_view bytes, int flags, mode_t mode = 0666) {
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return posix::last_os_error();
    Status written = write_all(fd, bytes);
    ::close(fd);
    return written;
}

}  // namespace

char path_separator() { return '/'; }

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
    return write_with_flags(path, bytes, O_CREAT | O_TRUNC);
}

Status create_new_file(const std::string& path, std::string_view bytes) {
    return write_with_flags(path, bytes, O_CREAT | O_EXCL);
}

Status create_private_file(const std::string& path, std::string_view bytes) {
    return write_with_flags(path, bytes, O_CREAT | O_EXCL, 0600);
}

Status replace_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return posix::last_os_error();
    return {};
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

Result<FileReader> FileReader::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return posix::last_os_error();
    FileReader reader;
    reader.fd_ = fd;
    return reader;
}

FileReader::FileReader(FileReader&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileReader::~FileReader() { close(); }

Result<std::size_t> FileReader::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return posix::last_os_error();
    }
}

void FileReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace malvora::platform
