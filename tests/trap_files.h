#pragma once

// Files that a reader must refuse without hanging or running out of memory: a named pipe that
// nobody writes to, a link to an endless device, a plain file one byte over a limit.

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace malvora::test_support {

enum class TrapFile {
    pipe,      ///< a named pipe with no writer: a blocking open or read waits forever
    endless,   ///< a link to /dev/zero: a read to the end never ends
    oversized  ///< a plain file of `limit` + 1 bytes
};

/// The kinds this system can make: all three on POSIX, only `oversized` on Windows.
std::vector<TrapFile> trap_files_here();

/// A name for test output.
const char* trap_file_name(TrapFile kind);

/// Puts a file of `kind` at `path` (which must not exist yet). An oversized file holds
/// `content` padded with spaces to `limit` + 1 bytes, so that it would be valid but for its size.
Status make_trap_file(const std::string& path, TrapFile kind, std::size_t limit, const std::string& content = "");

/// Runs `read` on a thread of its own and waits up to ten seconds for it. When it has not
/// returned by then, the named pipes in `pipes` get a writer that closes at once, so that a
/// reader stuck on one sees its end and the thread can finish; the answer is then false.
bool returns_in_time(const std::function<void()>& read, const std::vector<std::string>& pipes = {});

}  // namespace malvora::test_support
