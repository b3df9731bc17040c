#pragma once

// The one Windows include of the platform layer: it pins the Windows version, trims
// windows.h, and holds what every Windows implementation file shares (text conversion
// between UTF-8 and UTF-16, the error value of a system error code, an owning handle).
// Include it before any other header in a platform/win32 source file.

#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0A00
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "platform/owned_handle.h"

namespace malvora::platform::win32 {

inline constexpr char32_t replacement_character = 0xFFFD;

/// UTF-8 text as UTF-16. Every ill-formed sequence (a stray continuation byte, a truncated
/// sequence, an overlong form, a surrogate, a value past U+10FFFF) becomes one U+FFFD per
/// maximal ill-formed subpart, the way decoders that follow the Unicode standard's
/// recommendation do.
inline std::wstring to_utf16(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    auto put = [&out](char32_t cp) {
        if (cp < 0x10000) {
            out.push_back(static_cast<wchar_t>(cp));
        } else {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        }
    };
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte; the later bytes
        // are always 0x80..0xBF. The narrowed ranges exclude overlong forms, surrogates and
        // values past U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            put(replacement_character);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool complete = true;
        for (std::size_t k = 1; k < length; ++k, ++j) {
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (j >= n || static_cast<unsigned char>(text[j]) < lo || static_cast<unsigned char>(text[j]) > hi) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        put(complete ? cp : replacement_character);
        i = j;
    }
    return out;
}

/// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string to_utf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = static_cast<char16_t>(text[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = replacement_character;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

/// A zero-terminated UTF-16 string as UTF-8 (nothing for a null pointer).
inline std::string to_utf8(const wchar_t* text) { return text ? to_utf8(std::wstring_view(text)) : std::string(); }

/// The error value of a system error code (Win32 and Windows Sockets codes share one message
/// table): the system's message for it, without the line end the message table carries, and
/// the code. Every error code of the Windows layer becomes an Error here.
inline Error os_error(DWORD code) {
    wchar_t buffer[2048];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  buffer, static_cast<DWORD>(sizeof buffer / sizeof buffer[0]), nullptr);
    // Not every code has a message (Wine's table lacks most Windows Sockets codes).
    if (length == 0) return Error::os(code, "unknown error");
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ' ||
                          buffer[length - 1] == L'\t')) {
        --length;
    }
    return Error::os(code, to_utf8(std::wstring_view(buffer, length)));
}

/// The error value of the calling thread's last error code.
inline Error last_os_error() { return os_error(GetLastError()); }

/// The largest piece handed to one ReadFile or WriteFile call (their sizes are DWORDs).
inline constexpr std::size_t largest_transfer = 1u << 30;

/// Writes all of `bytes` to `file` with WriteFile, piece by piece. A call that writes nothing
/// ends the loop with `wrote_nothing`, a failed one with the system's error.
inline Status write_all(HANDLE file, std::string_view bytes, const Error& wrote_nothing) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t rest = bytes.size() - done;
        const DWORD piece = static_cast<DWORD>(rest < largest_transfer ? rest : largest_transfer);
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, piece, &written, nullptr)) return last_os_error();
        if (written == 0) return wrote_nothing;
        done += written;
    }
    return {};
}

/// A path as the zero-terminated UTF-16 text the system takes. A path with a NUL byte inside
/// cannot be named to the system (it would be cut short there) and is refused with the
/// system's invalid-name error.
inline Result<std::wstring> wide_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return os_error(ERROR_INVALID_NAME);
    return to_utf16(path);
}

/// Owns a kernel handle and closes it. Both the null handle and INVALID_HANDLE_VALUE (the two
/// failure values the system's functions return) count as no handle.
using UniqueHandle = OwnedKernelHandle;

}  // namespace malvora::platform::win32
