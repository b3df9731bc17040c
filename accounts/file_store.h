#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

// The account files of the profile directory: their names, and the two ways they are
// written (exclusive create, atomic replace). They are read with `platform::read_file_at_most`.
//
// Every account file lies next to inicio.json, whose full path (the settings path) is the
// starting point of every name below. The callers pass validated user names; the builders
// check the user-name rule again (3 to 22 bytes of a-z, 0-9 and _), so that a name that
// slipped past validation can never hold a dot, a separator or anything else that would name
// another file. Such a name gives invalid data.
namespace malvora {

/// account-<name>.phc: the password's PHC string, created once and never rewritten.
Result<std::string> password_file_path(const std::string& settings_path, std::string_view name);

/// account-<name>.identity: the sealed identity record.
Result<std::string> identity_file_path(const std::string& settings_path, std::string_view name);

/// user-<name>.vault: the sealed preference vault.
Result<std::string> vault_file_path(const std::string& settings_path, std::string_view name);

/// user-<name>.json: the plain preferences file of older versions, the vault path with its
/// extension replaced by "json". Read once at sign-in and deleted.
Result<std::string> legacy_preferences_path(const std::string& settings_path, std::string_view name);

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

/// True when the file's attributes can be read. Any error, access denied included, counts as
/// absent; a directory of that name counts as present.
bool file_exists(const std::string& path);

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
