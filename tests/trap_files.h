#pragma once

// Files that a reader must refuse without hanging or running out of memory: a named pipe that
// nobody writes to, a link to an endless device, a plain file one byte over a limit.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace malvora::test_support {

enum class TrapFile {
    pipe,       ///< a named pipe with no writer: a blocking open or read waits forever
    endless,    ///< a link to /dev/zero: a read to the end never ends
    oversized,  ///< a plain file of `limit` + 1 bytes
    sparse,     ///< a sparse file of 64 GiB: reading it to its end takes minutes
    pagemap,    ///< a link to /proc/self/pagemap: a regular file whose reads never end
};

/// The kinds this system can make of the first three: all on POSIX, only `oversized` on
/// Windows.
std::vector<TrapFile> trap_files_here();

/// Regular files that only a reader counting what it reads refuses in time, whatever size the
/// file system reports: `sparse` everywhere, `pagemap` on Linux too.
std::vector<TrapFile> endless_regular_files_here();

/// A name for test output.
const char* trap_file_name(TrapFile kind);

/// Puts a file of `kind` at `path` (which must not exist yet). An oversized file holds
/// `content` padded with spaces to `limit` + 1 bytes, so that it would be valid but for its
/// size; a sparse one holds `content` and then nothing but its hole.
Status make_trap_file(const std::string& path, TrapFile kind, std::size_t limit, const std::string& content = "");

/// Runs `operation` on a thread of its own and waits up to `patience` for it: true when it
/// returned by then. Otherwise it is released, and the answer is false: a reader or a writer
/// stuck on one of the named pipes in `pipes` (in its open, its read or its write) is given
/// a partner that reads away what is written and then goes, round after round, until the
/// operation returns. One that still has not returned after ten rounds (about twenty
/// seconds) ends the test process with a message, rather than leave the test run hanging.
bool returns_in_time(const std::function<void()>& operation, const std::vector<std::string>& pipes = {},
                     std::chrono::seconds patience = std::chrono::seconds(10));

}  // namespace malvora::test_support
