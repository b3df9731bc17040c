#include "platform/win32/win32.h"

#include <objbase.h>
#include <shellapi.h>

#include "platform/browser.h"

namespace malvora::platform {

Status open_in_default_browser(const std::string& url) {
    const std::wstring wide = win32::to_utf16(url);
    // ShellExecuteW may hand the URL to a shell extension through COM, which must be
    // initialised on the calling thread; each successful initialisation is undone.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com)) CoUninitialize();
    const auto code = reinterpret_cast<INT_PTR>(result);
    // Not an OS error code: ShellExecute's own answer (2: file not found, 31: no association),
    // so it goes into the message, where text() shows it.
    if (code <= 32) return Error::other("the default web browser could not be opened (ShellExecute answered " + std::to_string(code) + ")");
    return {};
}

}  // namespace malvora::platform
