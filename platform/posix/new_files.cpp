/*
 * Creates new files, one durably by flushing the parent directory, one unflushed with mode 0600.
 */
#include "platform/new_files.h"

#include <fcntl.h>

#include "platform/files.h"
#include "platform/posix/posix.h"

namespace malvora::platform {

Status create_new_file(const std::string& path, std::string_view bytes) {
    if (Status written = write_new_file_durably(path, bytes); !written) return written;
    // A failure here is returned although the file is already written.
    return posix::flush_parent_directory(path);
}

Status create_private_file(const std::string& path, std::string_view bytes) {
    return posix::write_with_flags(path, bytes, O_CREAT | O_EXCL, posix::Flush::no, 0600);
}

}  // namespace malvora::platform
