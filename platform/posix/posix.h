#pragma once

// Shared by the POSIX implementations of the platform layer.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/result.h"

namespace malvora::platform::posix {

/// The error for an errno value: the system's message and the code.
inline Error os_error(int code) { return Error::os(code, std::system_category().message(code)); }

/// The error for the current errno.
inline Error last_os_error() { return os_error(errno); }

/// Calls `call` again for as long as it fails with EINTR (a signal came before it did
/// anything) and returns its last result. For calls that fail with -1 and set errno.
template <typename Call>
auto retry_after_signal(const Call& call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

/// One read(2) of up to `size` bytes from `fd`, repeated if interrupted: the count read, 0 at
/// the end.
inline Result<std::size_t> read_some(int fd, char* buffer, std::size_t size) {
    const auto n = retry_after_signal([&] { return ::read(fd, buffer, size); });
    if (n < 0) return last_os_error();
    return static_cast<std::size_t>(n);
}

/// Hands all of `bytes` to `write`, a call like write(2): it takes a pointer and a count and
/// returns the count it took, or -1 with errno. Interrupted calls are repeated; a call that
/// takes nothing ends the loop with `took_nothing`, any other failure with its errno.
template <typename Write>
Status write_all(std::string_view bytes, const Write& write, const Error& took_nothing) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = retry_after_signal([&] { return write(bytes.data() + done, bytes.size() - done); });
        if (n < 0) return last_os_error();
        if (n == 0) return took_nothing;
        done += static_cast<std::size_t>(n);
    }
    return {};
}

/// True when the two stat results are of one file (one device, one inode), however its paths
/// were spelled.
inline bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

/// Whether a writer flushes the file's bytes to stable storage before it closes the file.
enum class Flush { no, yes };

/// Opens `path` for writing with `flags` (O_CREAT, O_EXCL, O_TRUNC, ...) and `mode` for a new
/// file (a file made here, O_EXCL, gets exactly `mode`, whatever the umask), without waiting (a named pipe in its place is refused, as anything but a regular
/// file is: invalid data), writes every byte, flushes when asked and closes it; a failed close
/// is a failed write. A file made here (O_EXCL) that could not be written whole is removed.
Status write_with_flags(const std::string& path, std::string_view bytes, int flags, Flush flush, mode_t mode = 0600);

/// Flushes the directory that holds `path`, so that a name created or renamed in it survives
/// a power cut. A file system that cannot flush a directory and says so is no failure.
Status flush_parent_directory(const std::string& path);

/// The first regular, executable file `name` in an absolute directory of PATH, in PATH's
/// order; empty and relative entries are passed over. None: the file-not-found error.
Result<std::string> find_program_on_path(std::string_view name);

}  // namespace malvora::platform::posix
