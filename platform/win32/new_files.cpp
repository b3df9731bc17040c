#include "platform/win32/win32.h"

#include <sddl.h>

#include <string>

#include "platform/files.h"
#include "platform/new_files.h"

namespace malvora::platform {

namespace {

using win32::UniqueHandle;
using win32::wide_path;

}  // namespace

// The bytes are flushed; the new name is journalled by NTFS, and no documented call flushes a
// directory (see files.cpp's flush_before_move), so there is nothing more to do here.
Status create_new_file(const std::string& path, std::string_view bytes) { return write_new_file_durably(path, bytes); }

Status create_private_file(const std::string& path, std::string_view bytes) {
    auto wide = wide_path(path);
    if (!wide) return wide.error();

    // The access list names the current user's SID alone and is protected from inheriting
    // the folder's entries.
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return win32::last_os_error();
    UniqueHandle token(raw_token);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::string user_buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user_buffer.data(), size, &size))
        return win32::last_os_error();
    LPWSTR sid_text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user_buffer.data())->User.Sid, &sid_text))
        return win32::last_os_error();
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid_text) + L")";
    LocalFree(sid_text);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return win32::last_os_error();
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    UniqueHandle file(
        CreateFileW(wide->c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD open_error = GetLastError();
    LocalFree(descriptor);
    if (!file) return win32::os_error(open_error);
    Status written = win32::write_all(file.get(), bytes, Error::other("failed to write whole buffer"));
    // A write the system deferred can fail at the close; that is a failed write too.
    if (!CloseHandle(file.release()) && written) written = win32::last_os_error();
    return written;
}

}  // namespace malvora::platform
