#include "profile/profile_writes.h"

#include <cstdint>

#include "base/text.h"
#include "platform/files.h"
#include "platform/random.h"

namespace malvora {

namespace {

// Where the file name starts: after the last separator. Windows takes '/' as well as '\\'.
std::size_t file_name_start(std::string_view path) {
    const char separators[] = {platform::path_separator(), '/', '\0'};
    const std::size_t last = path.find_last_of(separators);
    return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace

std::string replace_extension(std::string_view path, std::string_view extension) {
    const std::size_t name_start = file_name_start(path);
    const std::size_t dot = path.find_last_of('.');
    std::string out;
    if (dot == std::string_view::npos || dot < name_start) {
        out.assign(path);
    } else {
        out.assign(path.substr(0, dot));
    }
    out.push_back('.');
    out.append(extension);
    return out;
}

std::string temporary_path(std::string_view target) {
    const std::size_t name_start = file_name_start(target);
    const std::size_t dot = target.find_last_of('.');
    const bool identity = dot != std::string_view::npos && dot >= name_start && target.substr(dot + 1) == "identity";
    return replace_extension(target, identity ? "identity.part" : "part");
}

Result<std::string> fresh_temporary_path(std::string_view target) {
    std::uint8_t tag[8];
    if (Status filled = platform::fill_random(tag, sizeof tag); !filled) return filled.error();
    std::string temporary = temporary_path(target);
    temporary.insert(temporary.size() - std::string_view("part").size(), to_hex(tag, sizeof tag) + ".");
    return temporary;
}

namespace {

// Writes `bytes`, flushed, to a temporary sibling of `target` that is this write's own: the
// fixed temporary name with 16 random hexadecimal digits before its ".part", made
// exclusively and never through a link. Two writers never share it, and whatever lies at the
// fixed name or at another writer's name (a file a crash left, a link, a folder) is neither
// followed nor in the way.
Result<std::string> write_own_temporary(const std::string& target, std::string_view bytes) {
    auto temporary = fresh_temporary_path(target);
    if (!temporary) return temporary.error();
    if (Status written = platform::write_new_file_durably(*temporary, bytes); !written) return written.error();
    return *temporary;
}

}  // namespace

Status create_exclusive(const std::string& path, std::string_view text) {
    // The file is whole and flushed before it has its name, and it gets the name only if that
    // is still free: a crash at any point leaves the name either free or naming the whole
    // file, never an empty one that would lock its account out.
    auto temporary = write_own_temporary(path, text);
    if (!temporary) return temporary.error();
    Status created = platform::publish_new_file(*temporary, path);
    if (!created) (void)platform::remove_file(*temporary);
    return created;
}

Status write_replacing(const std::string& target, std::string_view bytes) {
    // The bytes are on the disk before the rename, so a power cut right after it cannot
    // leave a target that names an empty or partial file.
    auto temporary = write_own_temporary(target, bytes);
    if (!temporary) return temporary.error();
    Status replaced = platform::replace_file(*temporary, target);
    // Nobody else writes this name, so nobody would ever clear it.
    if (!replaced) (void)platform::remove_file(*temporary);
    return replaced;
}

}  // namespace malvora
