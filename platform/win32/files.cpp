#include "platform/win32/win32.h"

#include <algorithm>

#include "platform/files.h"

namespace malvora::platform {

namespace {

using win32::UniqueHandle;
using win32::wide_path;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How long a replace waits for a target that someone holds open: 20 tries 50 ms apart.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplacePauseMs = 50;

bool is_separator(char c) { return c == '\\' || c == '/'; }

enum class Flush { no, yes };

// What a move can be made to promise on Windows. MOVEFILE_WRITE_THROUGH is documented only
// for a move done as a copy and a delete (to another volume, with MOVEFILE_COPY_ALLOWED),
// which ours never are: for a rename within one volume it promises nothing. What can be
// flushed is the file's own content, before the move, so that the new name never names bytes
// that were still in the cache. The rename itself is journalled by NTFS and reaches the disk
// when the journal does; no documented call flushes a directory (FlushFileBuffers on a
// directory handle is not reliable), so a power cut just after the move can still bring back
// the old name. A file that cannot be opened for writing (someone holds it without sharing)
// is moved unflushed; a flush that fails is a failed write, and nothing is moved.
Status flush_before_move(const std::wstring& path) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    if (!FlushFileBuffers(file.get())) return win32::last_os_error();
    return {};
}

Status open_and_write(const std::string& path, std::string_view bytes, DWORD access, DWORD disposition,
                      Flush flush) {
    auto wide = wide_path(path);
    if (!wide) return wide.error();
    UniqueHandle file(
        CreateFileW(wide->c_str(), access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return win32::last_os_error();
    Status written = win32::write_all(file.get(), bytes, Error::other("failed to write whole buffer"));
    if (written && flush == Flush::yes && !FlushFileBuffers(file.get())) written = win32::last_os_error();
    // A write the system deferred can fail at the close; that is a failed write too.
    if (!CloseHandle(file.release()) && written) written = win32::last_os_error();
    // A file this call made (CREATE_NEW) goes again when it could not be written whole.
    if (!written && disposition == CREATE_NEW) (void)DeleteFileW(wide->c_str());
    return written;
}

bool is_directory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The length of the part of `path` (separators already '\\') that names a root and is never
// created: "C:\", "C:", "\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\",
// "\\.\device\". 0 for a relative path.
std::size_t root_length(const std::wstring& path) {
    auto skip_components = [&path](std::size_t from, int count) {
        std::size_t pos = from;
        for (int i = 0; i < count; ++i) {
            const std::size_t next = path.find(L'\\', pos);
            if (next == std::wstring::npos) return path.size();
            pos = next + 1;
        }
        return pos;
    };
    auto drive_at = [&path](std::size_t at) {
        return path.size() >= at + 2 && path[at + 1] == L':' &&
               ((path[at] >= L'A' && path[at] <= L'Z') || (path[at] >= L'a' && path[at] <= L'z'));
    };
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return skip_components(8, 2);
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) {
        if (drive_at(4)) return path.size() > 6 && path[6] == L'\\' ? 7 : 6;
        return skip_components(4, 1);
    }
    if (path.rfind(L"\\\\", 0) == 0) return skip_components(2, 2);
    if (drive_at(0)) return path.size() > 2 && path[2] == L'\\' ? 3 : 2;
    if (!path.empty() && path[0] == L'\\') return 1;
    return 0;
}

}  // namespace

char path_separator() { return '\\'; }

std::string executable_file_name(std::string_view program) { return std::string(program) + ".exe"; }

std::string join_path(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && !is_separator(out.back())) out.push_back('\\');
    out.append(name);
    return out;
}

std::string parent_path(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string_view::npos) return std::string();
    // The parent of "\x" is "\" and that of "C:\x" is "C:\": a root keeps its separator.
    if (separator == 0 || (separator == 2 && path[1] == ':')) return std::string(path.substr(0, separator + 1));
    return std::string(path.substr(0, separator));
}

Status write_file(const std::string& path, std::string_view bytes) {
    return open_and_write(path, bytes, GENERIC_WRITE, CREATE_ALWAYS, Flush::no);
}

// CREATE_NEW fails on any existing name, a symbolic link or another reparse point included,
// so nothing is ever written through a link.
Status write_new_file_durably(const std::string& path, std::string_view bytes) {
    return open_and_write(path, bytes, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, Flush::yes);
}

