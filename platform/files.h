#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/owned_handle.h"

// Files and directories. Paths are UTF-8 text; the Windows layer converts them to UTF-16.
namespace malvora::platform {

/// The separator this system puts between path components ('\\' on Windows, '/' elsewhere).
char path_separator();

/// The file name of the program called `program` on this system: `program` + ".exe" on
/// Windows, `program` itself elsewhere.
std::string executable_file_name(std::string_view program);

/// `dir` joined with `name` by one separator (none added when `dir` already ends with one).
std::string join_path(std::string_view dir, std::string_view name);

/// The path without its last component; empty when there is no separator.
std::string parent_path(std::string_view path);

/// The whole content of the regular file at `path` when it holds at most `largest_size`
/// bytes. Invalid data when it holds more (no more than `largest_size` + 1 bytes are ever
/// read, even from a file that grows while it is read) and when it is not a regular file
/// (see `FileReader::open`).
Result<std::string> read_file_at_most(const std::string& path, std::size_t largest_size);

/// Reads the regular file at `path` straight into `buffer` and gives the number of bytes read,
/// when the file holds fewer bytes than `buffer.size()`: a caller that keeps the buffer reads
/// the same file again and again without allocating. Invalid data when the file fills the
/// buffer (no more than `buffer.size()` bytes are ever read) and when it is not a regular
/// file (see `FileReader::open`). The buffer's bytes past the count are unspecified.
Result<std::size_t> read_file_into(const std::string& path, std::span<char> buffer);

/// The writers below write regular files only: on POSIX a named pipe or a device in the
/// file's place is refused (invalid data) without waiting and without writing to it.

/// Creates the file or truncates it, then writes every byte and closes it. It follows a link in
/// the file's place, so it is no way to write a file of the profile (see profile_writes.h). The file is opened
/// sharing read, write and delete access, so readers and a later rename are not blocked. An
/// error reported by the close (a delayed write failure) is a failure like any other.
Status write_file(const std::string& path, std::string_view bytes);

/// Creates the file only if nothing of that name exists (the system's file-exists error
/// otherwise), and never through a link: a symbolic link in its place, even one that points
/// nowhere, is an existing name (O_EXCL | O_NOFOLLOW; on Windows CREATE_NEW, which takes a
/// reparse point for an existing file). Then writes every byte and flushes them to stable
/// storage before the file is closed; a file that cannot be written whole is deleted again.
/// The name itself is not flushed: this is the first half of a `replace_file` or
/// `publish_new_file`, which give the lasting name.
Status write_new_file_durably(const std::string& path, std::string_view bytes);

/// Renames `from` to `to`, replacing `to` if it exists, so that `to` is always either the
/// old file or the new one. On success:
/// - POSIX: the directory has been flushed, so the rename is on stable storage. When the
///   rename took place but the flush failed, the error is returned and `to` already names
///   the new file.
/// - Windows: `from`'s bytes were flushed before the move; the rename itself is journalled
///   by NTFS and reaches the disk with the journal, so a power cut just after it may still
///   bring back the old file. A target someone holds open for a moment (a sharing, access or
///   lock error) is tried again, about a second in all, before the error is returned.
Status replace_file(const std::string& from, const std::string& to);

/// Gives the file `from` the name `to` only if no file of that name exists (the system's
/// file-exists error otherwise, and neither file is touched), so that `to` never names
/// anything but the whole file. On success `to` names the file and `from` is gone (on POSIX
/// an old name that could not be removed stays behind, which is no failure), and:
/// - POSIX (a hard link, then the old name removed): the directory has been flushed, so the
///   new name is on stable storage. When the name was given but the flush failed, the error
///   is returned and `to` already names the file.
/// - Windows (a move that does not replace): the file's bytes were flushed before the move,
///   whose name NTFS journals as in `replace_file`.
Status publish_new_file(const std::string& from, const std::string& to);

/// Deletes a file.
Status remove_file(const std::string& path);

/// True when the path's attributes can be read (a directory counts); any error is false.
bool file_exists(const std::string& path);

/// Creates the directory and every missing parent; an existing directory is accepted.
Status create_directories(const std::string& path);

/// Creates the directory `path` (its parent must exist) or accepts an existing one, and makes
/// it the user's alone: POSIX mode 0700, whatever the umask, also for an existing directory of
/// this user's (another's is left as it is). Windows: the folder keeps the access it inherits
/// (under LOCALAPPDATA, the user's own).
Status make_private_directory(const std::string& path);

/// POSIX: a regular file of this user's at `path` (never a link's target) gets mode 0600;
/// anything else is left alone. Windows: nothing (the folder's inherited access holds).
Status make_private_file(const std::string& path);

/// The names of the entries of a directory, "." and ".." left out, in no particular order.
Result<std::vector<std::string>> list_directory(const std::string& path);

/// Who an entry belongs to, when not to the user this process runs as.
struct ForeignOwner {
    std::string owner;  ///< the entry's owner, by name (or "uid N")
    std::string user;   ///< the user this process runs as, by name
};

/// POSIX: the owner of the entry at `path` (a link itself, not its target) when it exists and
/// belongs to another user than the one this process runs as; nothing otherwise. Windows:
/// always nothing.
std::optional<ForeignOwner> foreign_owner(const std::string& path);

/// A file opened for sequential reading in pieces. Move-only; closes on destruction.
class FileReader {
public:
    /// Opens a regular file for reading. The open never waits (a named pipe with no writer is
    /// opened at once, not waited on), and what was opened is then checked on its handle: a
    /// pipe, a device (a link to /dev/zero), a socket or a directory is closed again and
    /// refused with invalid data. Missing files and the like give the system's error.
    static Result<FileReader> open(const std::string& path);

    /// Reads up to `size` bytes; 0 means end of file. Interrupted reads are repeated.
    Result<std::size_t> read(char* buffer, std::size_t size);
    void close();

private:
    FileReader() = default;
#ifdef _WIN32
    OwnedKernelHandle handle_;
#else
    OwnedDescriptor fd_;
#endif
};

}  // namespace malvora::platform
