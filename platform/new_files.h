#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

// Files made once under a name no file holds yet, for the maker's tools and the test fakes: a
// secret key, a lock. The launcher makes its files through files.h (a new file durably
// written, then published or swapped in); these live in a library of their own
// (malvora_new_files), which it never links.
namespace malvora::platform {

/// Like files.h's `write_new_file_durably`, and on POSIX the directory is flushed too, so the
/// new name is on stable storage. On Windows nothing more is done: NTFS journals the new name,
/// and no documented call flushes a directory.
Status create_new_file(const std::string& path, std::string_view bytes);

/// Creates the file only if no file of that name exists (the system's file-exists error
/// otherwise), readable and writable by the current user alone (mode 0600 on POSIX; on
/// Windows a protected access list that grants the current user alone), then writes every
/// byte. For secrets kept in a file.
Status create_private_file(const std::string& path, std::string_view bytes);

}  // namespace malvora::platform