Status replace_file(const std::string& from, const std::string& to) {
    auto wide_from = wide_path(from);
    if (!wide_from) return wide_from.error();
    auto wide_to = wide_path(to);
    if (!wide_to) return wide_to.error();
    // Flushed first; the write-through flag costs nothing, but see flush_before_move for what
    // it does not promise.
    if (Status flushed = flush_before_move(*wide_from); !flushed) return flushed;
    // A virus scanner, an indexer or a reader of ours may hold the target open for a moment,
    // and Windows refuses to rename over an open file (a sharing error without
    // FILE_SHARE_DELETE, access denied even with it): the move is tried again for about a
    // second before it fails.
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(wide_from->c_str(), wide_to->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        const DWORD error = GetLastError();
        const bool held_open = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                               error == ERROR_LOCK_VIOLATION;
        if (!held_open || attempt == kReplaceAttempts) return win32::os_error(error);
        Sleep(kReplacePauseMs);
    }
}

Status publish_new_file(const std::string& from, const std::string& to) {
    auto wide_from = wide_path(from);
    if (!wide_from) return wide_from.error();
    auto wide_to = wide_path(to);
    if (!wide_to) return wide_to.error();
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists. Flushed first, as in
    // replace_file, with the same limits.
    if (Status flushed = flush_before_move(*wide_from); !flushed) return flushed;
    if (!MoveFileExW(wide_from->c_str(), wide_to->c_str(), MOVEFILE_WRITE_THROUGH)) return win32::last_os_error();
    return {};
}

Status remove_file(const std::string& path) {
    auto wide = wide_path(path);
    if (!wide) return wide.error();
    if (!DeleteFileW(wide->c_str())) return win32::last_os_error();
    return {};
}

bool file_exists(const std::string& path) {
    auto wide = wide_path(path);
    return wide && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status make_private_directory(const std::string& path) {
    auto wide = wide_path(path);
    if (!wide) return wide.error();
    if (CreateDirectoryW(wide->c_str(), nullptr)) return {};
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return win32::os_error(error);
    return {};
}

Status make_private_file(const std::string&) { return {}; }

Result<std::vector<std::string>> list_directory(const std::string& path) {
    auto wide = wide_path(join_path(path, "*"));
    if (!wide) return wide.error();
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(wide->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return win32::last_os_error();
    std::vector<std::string> names;
    DWORD error = ERROR_NO_MORE_FILES;
    for (;;) {
        const std::string name = win32::to_utf8(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
        if (!FindNextFileW(search, &found)) {
            error = GetLastError();
            break;
        }
    }
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return win32::os_error(error);
    return names;
}

std::optional<ForeignOwner> foreign_owner(const std::string&) { return std::nullopt; }

Status create_directories(const std::string& path) {
    auto wide_result = wide_path(path);
    if (!wide_result) return wide_result.error();
    std::wstring wide = std::move(*wide_result);
    if (wide.empty()) return win32::os_error(ERROR_PATH_NOT_FOUND);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');

    // Each component after the root in turn, from the outermost down; one that is already a
    // directory is left alone, so that a parent the user may not create in ("C:\Users") is
    // never touched.
    std::size_t pos = root_length(wide);
    while (pos < wide.size()) {
        std::size_t end = wide.find(L'\\', pos);
        if (end == std::wstring::npos) end = wide.size();
        if (end > pos) {
            const std::wstring prefix = wide.substr(0, end);
            if (!is_directory(prefix) && !CreateDirectoryW(prefix.c_str(), nullptr)) {
                const DWORD error = GetLastError();
                // Someone else may have made it in the meantime; a file of that name is an error.
                if (!is_directory(prefix)) return win32::os_error(error);
            }
        }
        pos = end + 1;
    }
    return {};
}

Result<FileReader> FileReader::open(const std::string& path) {
    auto wide = wide_path(path);
    if (!wide) return wide.error();
    HANDLE file = CreateFileW(wide->c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return win32::last_os_error();
    // Checked on the handle that was opened: a pipe, a console or a device is no file to read,
    // nor is a directory that a reparse point or a flag let through.
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(file);
        return Error::invalid_data("not a regular file");
    }
    FileReader reader;
    reader.handle_.reset(file);
    return reader;
}

Result<std::size_t> FileReader::read(char* buffer, std::size_t size) {
    const DWORD piece = static_cast<DWORD>(std::min(size, win32::largest_transfer));
    DWORD n = 0;
    if (!ReadFile(handle_.get(), buffer, piece, &n, nullptr)) {
        // The write end of a pipe closing is the pipe's end of file.
        if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
        return win32::last_os_error();
    }
    return static_cast<std::size_t>(n);
}

void FileReader::close() { handle_.reset(); }

}  // namespace malvora::platform
