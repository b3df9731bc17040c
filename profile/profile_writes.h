#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

// The two ways a file of the profile directory is written: exclusive create and atomic
// replace, each through a temporary sibling of that write's own, made exclusively (never
// through a link) and private to the user (mode 0600 on POSIX, whatever the umask).
namespace malvora {

/// `path` with the extension of its file name (the text after the file name's last dot)
/// replaced by `extension`; with ".<extension>" appended when the file name has no dot.
/// Dots in the directory part are never taken for an extension.
std::string replace_extension(std::string_view path, std::string_view extension);

/// The fixed temporary sibling of `target`, from which the name of each write's own
/// temporary file is made: the extension "identity" becomes "identity.part"
/// (account-abc.identity.part), any other becomes "part" (user-abc.part, inicio.part). A write
/// puts 16 random hexadecimal digits and a dot before its "part"
/// (user-abc.0123456789abcdef.part); nothing is ever written at the fixed name itself.
std::string temporary_path(std::string_view target);

/// A name for a temporary sibling of `target` that is this write's own: `temporary_path`
/// with 16 random hexadecimal digits and a dot put before its "part"
/// (user-abc.0123456789abcdef.part). Nothing is made at it. Fails only when the random
/// source does.
Result<std::string> fresh_temporary_path(std::string_view target);

/// Creates `path` holding `text` only if no file of that name exists: `text` goes to a
/// temporary sibling of this write's own (see `temporary_path`), made exclusively and never
/// through a link, and is flushed; then the sibling is given the name only if it is still
/// free. So the name never holds less than the whole text, even after a crash or a power cut,
/// and two writers of one name never mix their texts. An existing file gives the system's
/// file-exists error and is not touched; on any failure the temporary sibling is removed.
Status create_exclusive(const std::string& path, std::string_view text);

/// Atomic replace: writes `bytes` to a temporary sibling of this write's own (made
/// exclusively, never through a link) and flushes them to stable storage, then renames it
/// over `target` and flushes the rename, so a reader (or the next start after a crash or a
/// power cut) sees either the old file or the new one, and of two writers the last rename
/// wins whole. On a failure the target is as it was and the temporary file is removed; a
/// crash may leave one behind, which nothing reads and which never is in the way. A failure
/// to flush the rename is returned with the target already holding the new bytes.
Status write_replacing(const std::string& target, std::string_view bytes);

}  // namespace malvora
